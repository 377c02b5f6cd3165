/*
 * Follows the pointer over a handler object whose type is known only through its `hovered` and
 * `point` properties. Both notify signals lead to read(), which fetches the properties afresh and
 * emits positionChanged() when the result differs. The position (-1, -1) means that nothing is
 * hovered or that the point cannot be read.
 */
#include <dud/core/traces/hoverposition.h>

#include <QMetaMethod>
#include <QVariant>

namespace dud::core {

namespace {

QMetaObject::Connection connectNotifier(QObject* handler, const QMetaProperty& property, HoverPosition* receiver,
                                        int slot)
{
    // A missing property is invalid and has no notify signal either, so it ends here too, with an
    // empty connection.
    if (!property.hasNotifySignal())
        return {};
    return QObject::connect(handler, property.notifySignal(), receiver, receiver->metaObject()->method(slot));
}

} // namespace

HoverPosition::HoverPosition(QObject* parent) : QObject(parent) {}

void HoverPosition::setHandler(QObject* handler)
{
    if (handler == m_handler.data())
        return;
    disconnect(m_pointConnection);
    disconnect(m_hoveredConnection);
    // The property handles belong to the old handler's class and have to be replaced together with
    // it.
    m_handler = handler;
    m_hovered = {};
    m_point = {};
    if (handler) {
        const QMetaObject* meta = handler->metaObject();
        m_hovered = meta->property(meta->indexOfProperty("hovered"));
        m_point = meta->property(meta->indexOfProperty("point"));
        // Found by its text, so read() must keep this signature and stay known to the meta-object
        // system.
        const int slot = metaObject()->indexOfMethod("read()");
        m_pointConnection = connectNotifier(handler, m_point, this, slot);
        m_hoveredConnection = connectNotifier(handler, m_hovered, this, slot);
    }
    emit handlerChanged();
    // A new handler may already be hovered, and no signal would tell.
    read();
}

QPointF HoverPosition::pointPosition(const QVariant& point)
{
    // The point's type is the same with every event: its `position` is looked up once.
    const QMetaObject* meta = point.metaType().metaObject();
    if (!meta)
        return {-1, -1};
    if (meta != m_pointMeta) {
        m_pointMeta = meta;
        m_pointPosition = meta->property(meta->indexOfProperty("position"));
    }
    if (!m_pointPosition.isValid())
        return {-1, -1};
    return m_pointPosition.readOnGadget(point.constData()).toPointF();
}

void HoverPosition::read()
{
    QPointF position(-1, -1);
    if (m_handler && m_hovered.isValid() && m_point.isValid() && m_hovered.read(m_handler).toBool())
        position = pointPosition(m_point.read(m_handler));
    if (position == m_position)
        return;
    m_position = position;
    emit positionChanged();
}

} // namespace dud::core

#include <dud/core/traces/moc_hoverposition.cpp>
