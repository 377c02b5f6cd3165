#include <dud/objkit/readsettings.h>

#include <utility>

namespace dud::objkit {

ReadSettings::ReadSettings(QSettings& settings, const QString& group)
    : settings_(&settings)
{
    if (!group.isEmpty() && settings.childGroups().contains(group)) {
        settings.beginGroup(group);
        entered_ = true;
    }
}

ReadSettings::~ReadSettings()
{
    leave();
}

ReadSettings::ReadSettings(ReadSettings&& other) noexcept
    : settings_(other.settings_)
    , entered_(std::exchange(other.entered_, false))
{}

ReadSettings& ReadSettings::operator=(ReadSettings&& other) noexcept
{
    if (this != &other) {
        leave();
        settings_ = other.settings_;
        entered_ = std::exchange(other.entered_, false);
    }
    return *this;
}

void ReadSettings::leave()
{
    if (std::exchange(entered_, false))
        settings_->endGroup();
}

bool readBool(const QSettings& settings, const QString& key, bool fallback)
{
    const QString text = settings.value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

} // namespace dud::objkit
