#include "framealignedvalue.h"

#include <dud/charts/refreshpulse.h>

#include <QQuickWindow>
#include <QTimerEvent>

#include <algorithm>

namespace dud::core {

FrameAlignedValue::FrameAlignedValue(QQuickItem* parent) : QQuickItem(parent)
{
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
    // No window draws: nothing to wait for.
    if (window() == nullptr || !window()->isExposed() || m_maximumDelay <= 0) {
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
