#include "framealignedvalue.h"

#include <dud/charts/refreshpulse.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace dud::core {

namespace {

// The values that wait for the charts' next redraw and show together at it (those that wait only
// while charts redraw share one timer for their delay), and when a chart last redrew.
class ChartRedrawWaiters : public QObject
{
public:
    // One for the application, gone with it (its timer stops while the event loop still exists).
    static ChartRedrawWaiters* instance()
    {
        static QPointer<ChartRedrawWaiters> waiters;
        if (!waiters && QCoreApplication::instance() != nullptr)
            waiters = new ChartRedrawWaiters(QCoreApplication::instance());
        return waiters.data();
    }

    // A chart redrew within the last second: charts are drawing new data.
    bool chartsRedraw() const
    {
        return m_redrawn && std::chrono::steady_clock::now() - m_last < std::chrono::seconds(1);
    }

    // Shows the value at the charts' next redraw; with a delay, at the latest when the one timer
    // for every such value runs out.
    void wait(FrameAlignedValue* value, int maximumDelay = 0)
    {
        m_waiting.emplace_back(value);
        if (maximumDelay > 0 && !m_fallback.isActive())
            m_fallback.start(maximumDelay, Qt::PreciseTimer, this);
    }

    void forget(FrameAlignedValue* value)
    {
        std::erase(m_waiting, value);
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_fallback.timerId())
            showAll();
        else
            QObject::timerEvent(event);
    }

private:
    explicit ChartRedrawWaiters(QObject* parent) : QObject(parent)
    {
        connect(&Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing, this, [this] {
            m_last = std::chrono::steady_clock::now();
            m_redrawn = true;
            showAll();
        });
    }

    void showAll()
    {
        m_fallback.stop();
        // Showing a value may bring others (made anew, gone, or waiting again).
        const std::vector<QPointer<FrameAlignedValue>> waiting = std::exchange(m_waiting, {});
        // About as many wait for the next redraw: one allocation instead of the vector's growth.
        m_waiting.reserve(waiting.size());
        for (const QPointer<FrameAlignedValue>& value : waiting) {
            if (value)
                value->showNow();
        }
    }

    std::vector<QPointer<FrameAlignedValue>> m_waiting;
    QBasicTimer m_fallback;
    std::chrono::steady_clock::time_point m_last;
    bool m_redrawn = false;
};

} // namespace

FrameAlignedValue::FrameAlignedValue(QQuickItem* parent) : QQuickItem(parent) {}

FrameAlignedValue::~FrameAlignedValue()
{
    if (m_waitsForCharts) {
        if (ChartRedrawWaiters* waiters = ChartRedrawWaiters::instance())
            waiters->forget(this);
    }
}

void FrameAlignedValue::setValue(const QVariant& value)
{
    if (value == m_value && value.metaType() == m_value.metaType())
        return;
    m_value = value;
    emit valueChanged();
    // Nothing shown yet (a read-out made while the window draws), no window draws, or no chart
    // draws new data: nothing to wait for.
    ChartRedrawWaiters* waiters = m_whileChartsRedraw ? ChartRedrawWaiters::instance() : nullptr;
    if (!m_shown.isValid() || window() == nullptr || !window()->isExposed() || m_maximumDelay <= 0 ||
        (m_whileChartsRedraw && (waiters == nullptr || !waiters->chartsRedraw()))) {
        showNow();
        return;
    }
    if (isPending())
        return;
    if (waiters == nullptr)
        waiters = ChartRedrawWaiters::instance();
    if (waiters != nullptr) {
        m_waitsForCharts = true;
        // Waiting only while charts redraw: one timer for all such values; otherwise its own.
        waiters->wait(this, m_whileChartsRedraw ? m_maximumDelay : 0);
        if (m_whileChartsRedraw) {
            emit pendingChanged();
            return;
        }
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
    // Follows the charts' redraws from now on.
    if (on)
        ChartRedrawWaiters::instance();
    emit whileChartsRedrawChanged();
}

void FrameAlignedValue::showNow()
{
    const bool wasPending = isPending();
    if (m_waitsForCharts) {
        m_waitsForCharts = false;
        if (ChartRedrawWaiters* waiters = ChartRedrawWaiters::instance())
            waiters->forget(this);
    }
    m_deadline.stop();
    if (wasPending)
        emit pendingChanged();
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
