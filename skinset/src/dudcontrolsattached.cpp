/*
 * Stores a new value first and signals afterwards, so a slot reads the new value; writing an equal
 * value returns early, which keeps bindings from re-evaluating for nothing.
 */
#include <dud/controls/dudcontrolsattached.h>

namespace dud::controls {

DudControlsAttached::DudControlsAttached(QObject* parent) : QObject(parent) {}

void DudControlsAttached::setLabel(const QString& label)
{
    if (m_label == label)
        return;
    m_label = label;
    emit labelChanged();
}

void DudControlsAttached::setStyle(Style style)
{
    if (m_style == style)
        return;
    m_style = style;
    emit styleChanged();
}

void DudControlsAttached::setColorStyle(ColorStyle colorStyle)
{
    if (m_colorStyle == colorStyle)
        return;
    m_colorStyle = colorStyle;
    emit colorStyleChanged();
}

void DudControlsAttached::setSize(Size size)
{
    if (m_size == size)
        return;
    m_size = size;
    emit sizeChanged();
}

DudControlsAttached* DudControlsAttached::qmlAttachedProperties(QObject* object)
{
    // The parent owns the instance, so it is deleted together with the object it describes.
    return new DudControlsAttached(object);
}

} // namespace dud::controls
