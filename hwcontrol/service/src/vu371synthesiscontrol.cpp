/*
 * Selects the reference and intermediate frequencies, their modes and the extra delay of a VU371
 * synthesizer through the device executor. The frequency setters look the value up in a list
 * copied at construction and pass its position to the synthesizer; a value that is not listed is
 * ignored. Setters that reach the synthesizer end with notifyIfSynthesisChanged(). Without a
 * synthesizer the setters do nothing and the current values read as 0, while the frequency lists
 * stay available.
 */
#include <sdk/executesync.h>
#include <sdk/servicenotify.h>
#include <sdk/synthesizervu371.h>
#include <sdk/vu371synthesiscontrol.h>

#include <cmath>
#include <optional>

namespace sdk::service {

namespace {

// The position of the first entry within 1e-13 Hz of f.
std::optional<std::uint8_t> vu371ListEntry(const std::vector<double>& list, double f)
{
    // The tolerance is far below the spacing of doubles at such magnitudes: near 1e7 Hz neighbours
    // lie about 1.9e-9 apart, so only an equal value matches. Callers should pass a value taken
    // from the list. NaN matches nothing. The position is narrowed to 8 bits, so a list may hold
    // at most 256 entries.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::fabs(list[i] - f) < 1e-13)
            return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

} // namespace

// The lists keep the order of the synthesizer's constant tables, because a position in them is
// used as the synthesizer's index.
VU371SynthesisControlImpl::VU371SynthesisControlImpl(asio::any_io_executor executor,
                                                     const StopMeasureHandle* notifier,
                                                     SynthesizerVU371* synthesizer)
    : m_executor(std::move(executor)), m_notifier(notifier), m_synthesizer(synthesizer),
      m_referenceFrequencies(SynthesizerVU371::kReferences.begin(), SynthesizerVU371::kReferences.end()),
      m_intermediateFrequencies(SynthesizerVU371::kIntermediates.begin(), SynthesizerVU371::kIntermediates.end())
{}

// Gives the address of the synthesizer's settings and not a copy, or null without a synthesizer;
// the caller does not own it.
const VU371SynthesisSettings* VU371SynthesisControlImpl::synthesisSettings() const
{
    return m_synthesizer ? &m_synthesizer->settings() : nullptr;
}

template <typename Work> auto VU371SynthesisControlImpl::onDevice(Work&& work) const
{
    return executeSync(m_executor, weak_from_this(), std::forward<Work>(work));
}

std::vector<double> VU371SynthesisControlImpl::availableReferenceFrequencies() const
{
    return onDevice([this] { return m_referenceFrequencies; });
}

double VU371SynthesisControlImpl::currentReferenceFrequency() const
{
    return onDevice([this] { return m_synthesizer ? m_synthesizer->currentReferenceFrequency() : 0.0; });
}

void VU371SynthesisControlImpl::setReferenceFrequency(double hertz)
{
    onDevice([this, hertz] {
        const auto index = vu371ListEntry(m_referenceFrequencies, hertz);
        // An unlisted frequency leaves the current reference in place and is not reported to the
        // caller.
        if (!index || !m_synthesizer)
            return;
        // The third entry of the list, for example, is passed as index 2.
        m_synthesizer->setReferenceIndex(*index);
        notifyIfSynthesisChanged(*this);
    });
}

std::vector<double> VU371SynthesisControlImpl::availableIntermediateFrequencies() const
{
    return onDevice([this] { return m_intermediateFrequencies; });
}

double VU371SynthesisControlImpl::currentIntermediateFrequency() const
{
    return onDevice([this] { return m_synthesizer ? m_synthesizer->currentIfFrequency() : 0.0; });
}

void VU371SynthesisControlImpl::setIntermediateFrequency(double hertz)
{
    onDevice([this, hertz] {
        const auto index = vu371ListEntry(m_intermediateFrequencies, hertz);
        // Both conditions end the work before the notification check, since nothing was changed.
        if (!index || !m_synthesizer)
            return;
        m_synthesizer->setIfIndex(*index);
        notifyIfSynthesisChanged(*this);
    });
}

vu371::IntermediateFrequencyMode VU371SynthesisControlImpl::intermediateFrequencyMode() const
{
    return onDevice([this] {
        // Without a synthesizer the mode is the enumerator of value 0.
        return vu371::IntermediateFrequencyMode(m_synthesizer ? m_synthesizer->settings().ifMode : 0);
    });
}

void VU371SynthesisControlImpl::setIntermediateFrequencyMode(vu371::IntermediateFrequencyMode mode)
{
    onDevice([this, mode] {
        if (!m_synthesizer)
            return;
        m_synthesizer->setIfMode(static_cast<std::int32_t>(mode));
        notifyIfSynthesisChanged(*this);
    });
}

vu371::ReferenceMode VU371SynthesisControlImpl::referenceMode() const
{
    return onDevice(
        [this] { return vu371::ReferenceMode(m_synthesizer ? m_synthesizer->settings().referenceMode : 0); });
}

void VU371SynthesisControlImpl::setReferenceMode(vu371::ReferenceMode mode)
{
    onDevice([this, mode] {
        if (!m_synthesizer)
            return;
        m_synthesizer->setReferenceMode(static_cast<std::int32_t>(mode));
        notifyIfSynthesisChanged(*this);
    });
}

std::chrono::duration<double> VU371SynthesisControlImpl::measureDelay() const
{
    return onDevice([this] {
        // The setting is a plain number of seconds, the unit of std::chrono::duration<double>.
        return std::chrono::duration<double>(m_synthesizer ? m_synthesizer->settings().extraDelay : 0.0);
    });
}

void VU371SynthesisControlImpl::setMeasureDelay(std::chrono::duration<double> delay)
{
    onDevice([this, delay] {
        if (!m_synthesizer)
            return;
        // count() gives seconds here: a delay of 250 ms arrives as 0.25. The sign is not checked
        // at this point.
        m_synthesizer->setExtraDelay(delay.count());
        notifyIfSynthesisChanged(*this);
    });
}

} // namespace sdk::service
