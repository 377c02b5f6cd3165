// Reading one settings key with a default: the key's value converted to T when the key exists and
// the value converts, else the default.
#pragma once

#include <dud/objkit/readsettings.h>

#include <QSettings>
#include <QString>
#include <QVariant>

#include <limits>
#include <type_traits>

namespace dud::core {

template <class T> T readSettingOr(const QSettings& settings, const QString& key, T fallback)
{
    if (!settings.contains(key))
        return fallback;
    const QVariant value = settings.value(key);
    if constexpr (std::is_same_v<T, bool>) {
        return objkit::readBool(settings, key, fallback);
    } else if constexpr (std::is_same_v<T, QString>) {
        return value.canConvert<QString>() ? value.toString() : fallback;
    } else if constexpr (std::is_unsigned_v<T>) {
        bool ok = false;
        const qulonglong number = value.toULongLong(&ok);
        return ok && number <= static_cast<qulonglong>(std::numeric_limits<T>::max()) ? static_cast<T>(number)
                                                                                      : fallback;
    } else {
        static_assert(std::is_integral_v<T>);
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        return ok && number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max()
                   ? static_cast<T>(number)
                   : fallback;
    }
}

} // namespace dud::core
