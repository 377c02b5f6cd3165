// Reading a setting with a default: the stored value when the key exists and converts.
#pragma once

#include <QSettings>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace dud::core {

// Reads a typed value from QSettings and gives nothing when the key is missing or the stored value
// does not convert. The overload below replaces nothing by a fallback, so callers get a usable
// value even from a damaged file.
template <class T> std::optional<T> readSetting(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    if constexpr (std::is_same_v<T, double>) {
        bool ok = false;
        // A failed conversion also returns 0.0; the flag is what tells it from a stored zero.
        const double v = value.toDouble(&ok);
        return ok ? std::optional<T>(v) : std::nullopt;
    } else if constexpr (std::is_same_v<T, int>) {
        bool ok = false;
        const int v = value.toInt(&ok);
        return ok ? std::optional<T>(v) : std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        // INI files hold booleans as text.
        const QString text = value.toString().trimmed().toLower();
        // QVariant::toBool takes nearly any non-empty text as true, so a text such as "yes" is
        // turned away here first.
        if (value.typeId() == QMetaType::Bool || text == "true" || text == "false" || text == "1" ||
            text == "0")
            return value.toBool();
        return std::nullopt;
    } else {
        if (!value.canConvert<T>())
            return std::nullopt;
        return value.value<T>();
    }
}

template <class T> T readSetting(const QSettings& settings, const QString& key, const T& fallback)
{
    return readSetting<T>(settings, key).value_or(fallback);
}

} // namespace dud::core
