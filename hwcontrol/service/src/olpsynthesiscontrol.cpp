/*
 * Lets callers read and change the synthesis settings of two kinds of synthesizer, each through a
 * control that runs its work on its own executor. A setter alters the synthesizer's measure
 * context and then sends the settings notice if a change is reported. With no synthesizer set,
 * setters do nothing and getters give a fixed fallback. The lists of supported frequencies are
 * constants and skip the executor.
 */
#include <sdk/executesync.h>
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/olpsynthesizer.h>
#include <sdk/olpsynthesiscontrol.h>
#include <sdk/servicenotify.h>

namespace sdk::service {

OlpSynthesisControlImpl::OlpSynthesisControlImpl(OlpSynthesizer* synthesizer, asio::any_io_executor executor,
                                                 const StopMeasureHandle* notifier)
    : m_synthesizer(synthesizer), m_executor(std::move(executor)), m_notifier(notifier)
{}

// Runs the work on the executor and returns its result. It is const so that getters can use it;
// setters still reach the context, because the synthesizer is held by pointer.
template <typename Work> auto OlpSynthesisControlImpl::onDevice(Work&& work) const
{
    return executeSync(m_executor, weak_from_this(), std::forward<Work>(work));
}

// Common path of the setters: check the pointer, apply the lambda to the measure context, then
// report.
template <typename Change> void OlpSynthesisControlImpl::change(Change&& change)
{
    // The captured copy hides the method of the same name, so the call below runs the passed
    // lambda and does not recurse.
    onDevice([this, change = std::forward<Change>(change)] {
        if (!m_synthesizer)
            return;
        change(m_synthesizer->measureContext());
        // The answer comes from the synthesizer after the change, so the notice depends on its
        // state and not on a comparison of old and new values here.
        if (m_synthesizer->hasChanged())
            notifySettingsChanged(*this);
    });
}

void OlpSynthesisControlImpl::setLoLeakageMode(bool on)
{
    change([on](OlpSynthesisSettings& s) { s.setLoLeakageMode(on); });
}

bool OlpSynthesisControlImpl::loLeakageMode() const
{
    // The && stops at a null pointer, so no synthesizer reads as false.
    return onDevice([this] { return m_synthesizer && m_synthesizer->measureContext().loLeakageMode(); });
}

void OlpSynthesisControlImpl::enableManualIf(bool on)
{
    // The manual switch and the index are separate settings: choosing an index with setSelectedIf
    // does not turn manual selection on here.
    change([on](OlpSynthesisSettings& s) { s.ifSelection().setManual(on); });
}

bool OlpSynthesisControlImpl::manualIfEnabled() const
{
    return onDevice([this] { return m_synthesizer && m_synthesizer->measureContext().ifSelection().manual(); });
}

void OlpSynthesisControlImpl::setSelectedIf(std::int32_t index)
{
    // The index is passed on without a check against the length of supportedIfs.
    change([index](OlpSynthesisSettings& s) { s.ifSelection().setManualIndex(index); });
}

std::int32_t OlpSynthesisControlImpl::selectedIf() const
{
    return onDevice(
        [this] { return m_synthesizer ? m_synthesizer->measureContext().ifSelection().manualIndex() : 0; });
}

// The span points to a static array, so it stays valid after the control is gone and works without
// a synthesizer.
std::span<const double> OlpSynthesisControlImpl::supportedIfs() const
{
    return OlpIfSelection::kIfFrequencies;
}

void OlpSynthesisControlImpl::setFilter1Frequency(double hertz)
{
    change([hertz](OlpSynthesisSettings& s) { s.setFilterFrequency(hertz); });
}

double OlpSynthesisControlImpl::filter1Frequency() const
{
    return onDevice([this] { return m_synthesizer ? m_synthesizer->measureContext().filterFrequency() : 0.0; });
}

void OlpSynthesisControlImpl::enableManualRef(bool on)
{
    change([on](OlpSynthesisSettings& s) { s.setManualReference(on); });
}

bool OlpSynthesisControlImpl::manualRefEnabled() const
{
    return onDevice([this] { return m_synthesizer && m_synthesizer->measureContext().manualReference(); });
}

void OlpSynthesisControlImpl::setSelectedRef(std::int32_t index)
{
    change([index](OlpSynthesisSettings& s) { s.setSelectedReference(index); });
}

std::int32_t OlpSynthesisControlImpl::selectedRef() const
{
    // The fallback is 1 here, unlike the 0 of selectedIf.
    return onDevice([this] { return m_synthesizer ? m_synthesizer->measureContext().referenceIndex() : 1; });
}

std::span<const double> OlpSynthesisControlImpl::supportedRefs() const
{
    return OlpSynthesizer::kReferences;
}

void OlpSynthesisControlImpl::reset()
{
    change([](OlpSynthesisSettings& s) { s.reset(); });
}

void OlpSynthesisControlImpl::setAdditionalDelay(std::chrono::microseconds delay)
{
    // The chrono type converts coarser units before the call, so 2 ms arrives as a count of 2000.
    change([delay](OlpSynthesisSettings& s) { s.setSettleOffsetMicroseconds(delay.count()); });
}

std::chrono::microseconds OlpSynthesisControlImpl::additionalDelay() const
{
    return onDevice([this] {
        return std::chrono::microseconds(m_synthesizer ? m_synthesizer->measureContext().settleOffsetMicroseconds() : 0);
    });
}

// The synthesizer and the notifier are not owned and have to outlive the control.
FySynthesisControlImpl::FySynthesisControlImpl(FySynthesizer* synthesizer, asio::any_io_executor executor,
                                               const StopMeasureHandle* notifier)
    : m_synthesizer(synthesizer), m_executor(std::move(executor)), m_notifier(notifier)
{}

template <typename Work> auto FySynthesisControlImpl::onDevice(Work&& work) const
{
    return executeSync(m_executor, weak_from_this(), std::forward<Work>(work));
}

void FySynthesisControlImpl::enableManualIf(bool on)
{
    // This class has no helper like change above, so each setter repeats the null check, the
    // change and the notice. A new setter must do all three in this order, as the notice depends
    // on the state after the change.
    onDevice([this, on] {
        if (!m_synthesizer)
            return;
        m_synthesizer->measureContext().setManualEnabled(on);
        // Here the measure context itself is asked for the change, not the synthesizer as in the
        // class above.
        if (m_synthesizer->measureContext().changed())
            notifySettingsChanged(*this);
    });
}

bool FySynthesisControlImpl::manualIfEnabled() const
{
    return onDevice([this] { return m_synthesizer && m_synthesizer->measureContext().manualEnabled(); });
}

void FySynthesisControlImpl::setSelectedIf(int index)
{
    onDevice([this, index] {
        if (!m_synthesizer)
            return;
        // Handed on unchecked, and without switching manual selection on; enableManualIf does
        // that.
        m_synthesizer->measureContext().setManualIndex(index);
        if (m_synthesizer->measureContext().changed())
            notifySettingsChanged(*this);
    });
}

int FySynthesisControlImpl::selectedIf() const
{
    // Index 0 without a synthesizer looks the same as a real choice of the first entry.
    return onDevice([this] { return m_synthesizer ? m_synthesizer->measureContext().manualIndex() : 0; });
}

std::span<const double> FySynthesisControlImpl::supportedIfs() const
{
    // A list of its own, so an index for the other control need not mean the same frequency here.
    return FyIfSelector::kIfFrequencies;
}

} // namespace sdk::service
