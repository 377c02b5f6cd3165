// The application's own user-interface settings (theme, sweep marker, content flags, operation
// mode, action bar, window placements, the folders of the file dialogs, notification switches);
// kept by the core plug-in by value and stored in the group "settings" of the application state.
#pragma once

#include <dud/core/frame/measurementsystem.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/utils/qml/dialogfolders.h>

#include <QObject>

class QSettings;

namespace dud::core {

namespace notifications {
class NotificationChannelRegistry;
}

namespace apptheme {
// The enum sits in a namespace and not in a class, so the namespace needs a meta-object of its own
// before the macro below can register the enum's names with Qt.
Q_NAMESPACE
enum class Theme
{
    System = 0,
    Light = 1,
    Dark = 2
};
Q_ENUM_NS(Theme)
} // namespace apptheme

// Which groups of buttons the action bar shows.
class ActionBarSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool channelVisible READ channelVisible WRITE setChannelVisible NOTIFY channelVisibleChanged)
    Q_PROPERTY(bool diagramVisible READ diagramVisible WRITE setDiagramVisible NOTIFY diagramVisibleChanged)
    Q_PROPERTY(bool traceVisible READ traceVisible WRITE setTraceVisible NOTIFY traceVisibleChanged)
    Q_PROPERTY(bool markerVisible READ markerVisible WRITE setMarkerVisible NOTIFY markerVisibleChanged)
    Q_PROPERTY(
        bool autoScaleVisible READ autoScaleVisible WRITE setAutoScaleVisible NOTIFY autoScaleVisibleChanged)
    Q_PROPERTY(
        bool saveStateVisible READ saveStateVisible WRITE setSaveStateVisible NOTIFY saveStateVisibleChanged)
    Q_PROPERTY(bool reportsVisible READ reportsVisible WRITE setReportsVisible NOTIFY reportsVisibleChanged)
    Q_PROPERTY(bool calibrationVisible READ calibrationVisible WRITE setCalibrationVisible NOTIFY
                   calibrationVisibleChanged)

public:
    // Each flag is an index into `m_flags`, from Channel at 0 to Calibration at 7, and FlagCount,
    // 8, gives the array its size. A new flag therefore goes before FlagCount and also needs a
    // property, a signal and an initial value.
    enum Flag
    {
        Channel,
        Diagram,
        Trace,
        Marker,
        AutoScale,
        SaveState,
        Reports,
        Calibration,
        FlagCount
    };

    ActionBarSettings() : ActionBarSettings(nullptr) {}
    explicit ActionBarSettings(QObject* parent);
    ~ActionBarSettings() override;

    // The flag indexes the array directly, so it must be one of the eight real flags; FlagCount
    // would lie one past the end.
    bool flag(Flag flag) const { return m_flags[flag]; }
    // Each named setter below forwards here with its own flag, so all eight share one path for
    // storing a value.
    void setFlag(Flag flag, bool value);

    bool channelVisible() const { return flag(Channel); }
    void setChannelVisible(bool value) { setFlag(Channel, value); }
    bool diagramVisible() const { return flag(Diagram); }
    void setDiagramVisible(bool value) { setFlag(Diagram, value); }
    bool traceVisible() const { return flag(Trace); }
    void setTraceVisible(bool value) { setFlag(Trace, value); }
    bool markerVisible() const { return flag(Marker); }
    void setMarkerVisible(bool value) { setFlag(Marker, value); }
    bool autoScaleVisible() const { return flag(AutoScale); }
    void setAutoScaleVisible(bool value) { setFlag(AutoScale, value); }
    bool saveStateVisible() const { return flag(SaveState); }
    void setSaveStateVisible(bool value) { setFlag(SaveState, value); }
    bool reportsVisible() const { return flag(Reports); }
    void setReportsVisible(bool value) { setFlag(Reports, value); }
    bool calibrationVisible() const { return flag(Calibration); }
    void setCalibrationVisible(bool value) { setFlag(Calibration, value); }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void channelVisibleChanged();
    void diagramVisibleChanged();
    void traceVisibleChanged();
    void markerVisibleChanged();
    void autoScaleVisibleChanged();
    void saveStateVisibleChanged();
    void reportsVisibleChanged();
    void calibrationVisibleChanged();

private:
    // Every group starts as shown. The list has to grow with the enum, because an array element
    // left out of it starts as false.
    bool m_flags[FlagCount] = {true, true, true, true, true, true, true, true};
};

// Two kinds of users share this object: QML works with the properties, while code that knows only
// DisplayContentSwitches can switch the window and channel content through that base. QObject has
// to stay the first base class, as Qt's meta-object compiler requires.
class ApplicationSettings : public QObject, public DisplayContentSwitches
{
    Q_OBJECT
    Q_PROPERTY(bool darkThemeEnabled READ darkThemeEnabled NOTIFY darkThemeEnabledChanged)
    Q_PROPERTY(dud::core::apptheme::Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool sweepMarkerEnabled READ isSweepMarkerEnabled WRITE setIsSweepMarkerEnabled NOTIFY
                   isSweepMarkerEnabledChanged)
    Q_PROPERTY(dud::core::MeasurementSystemController* measurementSystem READ measurementSystem CONSTANT)
    Q_PROPERTY(dud::core::ActionBarSettings* actionBarSettings READ actionBarSettings CONSTANT)
    Q_PROPERTY(bool windowContentEnabled READ isWindowContentEnabled WRITE setWindowContentEnabled NOTIFY
                   windowContentEnabledChanged)
    Q_PROPERTY(
        OperationMode operationMode READ operationMode WRITE setOperationMode NOTIFY operationModeChanged)
    Q_PROPERTY(bool channelContentEnabled READ isChannelContentEnabled WRITE setChannelContentEnabled NOTIFY
                   channelContentEnabledChanged)

public:
    enum OperationMode
    {
        Local = 0,
        Remote = 1,
        RemoteWithLock = 2
    };
    Q_ENUM(OperationMode)

    ApplicationSettings() : ApplicationSettings(nullptr) {}
    explicit ApplicationSettings(QObject* parent);
    ~ApplicationSettings() override;

    // The last constructed instance.
    static ApplicationSettings* instance();

    // The theme has three values but this answer only two, since System by itself says neither
    // light nor dark. The property is read-only and has a change signal apart from that of
    // `theme`.
    bool darkThemeEnabled() const;
    apptheme::Theme theme() const { return m_theme; }
    void setTheme(apptheme::Theme theme);
    bool isSweepMarkerEnabled() const { return m_sweepMarkerEnabled; }
    void setIsSweepMarkerEnabled(bool enabled);
    bool isWindowContentEnabled() const { return m_windowContentEnabled; }
    void setWindowContentEnabled(bool enabled) override;
    OperationMode operationMode() const { return m_operationMode; }
    void setOperationMode(OperationMode mode);
    bool isChannelContentEnabled() const override { return m_channelContentEnabled; }
    void setChannelContentEnabled(bool enabled) override;
    // This getter and the two after it return addresses of members held by value. The pointers are
    // never null, stay the same for the life of the settings and must not be deleted by a caller.
    MeasurementSystemController* measurementSystem() { return &m_measurementSystem; }
    ActionBarSettings* actionBarSettings() { return &m_actionBar; }
    // Where each kind of file dialog opens: the folder of the file last chosen in one.
    utils::DialogFolders* dialogFolders() { return &m_dialogFolders; }

    // Only the pointer is stored, so the registry stays with its owner and must outlive its use
    // here. No signal goes out, and until the first call the getter returns null.
    void setNotificationChannels(notifications::NotificationChannelRegistry* channels)
    {
        m_channels = channels;
    }
    notifications::NotificationChannelRegistry* notificationChannels() const { return m_channels; }

    // The group "settings" of a saved state.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void themeChanged();
    void darkThemeEnabledChanged();
    void isSweepMarkerEnabledChanged();
    void windowContentEnabledChanged();
    void operationModeChanged();
    void channelContentEnabledChanged();

protected:
    // Qt calls this for events of objects on which the settings are installed as a filter, before
    // those objects see them; returning true keeps the event from them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MeasurementSystemController m_measurementSystem;
    ActionBarSettings m_actionBar;
    utils::DialogFolders m_dialogFolders;
    notifications::NotificationChannelRegistry* m_channels = nullptr;
    // A setting that is neither recalled nor set keeps the value given here, such as System for
    // the theme and Local for the operation mode.
    apptheme::Theme m_theme = apptheme::Theme::System;
    bool m_sweepMarkerEnabled = true;
    bool m_windowContentEnabled = true;
    bool m_channelContentEnabled = true;
    OperationMode m_operationMode = Local;
};

} // namespace dud::core
