/*
 * Copies a Qt mouse event into plain integers, with the position rounded to whole pixels: 10.6
 * becomes 11.
 */
#include <dud/charts/chartmouseevent.h>

#include <QMouseEvent>

namespace Charts {

ChartMouseEvent::ChartMouseEvent(const QMouseEvent& event, QObject* parent)
    : QObject(parent), m_x(event.position().toPoint().x()), m_y(event.position().toPoint().y()),
      m_button(int(event.button())), m_buttons(int(event.buttons())), m_modifiers(int(event.modifiers())),
      m_flags(int(event.flags()))
{}

} // namespace Charts
