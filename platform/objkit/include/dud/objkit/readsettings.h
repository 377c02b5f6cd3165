#pragma once
// Enters a settings group for reading, only when the group exists, and leaves it again.

#include <QSettings>
#include <QString>

namespace dud::objkit {

class ReadSettings
{
public:
    // The settings object must outlive the guard (and any work that took the guard over).
    ReadSettings(QSettings& settings, const QString& group);
    ~ReadSettings();
    ReadSettings(ReadSettings&& other) noexcept;
    ReadSettings& operator=(ReadSettings&& other) noexcept;
    ReadSettings(const ReadSettings&) = delete;
    ReadSettings& operator=(const ReadSettings&) = delete;

    // True when the group existed and the settings are positioned inside it.
    explicit operator bool() const { return entered_; }
    QSettings& settings() const { return *settings_; }
    QSettings* operator->() const { return settings_; }
    QSettings& operator*() const { return *settings_; }

private:
    void leave();

    QSettings* settings_;
    bool entered_ = false;
};

// Whether the settings hold any key in their current group or below it.
bool holdsKeys(const QSettings& settings);

// Whether the settings hold a group of that name in their current group, with a key in it or below
// it. Only the keys below that group are looked at, not all of the current group's.
bool holdsGroup(QSettings& settings, const QString& group);

// The key's value when it reads as a bool ("true", "false", "1", "0" in any case); else the
// fallback.
bool readBool(const QSettings& settings, const QString& key, bool fallback);

} // namespace dud::objkit
