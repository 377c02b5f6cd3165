/*
 * Couples the markers of a trace controller's traces by entering each marker collection in
 * m_coupler as publisher and subscriber. Traces come in from the constructor and traceAdded, and
 * leave on traceAboutToBeRemoved. m_enabled holds the wanted state and can be true while the
 * coupler is still off, because starting it takes a trace with markers to synchronize on. The
 * alignment depends on that flag, as Horizontal is accepted only while it is set.
 */
#include <dud/core/channelset/channeltracesmarkercoupling.h>

#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QSettings>

namespace dud::core {

namespace {
const QString enabledKey = QStringLiteral("marker_coupling_enabled");
const QString alignmentKey = QStringLiteral("marker_coupling_alignment");
} // namespace

ChannelTracesMarkerCoupling::ChannelTracesMarkerCoupling(TraceController* traceController, QObject* parent)
    : QObject(parent), m_traceController(traceController)
{
    if (!m_traceController)
        return;
    // Traces that exist already are not announced by traceAdded, so they are entered here.
    for (TraceView* trace : *m_traceController->traces())
        follow(trace);
    connect(m_traceController, &TraceController::traceAdded, this,
            &ChannelTracesMarkerCoupling::onTraceAdded);
    connect(m_traceController, &TraceController::traceAboutToBeRemoved, this,
            &ChannelTracesMarkerCoupling::onTraceAboutToBeRemoved);
}

ChannelTracesMarkerCoupling::~ChannelTracesMarkerCoupling() = default;

void ChannelTracesMarkerCoupling::follow(TraceView* trace)
{
    if (!trace || !trace->markers())
        return;
    m_coupler.addPublisher(trace->markers());
    m_coupler.addSubscriber(trace->markers());
}

void ChannelTracesMarkerCoupling::onTraceAdded(TraceView* trace)
{
    follow(trace);
    // Coupling was requested when no suitable trace was active, so the first added trace with
    // markers starts the coupler.
    if (m_enabled && !m_coupler.isEnabled())
        enableOn(trace);
}

void ChannelTracesMarkerCoupling::onTraceAboutToBeRemoved(TraceView* trace)
{
    if (!trace || !trace->markers())
        return;
    m_coupler.removePublisher(trace->markers());
    m_coupler.removeSubscriber(trace->markers());
}

void ChannelTracesMarkerCoupling::enableOn(TraceView* trace)
{
    if (m_coupler.isEnabled() || !trace || !trace->markers())
        return;
    m_coupler.enableWithSynchronizationOn(trace->markers());
    m_enabled = true;
    emit enabledChanged();
}

void ChannelTracesMarkerCoupling::disable()
{
    if (!m_coupler.isEnabled())
        return;
    m_coupler.disable();
    m_enabled = false;
    emit enabledChanged();
    // The flag must be cleared before this test, which reads it: Horizontal is then refused and
    // falls back to Off, while Vertical stays.
    if (!isAlignmentAllowed(m_alignment))
        setAlignment(Off);
}

bool ChannelTracesMarkerCoupling::isAlignmentAllowed(Alignment alignment) const
{
    return alignment != Horizontal || m_enabled;
}

void ChannelTracesMarkerCoupling::setAlignment(Alignment alignment)
{
    if (alignment == m_alignment || !isAlignmentAllowed(alignment))
        return;
    m_alignment = alignment;
    emit alignmentChanged();
}

void ChannelTracesMarkerCoupling::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        if (m_coupler.isEnabled())
            m_coupler.disable();
        emit enabledChanged();
        if (m_alignment == Horizontal)
            setAlignment(Off);
        return;
    }
    TraceView* active = m_traceController ? m_traceController->activeTrace() : nullptr;
    if (active && active->markers()) {
        // enableOn sets the flag again and announces it.
        m_enabled = false;
        // enableOn does nothing if the coupler already runs. The flag then stays false, and the
        // code below sets and announces it instead.
        enableOn(active);
        if (m_enabled)
            return;
        m_enabled = true;
    }
    emit enabledChanged();
}

void ChannelTracesMarkerCoupling::save(QSettings& settings) const
{
    settings.setValue(enabledKey, m_enabled);
    settings.setValue(alignmentKey, static_cast<int>(m_alignment));
}

void ChannelTracesMarkerCoupling::recall(QSettings& settings)
{
    // Switching off first makes a coupler that already runs synchronize again on the trace active
    // now.
    setEnabled(false);
    setEnabled(settings.value(enabledKey, true).toBool());
    bool ok = false;
    const int alignment = settings.value(alignmentKey, 0).toInt(&ok);
    // Enabling came first because Horizontal would be refused otherwise. A stored value outside
    // Off to Vertical leaves the alignment as it is.
    if (ok && alignment >= Off && alignment <= Vertical)
        setAlignment(static_cast<Alignment>(alignment));
}

} // namespace dud::core

#include <dud/core/channelset/moc_channeltracesmarkercoupling.cpp>
