#pragma once
// A value for display that takes on a new value when a chart next redraws, or at the latest
// `maximumDelay` milliseconds after the change when no chart redraws sooner. A read-out that
// changes between the frames of a chart so draws within the chart's frame instead of asking the
// window for a frame of its own; each frame redraws the whole window. With `whileChartsRedraw` the
// value waits only while charts redraw (one did within the last second, as while sweeping), and
// such values share one timer for their delay; with no chart drawing new data it shows at once.

#include <QBasicTimer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dud::core {

class FrameAlignedValue : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QVariant shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int maximumDelay READ maximumDelay WRITE setMaximumDelay NOTIFY maximumDelayChanged)
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)
    Q_PROPERTY(bool whileChartsRedraw READ whileChartsRedraw WRITE setWhileChartsRedraw NOTIFY
                   whileChartsRedrawChanged)

public:
    explicit FrameAlignedValue(QQuickItem* parent = nullptr);
    ~FrameAlignedValue() override;

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);
    QVariant shown() const { return m_shown; }
    int maximumDelay() const { return m_maximumDelay; }
    void setMaximumDelay(int milliseconds);
    bool isPending() const { return m_deadline.isActive() || m_waitsForCharts; }
    bool whileChartsRedraw() const { return m_whileChartsRedraw; }
    void setWhileChartsRedraw(bool on);

    // Shows the value at once.
    Q_INVOKABLE void showNow();

signals:
    void valueChanged();
    void shownChanged();
    void maximumDelayChanged();
    void pendingChanged();
    void whileChartsRedrawChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QVariant m_value;
    QVariant m_shown;
    int m_maximumDelay = 50;
    bool m_whileChartsRedraw = false;
    // Waiting with the others for the charts' next redraw.
    bool m_waitsForCharts = false;
    QBasicTimer m_deadline;
};

} // namespace dud::core
