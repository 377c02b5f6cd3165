/*
 * Reports the mouse buttons used on its child items as signals, with positions in its own
 * coordinates, while the children still handle the events themselves. Qt passes each child mouse
 * event through childMouseEventFilter first; m_pressedButton links a press to its later release so
 * that a click can be told.
 */
#include <dud/utils/qml/childmousefilteritem.h>

#include <QMouseEvent>

namespace dud::utils {

ChildMouseFilterItem::ChildMouseFilterItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFiltersChildMouseEvents(true);
}

void ChildMouseFilterItem::setFilterEnabled(bool enabled)
{
    if (enabled == m_filterEnabled)
        return;
    m_filterEnabled = enabled;
    setFiltersChildMouseEvents(enabled);
    emit filterEnabledChanged();
}

bool ChildMouseFilterItem::childMouseEventFilter(QQuickItem* item, QEvent* event)
{
    if (!m_filterEnabled || !item)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Goes through scene coordinates because the event's local position need not be relative
        // to this item.
        const QPointF p = mapFromScene(mouse->scenePosition());
        const int button = static_cast<int>(mouse->button());
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressedButton = mouse->button();
            emit pressed(p.x(), p.y(), button);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            emit released(p.x(), p.y(), button);
            // A click needs the release of the button pressed last, inside this item. Pressing
            // left, then right, then releasing left gives no click.
            if (m_pressedButton == mouse->button() && contains(p))
                emit clicked(p.x(), p.y(), button);
            m_pressedButton = Qt::NoButton;
        } else {
            emit doubleClicked(p.x(), p.y(), button);
        }
        break;
    }
    default:
        break;
    }
    return false; // the children still get their events
}

} // namespace dud::utils
