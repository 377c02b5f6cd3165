#include "framealignedvalue.h"

#include <dud/charts/refreshpulse.h>

#include <QQuickWindow>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>

namespace dud::core {

namespace {

// When a chart last redrew, kept once for every value.
class ChartRedrawClock
{
public:
    static ChartRedrawClock& instance()
    {
        static ChartRedrawClock clock;
        return clock;
    }

    // A chart redrew within the last second: charts are drawing new data.
    bool chartsRedraw() const
    {
        return m_redrawn && std::chrono::steady_clock::now() - m_last < std::chrono::seconds(1);
    }

private:
    ChartRedrawClock()
    {
        QObject::connect(&Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing,
                         &Charts::RefreshPulse::instance(), [this] {
                             m_last = std::chrono::steady_clock::now();
                             m_redrawn = true;
                         });
    }

    std::chrono::steady_clock::time_point m_last;
    bool m_redrawn = false;
};

} // namespace

FrameAlignedValue::FrameAlignedValue(QQuickItem* parent) : QQuickItem(parent)
{
    ChartRedrawClock::instance();
    connect(&Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing, this, [this] {
        if (m_deadline.isActive())
            showNow();
    });
}

void FrameAlignedValue::setValue(const QVariant& value)
{
    if (value == m_value && value.metaType() == m_value.metaType())
        return;
    m_value = value;
    emit valueChanged();
    // No window draws, or no chart draws new data: nothing to wait for.
    if (window() == nullptr || !window()->isExposed() || m_maximumDelay <= 0 ||
        (m_whileChartsRedraw && !ChartRedrawClock::instance().chartsRedraw())) {
        showNow();
        return;
    }
    if (!m_deadline.isActive()) {
        m_deadline.start(m_maximumDelay, Qt::PreciseTimer, this);
        emit pendingChanged();
    }
}

void FrameAlignedValue::setMaximumDelay(int milliseconds)
{
    milliseconds = std::max(milliseconds, 0);
    if (milliseconds == m_maximumDelay)
        return;
    m_maximumDelay = milliseconds;
    emit maximumDelayChanged();
}

void FrameAlignedValue::setWhileChartsRedraw(bool on)
{
    if (on == m_whileChartsRedraw)
        return;
    m_whileChartsRedraw = on;
    emit whileChartsRedrawChanged();
}

void FrameAlignedValue::showNow()
{
    if (m_deadline.isActive()) {
        m_deadline.stop();
        emit pendingChanged();
    }
    if (m_shown == m_value && m_shown.metaType() == m_value.metaType())
        return;
    m_shown = m_value;
    emit shownChanged();
}

void FrameAlignedValue::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemSceneChange)
        showNow();
    QQuickItem::itemChange(change, data);
}

void FrameAlignedValue::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_deadline.timerId()) {
        QQuickItem::timerEvent(event);
        return;
    }
    showNow();
}

} // namespace dud::core
