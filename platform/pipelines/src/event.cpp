/*
 * Anchors the event base's virtual destructor and supplies the fallback name.
 */
#include <dud/pipe/event.h>

namespace dud::pipe {

Event::~Event() = default;

QString Event::name() const
{
    return QStringLiteral("dud::pipe::Event");
}

} // namespace dud::pipe
