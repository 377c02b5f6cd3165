#include <dud/core/frame/applicationstate.h>

#include <dud/core/frame/automationcontrol.h>
#include <dud/utils/futures.h>

#include <QDir>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace dud::core {

ApplicationState::ApplicationState(const Collaborators& collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(collaborators)
{}

ApplicationState::~ApplicationState() = default;

QString ApplicationState::defaultStateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/default state");
}

QFuture<void> ApplicationState::startupRecall(StartupType type)
{
    m_lastStartupType = type;
    return utils::readyFuture();
}

bool ApplicationState::saveToDefaultLocation()
{
    const QString folder = defaultStateFolder();
    if (!QDir().mkpath(folder))
        return false;
    // Written beside the old file and renamed over it, so a failed save keeps the previous state.
    const QString path = folder + QStringLiteral("/state.ini");
    const QString temporary = path + QStringLiteral(".new");
    QFile::remove(temporary);
    {
        QSettings settings(temporary, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Core"));
        if (m_collaborators.automationControl) {
            settings.beginGroup(QStringLiteral("automation"));
            m_collaborators.automationControl->save(settings);
            settings.endGroup();
        }
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    QFile::remove(path);
    if (!QFile::rename(temporary, path))
        return false;
    ++m_defaultSaveCount;
    emit savedToDefaultLocation();
    return true;
}

} // namespace dud::core
