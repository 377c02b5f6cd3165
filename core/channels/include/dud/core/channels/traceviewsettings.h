// View settings that the user interface binds to and the application state keeps: which trace
// test tables a channel shows (TraceTestsSettings), and how a diagram lays out its trace manager
// (TraceManagerSettings).
#pragma once

#include <QObject>

class QSettings;

namespace dud::core {

// Each property pairs a getter with a change signal, so a binding in the user interface is
// evaluated again when that signal is emitted. Changing a member without emitting its signal would
// leave the interface showing the old value.
class TraceTestsSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool limitTableShown READ limitTableShown WRITE setLimitTableShown NOTIFY limitTableShownChanged)
    Q_PROPERTY(
        bool rippleTableShown READ rippleTableShown WRITE setRippleTableShown NOTIFY rippleTableShownChanged)
    // A TraceLimitEnums::TraceLimitDrawerState value (Off 0, DrawMin 1, DrawMax 2).
    Q_PROPERTY(
        int limitDrawerState READ limitDrawerState WRITE setLimitDrawerState NOTIFY limitDrawerStateChanged)

public:
    explicit TraceTestsSettings(QObject* parent = nullptr) : QObject(parent) {}

    bool limitTableShown() const { return m_limitTableShown; }
    bool rippleTableShown() const { return m_rippleTableShown; }
    // The state travels as a plain int, so this header needs no include for the enum; in return
    // the compiler does not check that a value is 0, 1 or 2.
    int limitDrawerState() const { return m_limitDrawerState; }
    void setLimitTableShown(bool shown);
    void setRippleTableShown(bool shown);
    void setLimitDrawerState(int state);

    // The drawer state is not stored.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void limitTableShownChanged();
    void rippleTableShownChanged();
    void limitDrawerStateChanged();

private:
    bool m_limitTableShown = false;
    bool m_rippleTableShown = false;
    // 0 is Off: since save leaves this state out, a new object begins with the drawer off.
    int m_limitDrawerState = 0;
};

class TraceManagerSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TraceManagerMode traceManagerMode READ traceManagerMode WRITE setTraceManagerMode NOTIFY
                   traceManagerModeChanged)
    Q_PROPERTY(int traceManagerTableHeight READ traceManagerTableHeight WRITE setTraceManagerTableHeight
                   NOTIFY traceManagerTableHeightChanged)

public:
    // The numbers are written out so that reordering the modes cannot change the int behind each
    // of them.
    enum class TraceManagerMode : int
    {
        Table = 0,
        Column = 1
    };
    // Has to follow the enum's declaration; it lets the meta-object system convert the modes to
    // and from their names.
    Q_ENUM(TraceManagerMode)

    explicit TraceManagerSettings(QObject* parent = nullptr) : QObject(parent) {}

    TraceManagerMode traceManagerMode() const { return m_mode; }
    int traceManagerTableHeight() const { return m_tableHeight; }
    void setTraceManagerMode(TraceManagerMode mode);
    void setTraceManagerTableHeight(int height);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void traceManagerTableHeightChanged();
    void traceManagerModeChanged();

private:
    TraceManagerMode m_mode = TraceManagerMode::Table;
    // In effect until a setter or recall replaces it.
    int m_tableHeight = 100;
};

} // namespace dud::core
