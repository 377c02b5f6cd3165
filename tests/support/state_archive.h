// What a saved state archive holds, read back from the disk as a test compares two of them.
#pragma once

#include <quazip/JlCompress.h>

#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace dud::test {

// Every key of the archive's settings with its value, but the application version and the trigger
// system's run state (which a running sweep moves between measuring and waiting), and the name of
// every other file in it; empty when it does not open.
inline std::map<std::string, std::string> stateArchiveEntries(const QString& archive)
{
    std::map<std::string, std::string> held;
    QTemporaryDir unpacked;
    if (!unpacked.isValid() || JlCompress::extractDir(archive, unpacked.path()).isEmpty())
        return held;
    const QString settingsFile = QStringLiteral("state.ini");
    QSettings settings(unpacked.filePath(settingsFile), QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        if (key != QLatin1String("Core/app_version") && key != QLatin1String("Core/trigger/state"))
            held["key " + key.toStdString()] = settings.value(key).toString().toStdString();
    QDirIterator files(unpacked.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = QDir(unpacked.path()).relativeFilePath(files.next());
        if (file != settingsFile)
            held["file " + file.toStdString()] = "";
    }
    return held;
}

// The entries in which two archives differ (at most ten, and how many more), one a line; empty when
// they hold the same.
inline std::string stateArchiveDifferences(const std::map<std::string, std::string>& expected,
                                           const std::map<std::string, std::string>& actual)
{
    std::string lines;
    int found = 0;
    const auto note = [&](const std::string& entry, const std::string& was, const std::string& is) {
        if (++found <= 10)
            lines += entry + ": " + was + " -> " + is + "\n";
    };
    for (const auto& [entry, value] : expected) {
        const auto at = actual.find(entry);
        if (at == actual.end())
            note(entry, value, "(missing)");
        else if (at->second != value)
            note(entry, value, at->second);
    }
    for (const auto& [entry, value] : actual)
        if (!expected.contains(entry))
            note(entry, "(none)", value);
    if (found > 10)
        lines += std::to_string(found - 10) + " more\n";
    return lines;
}

} // namespace dud::test
