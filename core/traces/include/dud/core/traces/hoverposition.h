// Where the pointer rests over an item, read from the item's hover handler: the position in the
// item's coordinates while the handler is hovered, (-1, -1) otherwise. The handler announces its
// point with every hover event, also with each frame while the pointer rests; this announces a
// position only when it changed, so that nothing bound to it runs again with every frame.
#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QPointF>
#include <QPointer>

namespace dud::core {

class HoverPosition : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* handler READ handler WRITE setHandler NOTIFY handlerChanged)
    Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)

public:
    explicit HoverPosition(QObject* parent = nullptr);

    QObject* handler() const { return m_handler.data(); }
    // A handler with a `hovered` flag and a `point` whose `position` is in its item's coordinates.
    void setHandler(QObject* handler);
    QPointF position() const { return m_position; }

signals:
    void handlerChanged();
    void positionChanged();

private slots:
    void read();

private:
    // The `position` of a hover handler's point (a gadget), read from the point's meta-object.
    QPointF pointPosition(const QVariant& point);

    QPointer<QObject> m_handler;
    QMetaProperty m_hovered;
    QMetaProperty m_point;
    const QMetaObject* m_pointMeta = nullptr;
    QMetaProperty m_pointPosition;
    QMetaObject::Connection m_pointConnection;
    QMetaObject::Connection m_hoveredConnection;
    QPointF m_position{-1, -1};
};

} // namespace dud::core
