/*
 * Gives access to the Vi4817 synthesis parameters through the device executor. Parameter getters
 * run onDevice() and readServiceSet(), while setters run change(), which applies one modification
 * and then sends a settings notification if m_changed is set. The object observes the parameters
 * through their watcher from construction to destruction. The parameter pointer may be null: reads
 * then give value-initialized results and writes do nothing. The default power table and the
 * supported IFs come from static functions and bypass the executor.
 */
#include <sdk/executesync.h>
#include <sdk/servicenotify.h>
#include <sdk/vi4817synthesiscontrol.h>

namespace sdk::service {

using namespace vi4817;

// The parameter set is held by plain pointer and may be null; no watcher is registered then, and
// the object can still be used.
Vi4817SynthesisControlImpl::Vi4817SynthesisControlImpl(asio::any_io_executor executor,
                                                       Vi4817ServiceSynthesisParameters* parameters,
                                                       const StopMeasureHandle* notifier)
    : m_parameters(parameters), m_executor(std::move(executor)), m_notifier(notifier)
{
    if (m_parameters)
        m_watcher = m_parameters->watcher();
    // Only a weak reference to the watcher is kept, so observing does not extend its life.
    if (const auto watcher = m_watcher.lock())
        watcher->addObserver(this);
}

Vi4817SynthesisControlImpl::~Vi4817SynthesisControlImpl()
{
    // The watcher may have gone since construction, so it is locked again; while it lives, this
    // pointer has to be taken out before the object disappears.
    if (const auto watcher = m_watcher.lock())
        watcher->removeObserver(this);
}

template <typename Work> auto Vi4817SynthesisControlImpl::onDevice(Work&& work) const
{
    // weak_from_this() refers to the object only while a shared_ptr owns it, so the control has to
    // be created as a shared object.
    return executeSync(m_executor, weak_from_this(), std::forward<Work>(work));
}

// Common path of the setters: the null check, the modification and the notification run as one
// piece of work on the device.
template <typename Change> void Vi4817SynthesisControlImpl::change(Change&& change)
{
    // The callable is stored in a lambda that is not mutable, so it is const here and a change
    // must be callable as const.
    onDevice([this, change = std::forward<Change>(change)] {
        if (!m_parameters)
            return;
        change(*m_parameters);
        // Nothing in this function sets m_changed, so a modification that leaves it false sends no
        // notification. Clearing it afterwards keeps the next setter from notifying for an old
        // change.
        if (m_changed) {
            notifySettingsChanged(*this);
            m_changed = false;
        }
    });
}

namespace {

template <typename Value, typename Read> Value readServiceSet(const Vi4817ServiceSynthesisParameters* set, Read read)
{
    // Value{} is 0 for numbers, false for bool, the enumerator of value 0 for modes, and empty for
    // spans and optionals. A caller cannot tell such a result from a real value that happens to be
    // equal.
    return set ? read(*set) : Value{};
}

} // namespace

// Defines one const getter per use. The signature holds the name with its arguments, and the
// expression reads from p and may use those arguments, because both lambdas capture by reference.
// For loPower() the result is p.loPower(), or 0 without a parameter set.
#define DUD_VI4817_SYNTHESIS_GETTER(Type, signature, expression)                                               \
    Type Vi4817SynthesisControlImpl::signature const                                                         \
    {                                                                                                        \
        return onDevice([&] {                                                                                \
            return readServiceSet<Type>(m_parameters,                                                        \
                                        [&](const Vi4817ServiceSynthesisParameters& p) -> Type { return expression; }); \
        });                                                                                                  \
    }

DUD_VI4817_SYNTHESIS_GETTER(unsigned char, loPower(), p.loPower())
DUD_VI4817_SYNTHESIS_GETTER(unsigned char, rfPower(), p.fixedRfPower())
DUD_VI4817_SYNTHESIS_GETTER(RfPowerMode, rfPowerMode(), p.rfPowerMode())
DUD_VI4817_SYNTHESIS_GETTER(std::span<const PowerSynt>, rfPowerRangeTable(), p.rfPowerRangeTable())
DUD_VI4817_SYNTHESIS_GETTER(IfMode, ifMode(), p.ifMode())
DUD_VI4817_SYNTHESIS_GETTER(int, selectedIf(), p.selectedIf())
DUD_VI4817_SYNTHESIS_GETTER(bool, loLeakageMode(), p.loLeakageMode())
DUD_VI4817_SYNTHESIS_GETTER(CapacitorMode, capacitanceMode(Capacitor capacitor), p.capacitanceMode(capacitor))
DUD_VI4817_SYNTHESIS_GETTER(FilterMode, rfFilterMode(), p.rfFilterMode())
DUD_VI4817_SYNTHESIS_GETTER(std::optional<RfFilter>, selectedRfFilter(), p.selectedRfFilter())
DUD_VI4817_SYNTHESIS_GETTER(std::optional<double>, rfFilterFrom(RfFilter filter), p.rfFilterFrom(int(filter)))
DUD_VI4817_SYNTHESIS_GETTER(double, ddsSwitchFreq(), p.ddsSwitchFreq())
DUD_VI4817_SYNTHESIS_GETTER(DelayMode, delayMode(), p.delayMode())
DUD_VI4817_SYNTHESIS_GETTER(std::chrono::duration<double>, measureDelay(),
                            std::chrono::duration<double>(p.measureDelay()))

#undef DUD_VI4817_SYNTHESIS_GETTER

std::span<const PowerSynt> Vi4817SynthesisControlImpl::rfPowerDefaultRangeTable() const
{
    // Needs no parameter set, so the table is available even when m_parameters is null.
    return Vi4817ServiceSynthesisParameters::rfPowerDefaultRangeTable();
}

std::span<const double> Vi4817SynthesisControlImpl::supportedIfs() const
{
    return Vi4817ServiceSynthesisParameters::supportedIfs();
}

// An empty result means either that there is no parameter set or that the set gives no range for
// this capacitor.
std::optional<Range<double>> Vi4817SynthesisControlImpl::capacitanceRange(Capacitor capacitor) const
{
    return onDevice([&]() -> std::optional<Range<double>> {
        if (!m_parameters)
            return std::nullopt;
        const auto range = m_parameters->capacitanceRange(int(capacitor));
        if (!range)
            return std::nullopt;
        // The pair is carried over in order: {1.0, 2.0} becomes Range<double>{1.0, 2.0}.
        return Range<double>{range->first, range->second};
    });
}

void Vi4817SynthesisControlImpl::setLoPower(unsigned char code)
{
    change([code](Vi4817ServiceSynthesisParameters& p) { p.setLoPower(code); });
}

// The code written here goes through setRfPower(), while the getter rfPower() reads
// fixedRfPower().
void Vi4817SynthesisControlImpl::setRfPower(unsigned char code)
{
    change([code](Vi4817ServiceSynthesisParameters& p) { p.setRfPower(code); });
}

void Vi4817SynthesisControlImpl::setRfPowerMode(RfPowerMode mode)
{
    change([mode](Vi4817ServiceSynthesisParameters& p) { p.setRfPowerMode(mode); });
}

void Vi4817SynthesisControlImpl::setRfPowerRangeFrequency(int index, double frequency)
{
    // The index is passed on as given; no range check happens on this side.
    change([index, frequency](Vi4817ServiceSynthesisParameters& p) { p.setRfPowerRangeFrequency(index, frequency); });
}

void Vi4817SynthesisControlImpl::setRfPowerRangePower(int index, unsigned char code)
{
    change([index, code](Vi4817ServiceSynthesisParameters& p) { p.setRfPowerRangePower(index, code); });
}

void Vi4817SynthesisControlImpl::setIfMode(IfMode mode)
{
    change([mode](Vi4817ServiceSynthesisParameters& p) { p.setIfMode(mode); });
}

void Vi4817SynthesisControlImpl::setSelectedIf(int index)
{
    change([index](Vi4817ServiceSynthesisParameters& p) { p.setSelectedIf(index); });
}

void Vi4817SynthesisControlImpl::setLoLeakageMode(bool on)
{
    change([on](Vi4817ServiceSynthesisParameters& p) { p.setLoLeakageMode(on); });
}

void Vi4817SynthesisControlImpl::setCapacitanceMode(Capacitor capacitor, CapacitorMode mode)
{
    change([capacitor, mode](Vi4817ServiceSynthesisParameters& p) { p.setCapacitanceMode(capacitor, mode); });
}

void Vi4817SynthesisControlImpl::setCapacitanceRange(Capacitor capacitor, const Range<double>& range)
{
    // The range is captured by value, so the work does not depend on the caller's reference.
    change([capacitor, range](Vi4817ServiceSynthesisParameters& p) { p.setCapacitanceRange(capacitor, range); });
}

void Vi4817SynthesisControlImpl::setRfFilterMode(FilterMode mode)
{
    change([mode](Vi4817ServiceSynthesisParameters& p) { p.setRfFilterMode(mode); });
}

void Vi4817SynthesisControlImpl::setRfFilterFrom(RfFilter filter, double frequency)
{
    change([filter, frequency](Vi4817ServiceSynthesisParameters& p) { p.setRfFilterFrom(filter, frequency); });
}

void Vi4817SynthesisControlImpl::setSelectedRfFilter(RfFilter filter)
{
    change([filter](Vi4817ServiceSynthesisParameters& p) { p.setSelectedRfFilter(filter); });
}

void Vi4817SynthesisControlImpl::setDdsSwitchFreq(double frequency)
{
    change([frequency](Vi4817ServiceSynthesisParameters& p) { p.setDdsSwitchFreq(frequency); });
}

void Vi4817SynthesisControlImpl::setDelayMode(DelayMode mode)
{
    change([mode](Vi4817ServiceSynthesisParameters& p) { p.setDelayMode(mode); });
}

void Vi4817SynthesisControlImpl::setMeasureDelay(std::chrono::duration<double> delay)
{
    change([delay](Vi4817ServiceSynthesisParameters& p) { p.setMeasureDelay(delay); });
}

} // namespace sdk::service
