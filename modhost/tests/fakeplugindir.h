// A temporary plug-in directory filled with copies of chosen test plug-ins, and a settings file.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace modhost_test {

inline QString pluginFile(const QString& name)
{
    return QStringLiteral(MODHOST_TEST_PLUGIN_DIR "/") + name + QStringLiteral(".so");
}

class FakePluginDir
{
public:
    explicit FakePluginDir(const QStringList& plugins)
        : m_settings(
              std::make_unique<QSettings>(m_root.filePath(QStringLiteral("settings")), QSettings::IniFormat))
    {
        QDir().mkpath(dir().path());
        for (const QString& name : plugins) {
            const bool copied = QFile::copy(pluginFile(name), dir().filePath(name + QStringLiteral(".so")));
            EXPECT_TRUE(copied) << "missing test plug-in " << name.toStdString();
        }
    }

    QDir dir() const { return QDir(m_root.filePath(QStringLiteral("plugins"))); }
    QSettings* settings() const { return m_settings.get(); }

    // Plug-in names (file base names) in the order the file system lists them.
    QStringList discoveryOrder() const
    {
        QStringList names;
        for (const QFileInfo& file :
             dir().entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Unsorted))
            names.append(file.completeBaseName());
        return names;
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<QSettings> m_settings;
};

// Events recorded by the test plug-ins ("init:<name>", "stop:<name>"), cleared on reading.
inline QStringList takePluginEvents()
{
    const QStringList events = qApp->property("pluginEvents").toStringList();
    qApp->setProperty("pluginEvents", QStringList());
    return events;
}

} // namespace modhost_test
