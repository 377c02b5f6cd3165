#include <dud/pipe/element.h>

namespace dud::pipe {

Element::Element(QObject* parent)
    : QObject(parent)
{
    // Events cross threads in queued connections between elements and their owners.
    static const int registered = qRegisterMetaType<std::shared_ptr<Event>>();
    Q_UNUSED(registered)
}

Element::~Element() = default;

void Element::handleEvent(const std::shared_ptr<Event>& event)
{
    emit eventHandled(event);
}

QFuture<void> Element::handleNewState(State state)
{
    state_.store(state);
    return QtFuture::makeReadyFuture();
}

bool Element::canProcessData() const
{
    return state_.load() == State::Running;
}

} // namespace dud::pipe

#include <dud/pipe/moc_element.cpp>
