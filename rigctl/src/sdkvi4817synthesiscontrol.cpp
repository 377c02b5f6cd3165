/*
 * Exposes an SDK control's synthesis settings, among them power codes, IF choice, capacitor
 * ranges, RF filters and delays, in the wrapper's own types. Setters hand applyToControl a
 * callback, getters hand queryControl a default and a callback, and the conversion between type
 * systems happens inside the callback. Enumerations go through one helper that carries the number
 * over, and tables and spans are copied into vectors. Values that may be absent come back as
 * optionals. Getters ask the control afresh each time, as nothing is cached here.
 */
#include <dud/rigctl/controlcall.h>
#include <dud/rigctl/sdkvi4817synthesiscontrol.h>

#include <chrono>
#include <span>

namespace dud::devices::service {

namespace {

using Vi4817SynthesisSdk = sdk::service::IVi4817SynthesisControl;
using Vi4817SynthesisWrapper = SdkVi4817SynthesisControl;

// Enumerators of the same name carry the same value on both sides.
template <class To, class From> To sameEnumerator(From value)
{
    // No check is made that the number names an enumerator of To, so a value added on one side
    // only would pass through as an unnamed one. Callers spell out To while From is deduced, which
    // lets the helper work in both directions.
    return To(std::int32_t(value));
}

// Copies row by row, because the SDK's row and PowerSyntEntry are separate types and a span owns
// nothing. The order is kept, so entry n of the result is row n of the span.
std::vector<Vi4817SynthesisWrapper::PowerSyntEntry>
copiedPowerRows(std::span<const sdk::vi4817::PowerSynt> rows)
{
    std::vector<Vi4817SynthesisWrapper::PowerSyntEntry> out;
    out.reserve(rows.size());
    for (const sdk::vi4817::PowerSynt& row : rows)
        out.push_back({row.frequency, row.power});
    return out;
}

} // namespace

SdkVi4817SynthesisControl::SdkVi4817SynthesisControl(ReacquiringControl<Vi4817SynthesisSdk> control)
    : m_control(std::move(control))
{}

SdkVi4817SynthesisControl::SdkVi4817SynthesisControl(const SdkVi4817SynthesisControl& other)
    : m_control(other.m_control)
{}

// The handle is copied, not moved, so the source wrapper keeps its own.
SdkVi4817SynthesisControl::SdkVi4817SynthesisControl(SdkVi4817SynthesisControl&& other)
    : m_control(other.m_control)
{}

SdkVi4817SynthesisControl::~SdkVi4817SynthesisControl() = default;

unsigned char SdkVi4817SynthesisControl::loPower() const
{
    // The cast gives the default the method's own return type. A caller cannot tell this 0 from a
    // control that reports code 0.
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vi4817SynthesisSdk& c) { return c.loPower(); });
}

unsigned char SdkVi4817SynthesisControl::rfPower() const
{
    return queryControl(m_control, static_cast<unsigned char>(0),
                        [](const Vi4817SynthesisSdk& c) { return c.rfPower(); });
}

void SdkVi4817SynthesisControl::setLoPower(unsigned char code)
{
    applyToControl(m_control, [code](Vi4817SynthesisSdk& c) { c.setLoPower(code); });
}

void SdkVi4817SynthesisControl::setRfPower(unsigned char code)
{
    applyToControl(m_control, [code](Vi4817SynthesisSdk& c) { c.setRfPower(code); });
}

SdkVi4817SynthesisControl::RfPowerMode SdkVi4817SynthesisControl::rfPowerMode() const
{
    return queryControl(m_control, RfPowerMode(0), [](const Vi4817SynthesisSdk& c) {
        return sameEnumerator<RfPowerMode>(c.rfPowerMode());
    });
}

void SdkVi4817SynthesisControl::setRfPowerMode(RfPowerMode mode)
{
    applyToControl(m_control, [mode](Vi4817SynthesisSdk& c) {
        c.setRfPowerMode(sameEnumerator<sdk::vi4817::RfPowerMode>(mode));
    });
}

// The result is a detached copy, so editing it changes nothing in the control; changes go through
// setRfPowerRangeFrequency() and setRfPowerRangePower().
std::vector<SdkVi4817SynthesisControl::PowerSyntEntry> SdkVi4817SynthesisControl::rfPowerRangeTable() const
{
    return queryControl(m_control, std::vector<PowerSyntEntry>{},
                        [](const Vi4817SynthesisSdk& c) { return copiedPowerRows(c.rfPowerRangeTable()); });
}

std::vector<SdkVi4817SynthesisControl::PowerSyntEntry>
SdkVi4817SynthesisControl::rfPowerDefaultRangeTable() const
{
    return queryControl(m_control, std::vector<PowerSyntEntry>{}, [](const Vi4817SynthesisSdk& c) {
        return copiedPowerRows(c.rfPowerDefaultRangeTable());
    });
}

// Frequency and power are set by two separate calls, and nothing here joins them into one step.
// The index is passed on unchecked, and the frequencies are not checked for order.
void SdkVi4817SynthesisControl::setRfPowerRangeFrequency(int index, double frequency)
{
    applyToControl(m_control, [index, frequency](Vi4817SynthesisSdk& c) {
        c.setRfPowerRangeFrequency(index, frequency);
    });
}

void SdkVi4817SynthesisControl::setRfPowerRangePower(int index, unsigned char code)
{
    applyToControl(m_control, [index, code](Vi4817SynthesisSdk& c) { c.setRfPowerRangePower(index, code); });
}

SdkVi4817SynthesisControl::IfMode SdkVi4817SynthesisControl::ifMode() const
{
    return queryControl(m_control, IfMode(0),
                        [](const Vi4817SynthesisSdk& c) { return sameEnumerator<IfMode>(c.ifMode()); });
}

void SdkVi4817SynthesisControl::setIfMode(IfMode mode)
{
    applyToControl(m_control,
                   [mode](Vi4817SynthesisSdk& c) { c.setIfMode(sameEnumerator<sdk::vi4817::IfMode>(mode)); });
}

// Makes no call to setIfMode(), and does not compare the index with the size of supportedIfs().
void SdkVi4817SynthesisControl::setSelectedIf(int index)
{
    applyToControl(m_control, [index](Vi4817SynthesisSdk& c) { c.setSelectedIf(index); });
}

int SdkVi4817SynthesisControl::selectedIf() const
{
    return queryControl(m_control, 0, [](const Vi4817SynthesisSdk& c) { return c.selectedIf(); });
}

std::vector<double> SdkVi4817SynthesisControl::supportedIfs() const
{
    return queryControl(m_control, std::vector<double>{}, [](const Vi4817SynthesisSdk& c) {
        const std::span<const double> ifs = c.supportedIfs();
        // Copied before the callback ends, so the caller never holds a view into storage owned
        // elsewhere.
        return std::vector<double>(ifs.begin(), ifs.end());
    });
}

void SdkVi4817SynthesisControl::setCapacitanceMode(Capacitor capacitor, CapacitorMode mode)
{
    applyToControl(m_control, [capacitor, mode](Vi4817SynthesisSdk& c) {
        c.setCapacitanceMode(sameEnumerator<sdk::vi4817::Capacitor>(capacitor),
                             sameEnumerator<sdk::vi4817::CapacitorMode>(mode));
    });
}

void SdkVi4817SynthesisControl::setCapacitanceRange(Capacitor capacitor,
                                                    const dud::utils::Range<double>& range)
{
    // range is captured by reference, so the callback has to run before this method returns;
    // capacitor is a small value and is copied.
    applyToControl(m_control, [capacitor, &range](Vi4817SynthesisSdk& c) {
        // Rebuilt field by field, since the two Range templates are separate types. A min above
        // max is not caught here.
        const sdk::Range<double> sdkRange{range.min, range.max};
        c.setCapacitanceRange(sameEnumerator<sdk::vi4817::Capacitor>(capacitor), sdkRange);
    });
}

SdkVi4817SynthesisControl::CapacitorMode SdkVi4817SynthesisControl::capacitanceMode(Capacitor capacitor) const
{
    // The argument is converted towards the SDK and the answer back again, so this one call uses
    // the helper in both directions.
    return queryControl(m_control, CapacitorMode(0), [capacitor](const Vi4817SynthesisSdk& c) {
        return sameEnumerator<CapacitorMode>(
            c.capacitanceMode(sameEnumerator<sdk::vi4817::Capacitor>(capacitor)));
    });
}

std::optional<dud::utils::Range<double>>
SdkVi4817SynthesisControl::capacitanceRange(Capacitor capacitor) const
{
    // An empty optional is the default and also the answer when the SDK gives no range, so a
    // caller cannot tell the two apart. The lambda names its return type because std::nullopt and
    // a Range would otherwise deduce to different types.
    return queryControl(m_control, std::optional<dud::utils::Range<double>>{},
                        [capacitor](const Vi4817SynthesisSdk& c) -> std::optional<dud::utils::Range<double>> {
                            const auto range =
                                c.capacitanceRange(sameEnumerator<sdk::vi4817::Capacitor>(capacitor));
                            if (!range)
                                return std::nullopt;
                            return dud::utils::Range<double>{range->min, range->max};
                        });
}

void SdkVi4817SynthesisControl::setRfFilterMode(FilterMode mode)
{
    applyToControl(m_control, [mode](Vi4817SynthesisSdk& c) {
        c.setRfFilterMode(sameEnumerator<sdk::vi4817::FilterMode>(mode));
    });
}

void SdkVi4817SynthesisControl::setRfFilterFrom(RfFilter filter, double frequency)
{
    applyToControl(m_control, [filter, frequency](Vi4817SynthesisSdk& c) {
        c.setRfFilterFrom(sameEnumerator<sdk::vi4817::RfFilter>(filter), frequency);
    });
}

// Sends the filter alone and leaves the mode as it is; setRfFilterMode() is a separate call.
void SdkVi4817SynthesisControl::setSelectedRfFilter(RfFilter filter)
{
    applyToControl(m_control, [filter](Vi4817SynthesisSdk& c) {
        c.setSelectedRfFilter(sameEnumerator<sdk::vi4817::RfFilter>(filter));
    });
}

SdkVi4817SynthesisControl::FilterMode SdkVi4817SynthesisControl::rfFilterMode() const
{
    return queryControl(m_control, FilterMode(0), [](const Vi4817SynthesisSdk& c) {
        return sameEnumerator<FilterMode>(c.rfFilterMode());
    });
}

std::optional<SdkVi4817SynthesisControl::RfFilter> SdkVi4817SynthesisControl::selectedRfFilter() const
{
    return queryControl(m_control, std::optional<RfFilter>{},
                        [](const Vi4817SynthesisSdk& c) -> std::optional<RfFilter> {
                            const auto filter = c.selectedRfFilter();
                            // Checked first because *filter may be read only when a filter is
                            // present.
                            if (!filter)
                                return std::nullopt;
                            return sameEnumerator<RfFilter>(*filter);
                        });
}

std::optional<double> SdkVi4817SynthesisControl::rfFilterFrom(RfFilter filter) const
{
    // The SDK's answer is returned as it comes, without the unwrapping in selectedRfFilter(),
    // since only the argument is an enumeration that needs converting.
    return queryControl(m_control, std::optional<double>{}, [filter](const Vi4817SynthesisSdk& c) {
        return c.rfFilterFrom(sameEnumerator<sdk::vi4817::RfFilter>(filter));
    });
}

void SdkVi4817SynthesisControl::setDdsSwitchFreq(double frequency)
{
    applyToControl(m_control, [frequency](Vi4817SynthesisSdk& c) { c.setDdsSwitchFreq(frequency); });
}

double SdkVi4817SynthesisControl::ddsSwitchFreq() const
{
    return queryControl(m_control, 0.0, [](const Vi4817SynthesisSdk& c) { return c.ddsSwitchFreq(); });
}

SdkVi4817SynthesisControl::DelayMode SdkVi4817SynthesisControl::delayMode() const
{
    return queryControl(m_control, DelayMode(0),
                        [](const Vi4817SynthesisSdk& c) { return sameEnumerator<DelayMode>(c.delayMode()); });
}

// Sends the mode alone; the delay itself is set through setMeasureDelay().
void SdkVi4817SynthesisControl::setDelayMode(DelayMode mode)
{
    applyToControl(m_control, [mode](Vi4817SynthesisSdk& c) {
        c.setDelayMode(sameEnumerator<sdk::vi4817::DelayMode>(mode));
    });
}

double SdkVi4817SynthesisControl::measureDelay() const
{
    // count() drops the unit and no duration_cast is made, so the number is in seconds only as
    // long as the SDK's duration ticks in seconds, the unit setMeasureDelay() takes.
    return queryControl(m_control, 0.0, [](const Vi4817SynthesisSdk& c) { return c.measureDelay().count(); });
}

void SdkVi4817SynthesisControl::setMeasureDelay(double seconds)
{
    applyToControl(m_control, [seconds](Vi4817SynthesisSdk& c) {
        // Gives the plain number its unit: 0.002 becomes a duration of 2 milliseconds. Fractions
        // survive because the tick count is a double.
        c.setMeasureDelay(std::chrono::duration<double>(seconds));
    });
}

} // namespace dud::devices::service
