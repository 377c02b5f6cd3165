/*
 * Holds the user's settings and writes them to, or reads them from, a QSettings that the caller
 * has opened at the right group. Setters ignore an unchanged value and emit after storing a new
 * one; recall goes through the same setters, so listeners hear of real changes only. The object
 * also answers for the whole process whether the shown theme is dark, through instance() and the
 * query installed by the constructor.
 */
#include <dud/core/frame/applicationsettings.h>

#include <dud/core/notifications/notificationchannels.h>
#include <dud/core/traceviews/darkthemenotifier.h>
#include <dud/core/traceviews/memorytraceview.h>
#include <dud/objkit/readsettings.h>

#ifdef DUD_HAVE_FRAMEKEEPER
#include <dud/framekeeper/framekeeper.h>
#endif

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QSettings>

namespace dud::core {

namespace {

// These names and the keys below are the stored format: after a renaming, values saved under the
// old name are no longer found.
const QString notificationChannelsGroup = QStringLiteral("notification_channels");
const QString measurementSystemGroup = QStringLiteral("measurement_system");
const QString actionBarGroup = QStringLiteral("action_bar_configuration_key");
const QString windowManagerGroup = QStringLiteral("window_manager");
const QString dialogFoldersGroup = QStringLiteral("file_dialog_folders");
const QString themeKey = QStringLiteral("theme_type");
const QString sweepMarkerKey = QStringLiteral("sweep_marker_enabled");
const QString channelContentKey = QStringLiteral("channel_content_enabled");

// Indexed by flag, like the notifiers table in setFlag. All three orders must agree, or a flag is
// stored under another's key or announces another's change.
const char* const actionBarKeys[ActionBarSettings::FlagCount] = {
    "channel_visible",    "diagram_visible",    "trace_visible",   "marker_visible",
    "auto_scale_visible", "save_state_visible", "reports_visible", "calibration_visible",
};

// The value of a key when it is present and reads as a bool; otherwise the fallback.
bool readBool(const QSettings& settings, const QString& key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    // Compared as text because an INI file returns strings: " TRUE " and "1" read as true, while
    // "yes" gives a warning and the fallback. A missing key has already returned the fallback
    // silently.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    qWarning() << "ApplicationSettings: unreadable value of" << key;
    return fallback;
}

// The newest instance takes this place, and the QPointer turns null when that instance is
// destroyed.
QPointer<ApplicationSettings> current;

} // namespace

ActionBarSettings::ActionBarSettings(QObject* parent) : QObject(parent) {}

ActionBarSettings::~ActionBarSettings() = default;

void ActionBarSettings::setFlag(Flag flag, bool value)
{
    if (flag < 0 || flag >= FlagCount || m_flags[flag] == value)
        return;
    m_flags[flag] = value;
    static constexpr void (ActionBarSettings::*notifiers[FlagCount])() = {
        &ActionBarSettings::channelVisibleChanged,   &ActionBarSettings::diagramVisibleChanged,
        &ActionBarSettings::traceVisibleChanged,     &ActionBarSettings::markerVisibleChanged,
        &ActionBarSettings::autoScaleVisibleChanged, &ActionBarSettings::saveStateVisibleChanged,
        &ActionBarSettings::reportsVisibleChanged,   &ActionBarSettings::calibrationVisibleChanged,
    };
    emit(this->*notifiers[flag])();
}

void ActionBarSettings::save(QSettings& settings) const
{
    for (int flag = 0; flag < FlagCount; ++flag)
        settings.setValue(QLatin1String(actionBarKeys[flag]), m_flags[flag]);
}

void ActionBarSettings::recall(QSettings& settings)
{
    // A missing key counts as true, so recall does not keep the present flag: a group holding only
    // "marker_visible" = false hides the markers and shows the rest.
    for (int flag = 0; flag < FlagCount; ++flag)
        setFlag(static_cast<Flag>(flag), readBool(settings, QLatin1String(actionBarKeys[flag]), true));
}

ApplicationSettings::ApplicationSettings(QObject* parent) : QObject(parent)
{
    // Set before the query is installed and the change announced, since listeners may ask for the
    // theme at once. The query looks the instance up on each call, so it answers false once the
    // settings are gone.
    current = this;
    // Memory traces are drawn lighter or darker than their trace by the theme shown.
    setDarkThemeQuery([] {
        const ApplicationSettings* settings = ApplicationSettings::instance();
        return settings && settings->darkThemeEnabled();
    });
    // The trace palettes follow the theme shown, from this query on.
    DarkThemeNotifier::instance()->announceChange();
    connect(this, &ApplicationSettings::darkThemeEnabledChanged, DarkThemeNotifier::instance(),
            &DarkThemeNotifier::announceChange);
    // Follows the platform's light or dark palette while the theme is "System".
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool ApplicationSettings::eventFilter(QObject* watched, QEvent* event)
{
    // Listeners must read the value again: a new platform palette may be just as dark as the old
    // one. The event itself is passed on.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange &&
        m_theme == apptheme::Theme::System)
        emit darkThemeEnabledChanged();
    return QObject::eventFilter(watched, event);
}

ApplicationSettings::~ApplicationSettings() = default;

ApplicationSettings* ApplicationSettings::instance()
{
    return current.data();
}

bool ApplicationSettings::darkThemeEnabled() const
{
    if (m_theme != apptheme::Theme::System)
        return m_theme == apptheme::Theme::Dark;
    // A palette exists only with a QGuiApplication; without one, as in a console program, System
    // counts as light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // Dark means that the background is darker than its text: window lightness 40 under text of
    // 230 is dark, and equal values are light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void ApplicationSettings::setTheme(apptheme::Theme theme)
{
    if (theme == m_theme)
        return;
    // Taken before the assignment to compare what is shown, not what is chosen. Going from System
    // on a dark platform to Dark emits themeChanged alone.
    const bool wasDark = darkThemeEnabled();
    m_theme = theme;
    emit themeChanged();
    if (wasDark != darkThemeEnabled())
        emit darkThemeEnabledChanged();
}

void ApplicationSettings::setIsSweepMarkerEnabled(bool enabled)
{
    if (enabled == m_sweepMarkerEnabled)
        return;
    m_sweepMarkerEnabled = enabled;
    emit isSweepMarkerEnabledChanged();
}

// Neither save nor recall touches this switch or the operation mode, so a stored state doesn't
// bring them back.
void ApplicationSettings::setWindowContentEnabled(bool enabled)
{
    if (enabled == m_windowContentEnabled)
        return;
    m_windowContentEnabled = enabled;
    emit windowContentEnabledChanged();
}

void ApplicationSettings::setOperationMode(OperationMode mode)
{
    if (mode == m_operationMode)
        return;
    m_operationMode = mode;
    emit operationModeChanged();
}

void ApplicationSettings::setChannelContentEnabled(bool enabled)
{
    if (enabled == m_channelContentEnabled)
        return;
    m_channelContentEnabled = enabled;
    emit channelContentEnabledChanged();
}

void ApplicationSettings::save(QSettings& settings) const
{
    // Stored as a number, so the numeric values of the Theme enumerators are part of the file
    // format.
    settings.setValue(themeKey, static_cast<int>(m_theme));
    settings.setValue(sweepMarkerKey, m_sweepMarkerEnabled);
    settings.setValue(channelContentKey, m_channelContentEnabled);
    settings.beginGroup(measurementSystemGroup);
    m_measurementSystem.save(settings);
    settings.endGroup();
    settings.beginGroup(actionBarGroup);
    m_actionBar.save(settings);
    settings.endGroup();
#ifdef DUD_HAVE_FRAMEKEEPER
    settings.beginGroup(windowManagerGroup);
    windows::Framekeeper::instance().save(settings);
    settings.endGroup();
#endif
    settings.beginGroup(dialogFoldersGroup);
    m_dialogFolders.save(settings);
    settings.endGroup();
    if (m_channels) {
        settings.beginGroup(notificationChannelsGroup);
        m_channels->save(settings);
        settings.endGroup();
    }
}

void ApplicationSettings::recall(QSettings& settings)
{
    bool ok = false;
    const int theme = settings.value(themeKey, 0).toInt(&ok);
    // The range check relies on Dark being the highest enumerator. A missing key reads as 0 and
    // passes; text such as "abc" clears ok and falls back to System with a warning.
    if (ok && theme >= 0 && theme <= static_cast<int>(apptheme::Theme::Dark))
        setTheme(static_cast<apptheme::Theme>(theme));
    else {
        qWarning() << "ApplicationSettings: unknown theme" << settings.value(themeKey) << "read as System";
        setTheme(apptheme::Theme::System);
    }
    setIsSweepMarkerEnabled(readBool(settings, sweepMarkerKey, true));
    setChannelContentEnabled(readBool(settings, channelContentKey, true));
    // When the group tests false, recall is skipped and the present values stay, unlike the single
    // switches above, which return to true. The same holds for the groups below.
    if (objkit::ReadSettings group{settings, measurementSystemGroup})
        m_measurementSystem.recall(*group);
    if (objkit::ReadSettings group{settings, actionBarGroup})
        m_actionBar.recall(*group);
#ifdef DUD_HAVE_FRAMEKEEPER
    if (objkit::ReadSettings group{settings, windowManagerGroup})
        windows::Framekeeper::instance().recall(*group);
#endif
    if (objkit::ReadSettings group{settings, dialogFoldersGroup})
        m_dialogFolders.recall(*group);
    // The channels must be in place before recall; without them the stored switches are passed
    // over.
    if (m_channels) {
        if (objkit::ReadSettings group{settings, notificationChannelsGroup})
            m_channels->recall(*group);
    }
}

} // namespace dud::core

#include <dud/core/frame/moc_applicationsettings.cpp>
