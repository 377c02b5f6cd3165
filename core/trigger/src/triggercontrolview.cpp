/*
 * Adapts a TriggerControl to the enum types used on the view side. Reads convert whatever the
 * control reports at that moment, and setters convert back and send a request only when the value
 * differs. Neither source nor scope is cached here, so a request shows up once the control itself
 * has changed, and its signals are relayed unchanged.
 */
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggercontrolview.h>

namespace dud::core {

TriggerControlView::TriggerControlView(TriggerControl* control)
    : m_control(control), m_sources(control->availableSources())
{
    connect(control, &TriggerControl::sourceChanged, this, &TriggerControlView::sourceChanged);
    connect(control, &TriggerControl::scopeChanged, this, &TriggerControlView::scopeChanged);
}

TriggerControlView::~TriggerControlView() = default;

triggersourceview::Source TriggerControlView::source() const
{
    return toViewSource(m_control->source());
}

void TriggerControlView::setSource(triggersourceview::Source source)
{
    const triggersource::Source core = toCoreSource(source);
    if (core != m_control->source())
        m_control->requestSource(core);
}

TriggerControlView::Scope TriggerControlView::scope() const
{
    // Any non-zero value counts as AllChannels, here and in setScope, so both directions agree on
    // the same two-way split.
    return static_cast<int>(m_control->scope()) != 0 ? Scope::AllChannels : Scope::ActiveChannel;
}

void TriggerControlView::setScope(Scope scope)
{
    const auto core = static_cast<int>(scope) != 0 ? TriggerControl::Scope::AllChannels
                                                   : TriggerControl::Scope::ActiveChannel;
    if (core != m_control->scope())
        m_control->requestScope(core);
}

void TriggerControlView::trigger(triggersourceview::Source source)
{
    m_control->trigger(toCoreSource(source));
}

void TriggerControlView::restart()
{
    m_control->restart();
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggercontrolview.cpp>
