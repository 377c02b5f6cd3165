// What the segment sweep's menus and footer bind to: sharing switches, shared values, table tab
// visibility, row operations and the legacy table file.
#pragma once

#include <QList>
#include <QObject>
#include <QSettings>

namespace dud::core {

// Presents the segment sweep's settings to QML as bindable properties, together with row
// operations and the import and export of a table file. The object keeps two members, the
// controller pointer and the table flag; the shared values have no member here. Bindings read a
// getter and read it again when the property's NOTIFY signal fires, so a change made without that
// signal leaves the menus showing the old value. Problems with table files reach the user through
// a signal, not a return value.
class PowerSelector;
class SegmentController;

class SegmentStimulusView : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / stimulus / powerselector.h>)
    Q_PROPERTY(bool showTable READ showTable WRITE setShowTable NOTIFY showTableChanged)
    Q_PROPERTY(bool powerSharingEnabled READ powerSharingEnabled WRITE setPowerSharingEnabled NOTIFY
                   powerSharingEnabledChanged)
    Q_PROPERTY(double sharedPower READ sharedPower WRITE setSharedPower NOTIFY sharedPowerChanged)
    Q_PROPERTY(bool powerRangeDistributed READ powerRangeDistributed NOTIFY powerConstraintsChanged)
    Q_PROPERTY(double powerRangeMin READ powerRangeMin NOTIFY powerConstraintsChanged)
    Q_PROPERTY(double powerRangeMax READ powerRangeMax NOTIFY powerConstraintsChanged)
    Q_PROPERTY(QList<double> availablePowerValues READ availablePowerValues NOTIFY powerConstraintsChanged)
    Q_PROPERTY(dud::core::PowerSelector* power READ power CONSTANT)
    Q_PROPERTY(bool ifbwSharingEnabled READ ifbwSharingEnabled WRITE setIfbwSharingEnabled NOTIFY
                   ifbwSharingEnabledChanged)
    Q_PROPERTY(double sharedIfbw READ sharedIfbw WRITE setSharedIfbw NOTIFY sharedIfbwChanged)
    Q_PROPERTY(QList<double> availableIfbwValues READ availableIfbwValues NOTIFY ifbwConstraintsChanged)
    Q_PROPERTY(bool delaySharingEnabled READ delaySharingEnabled WRITE setDelaySharingEnabled NOTIFY
                   delaySharingEnabledChanged)
    Q_PROPERTY(double sharedDelayInSeconds READ sharedDelayInSeconds WRITE setSharedDelayInSeconds NOTIFY
                   sharedDelayInSecondsChanged)
    Q_PROPERTY(double delayResolutionInSeconds READ delayResolutionInSeconds CONSTANT)
    Q_PROPERTY(double delayLimitInSeconds READ delayLimitInSeconds CONSTANT)

public:
    // The controller is kept as a plain pointer, so it must exist before the view is built.
    explicit SegmentStimulusView(SegmentController* controller);

    bool showTable() const { return m_showTable; }
    void setShowTable(bool show);
    bool powerSharingEnabled() const;
    void setPowerSharingEnabled(bool enabled);
    double sharedPower() const;
    void setSharedPower(double power);
    bool powerRangeDistributed() const;
    double powerRangeMin() const;
    double powerRangeMax() const;
    QList<double> availablePowerValues() const;
    // A CONSTANT property, so QML reads the pointer and does not watch it. The same selector has
    // to stay in place for the view's lifetime, while the values inside it may change.
    PowerSelector* power() const;
    bool ifbwSharingEnabled() const;
    void setIfbwSharingEnabled(bool enabled);
    double sharedIfbw() const;
    void setSharedIfbw(double ifbw);
    QList<double> availableIfbwValues() const;
    bool delaySharingEnabled() const;
    void setDelaySharingEnabled(bool enabled);
    double sharedDelayInSeconds() const;
    void setSharedDelayInSeconds(double seconds);
    // Declared CONSTANT like the limit below, so a binding gets no signal that would make it read
    // the value again.
    double delayResolutionInSeconds() const;
    double delayLimitInSeconds() const;

    // The row operations take a list, so one call can cover several selected rows, for example
    // rows 0 and 2.
    Q_INVOKABLE void addSegmentsAfter(const QList<int>& rows);
    Q_INVOKABLE void splitSegments(const QList<int>& rows);
    Q_INVOKABLE void removeSegments(const QList<int>& rows);
    // Both take a local path; failures are logged, told by tableFileFailed and change nothing.
    Q_INVOKABLE void importTableFromFile(const QString& path);
    Q_INVOKABLE void exportTableToFile(const QString& path) const;

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void showTableChanged();
    void powerSharingEnabledChanged();
    void sharedPowerChanged();
    // Shared by the distributed flag, the range's two ends and the list of values, so bindings to
    // these four are refreshed together by one emit.
    void powerConstraintsChanged();
    void ifbwSharingEnabledChanged();
    void sharedIfbwChanged();
    // Separate from sharedIfbwChanged, because the list of choices can change while the chosen
    // value stays the same.
    void ifbwConstraintsChanged();
    void delaySharingEnabledChanged();
    void sharedDelayInSecondsChanged();
    // A table file that was not written or read, or a table read that was not taken: a title and
    // a sentence saying why, for the user.
    void tableFileFailed(const QString& title, const QString& message);

private:
    // Unlike a QPointer this is not cleared when the controller is destroyed, so the controller
    // must outlive any use of the view's methods that reach it.
    SegmentController* m_controller;
    // A new view starts with the table hidden.
    bool m_showTable = false;
};

} // namespace dud::core
