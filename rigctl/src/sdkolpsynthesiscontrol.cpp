/*
 * Passes synthesis settings between callers and an SDK control, keeping no copy of the values
 * here. A setter captures its argument in a small callback for applyToControl; a getter gives
 * queryControl a default and a callback that reads one value, so the SDK is asked again on every
 * call. Lists come back as vectors that belong to the caller. Setters return nothing, so their
 * effect can only be seen by reading the value back.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkolpsynthesiscontrol.h>

#include <span>

namespace dud::devices::service {

namespace {

// Copies while the callback still has the control in hand. A span only points at elements owned
// elsewhere, so returning it would tie the caller to storage it does not control. An empty span
// gives an empty vector.
std::vector<double> copyOlpSynthesisSpan(std::span<const double> values)
{
    return std::vector<double>(values.begin(), values.end());
}

} // namespace

using OlpSynthesisSdk = sdk::service::IOlpSynthesisControl;

SdkOlpSynthesisControl::SdkOlpSynthesisControl(ReacquiringControl<OlpSynthesisSdk> control)
    : m_control(std::move(control))
{}

SdkOlpSynthesisControl::SdkOlpSynthesisControl(const SdkOlpSynthesisControl& other)
    : m_control(other.m_control)
{}

// Inside the constructor other is an lvalue, so without std::move its handle is copied and the
// source keeps its own.
SdkOlpSynthesisControl::SdkOlpSynthesisControl(SdkOlpSynthesisControl&& other) : m_control(other.m_control) {}

SdkOlpSynthesisControl::~SdkOlpSynthesisControl() = default;

void SdkOlpSynthesisControl::setLoLeakageMode(bool v)
{
    applyToControl(m_control, [v](OlpSynthesisSdk& c) { c.setLoLeakageMode(v); });
}

// false is also a valid reading, so a caller cannot tell the default from a control that reports
// false.
bool SdkOlpSynthesisControl::loLeakageMode() const
{
    return queryControl(m_control, bool(false),
                        [](const OlpSynthesisSdk& c) { return bool(c.loLeakageMode()); });
}

void SdkOlpSynthesisControl::enableManualIf(bool v)
{
    applyToControl(m_control, [v](OlpSynthesisSdk& c) { c.enableManualIf(v); });
}

bool SdkOlpSynthesisControl::manualIfEnabled() const
{
    return queryControl(m_control, bool(false),
                        [](const OlpSynthesisSdk& c) { return bool(c.manualIfEnabled()); });
}

// The index goes on unchecked; nothing here compares it with the number of entries in
// supportedIfs().
void SdkOlpSynthesisControl::setSelectedIf(int v)
{
    applyToControl(m_control, [v](OlpSynthesisSdk& c) { c.setSelectedIf(v); });
}

int SdkOlpSynthesisControl::selectedIf() const
{
    return queryControl(m_control, int(0), [](const OlpSynthesisSdk& c) { return int(c.selectedIf()); });
}

std::vector<double> SdkOlpSynthesisControl::supportedIfs() const
{
    return queryControl(m_control, std::vector<double>{},
                        [](const OlpSynthesisSdk& c) { return copyOlpSynthesisSpan(c.supportedIfs()); });
}

void SdkOlpSynthesisControl::setFilter1Frequency(double v)
{
    applyToControl(m_control, [v](OlpSynthesisSdk& c) { c.setFilter1Frequency(v); });
}

double SdkOlpSynthesisControl::filter1Frequency() const
{
    return queryControl(m_control, double(0.0),
                        [](const OlpSynthesisSdk& c) { return double(c.filter1Frequency()); });
}

void SdkOlpSynthesisControl::enableManualRef(bool v)
{
    applyToControl(m_control, [v](OlpSynthesisSdk& c) { c.enableManualRef(v); });
}

bool SdkOlpSynthesisControl::manualRefEnabled() const
{
    return queryControl(m_control, bool(false),
                        [](const OlpSynthesisSdk& c) { return bool(c.manualRefEnabled()); });
}

void SdkOlpSynthesisControl::setSelectedRef(int v)
{
    applyToControl(m_control, [v](OlpSynthesisSdk& c) { c.setSelectedRef(v); });
}

int SdkOlpSynthesisControl::selectedRef() const
{
    return queryControl(m_control, int(0), [](const OlpSynthesisSdk& c) { return int(c.selectedRef()); });
}

std::vector<double> SdkOlpSynthesisControl::supportedRefs() const
{
    return queryControl(m_control, std::vector<double>{},
                        [](const OlpSynthesisSdk& c) { return copyOlpSynthesisSpan(c.supportedRefs()); });
}

void SdkOlpSynthesisControl::reset()
{
    applyToControl(m_control, [](OlpSynthesisSdk& c) { c.reset(); });
}

} // namespace dud::devices::service
