#include <dud/objkit/readsettings.h>

#include <utility>

namespace dud::objkit {

ReadSettings::ReadSettings(QSettings& settings, const QString& group)
    : settings_(&settings)
{
    if (group.isEmpty())
        return;
    settings.beginGroup(group);
    entered_ = holdsKeys(settings);
    if (!entered_)
        settings.endGroup();
}

bool holdsKeys(const QSettings& settings)
{
    // Each list walks the keys below the current group only (a group's parent may hold many times
    // more): the direct keys first, which most groups hold and which makes no list of the others.
    return !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
}

bool holdsGroup(QSettings& settings, const QString& group)
{
    if (group.isEmpty())
        return false;
    settings.beginGroup(group);
    const bool held = holdsKeys(settings);
    settings.endGroup();
    return held;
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
