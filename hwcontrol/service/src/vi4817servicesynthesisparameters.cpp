/*
 * Answers the synthesis questions for service work, taking each value either from an override set
 * here or from m_defaults. Modes and optional overrides decide which source applies at the moment
 * of the call, so nothing has to be recomputed after a change. Setters silently ignore values
 * outside their limits, store the rest and notify the observers, who then read the getters again.
 * A value set while its mode is inactive is kept, and notified, but takes effect only once the
 * mode is chosen.
 */
#include <sdk/devicespec.h>
#include <sdk/utils/numeric.h>
#include <sdk/vi4817servicesynthesisparameters.h>

#include <algorithm>
#include <cmath>

namespace sdk::service {

using namespace vi4817;

void Vi4817ServiceSynthesisParameters::ServiceParametersWatcher::addObserver(IObserver* observer)
{
    if (std::ranges::find(m_observers, observer) == m_observers.end())
        m_observers.push_back(observer);
}

void Vi4817ServiceSynthesisParameters::ServiceParametersWatcher::removeObserver(IObserver* observer)
{
    std::erase(m_observers, observer);
}

// Copies the default edges, so that manual filter mode starts from them. value() throws if the
// defaults have no edge for one of the filters 0 to 3.
Vi4817ServiceSynthesisParameters::Vi4817ServiceSynthesisParameters(const DeviceSpec* spec)
    : m_watcher(std::make_shared<ServiceParametersWatcher>()), m_spec(spec)
{
    for (int filter = 0; filter < 4; ++filter)
        m_rfFilterEdges[static_cast<std::size_t>(filter)] = m_defaults.rfFilterFrom(filter).value();
}

Vi4817ServiceSynthesisParameters::~Vi4817ServiceSynthesisParameters() = default;

double Vi4817ServiceSynthesisParameters::minFrequency() const
{
    return m_spec ? m_spec->minFrequency : 0.0;
}

double Vi4817ServiceSynthesisParameters::maxFrequency() const
{
    return m_spec ? m_spec->maxFrequency : 0.0;
}

std::uint8_t Vi4817ServiceSynthesisParameters::loPower() const
{
    return m_loPowerOverride ? *m_loPowerOverride : m_defaults.loPower();
}

std::uint8_t Vi4817ServiceSynthesisParameters::rfPower(double frequency) const
{
    switch (m_rfPowerMode) {
    case RfPowerMode::Fixed:
        return m_fixedRfPower;
    case RfPowerMode::Table:
        // Takes the first row that is not above the frequency, which is the closest one only
        // because the rows run from high to low. With rows at 6, 3 and 1 GHz, 4 GHz uses the 3 GHz
        // row, and 0.5 GHz matches none and falls back to the default.
        for (const PowerSynt& band : m_rfPowerTable)
            if (band.frequency <= frequency)
                return band.power;
        return m_defaults.rfPower(frequency);
    default:
        return m_defaults.rfPower(frequency);
    }
}

double Vi4817ServiceSynthesisParameters::sourceFrequency(double frequency) const
{
    return m_loLeakageMode ? 0.0 : frequency;
}

// Leakage mode wins over a manually selected IF, and that wins over the default.
double Vi4817ServiceSynthesisParameters::ifFrequency(double frequency) const
{
    if (m_loLeakageMode)
        return kLoLeakageIf;
    if (m_ifMode == IfMode::Manual)
        return kServiceIfs[static_cast<std::size_t>(m_selectedIf)];
    return m_defaults.ifFrequency(frequency);
}

std::uint8_t Vi4817ServiceSynthesisParameters::referenceIndexFor(double frequency, double ifFrequency) const
{
    return m_loLeakageMode ? kLoLeakageReferenceIndex : m_defaults.referenceIndexFor(frequency, ifFrequency);
}

CapacitorMode Vi4817ServiceSynthesisParameters::capacitanceMode(Capacitor capacitor) const
{
    return capacitor == Capacitor::First ? m_firstCapacitorMode : m_secondCapacitorMode;
}

// Off and a manual mode without a range both give nullopt, while On spans the model's whole
// frequency range. Only the remaining mode asks the defaults.
std::optional<std::pair<double, double>> Vi4817ServiceSynthesisParameters::capacitanceRange(int capacitor) const
{
    const bool first = capacitor == int(Capacitor::First);
    switch (first ? m_firstCapacitorMode : m_secondCapacitorMode) {
    case CapacitorMode::Manual: {
        const auto& range = first ? m_firstCapacitorRange : m_secondCapacitorRange;
        if (!range)
            return std::nullopt;
        return std::pair(range->min, range->max);
    }
    case CapacitorMode::On:
        return std::pair(minFrequency(), maxFrequency());
    case CapacitorMode::Off:
        return std::nullopt;
    default:
        return m_defaults.capacitanceRange(capacitor);
    }
}

std::optional<double> Vi4817ServiceSynthesisParameters::rfFilterFrom(int filter) const
{
    switch (m_rfFilterMode) {
    // The chosen filter starts at the minimum frequency and the others have no start. Until a
    // filter has been chosen, this holds for none of them.
    case FilterMode::Selected:
        if (m_selectedRfFilter && int(*m_selectedRfFilter) == filter)
            return minFrequency();
        return std::nullopt;
    case FilterMode::Manual:
        if (filter < 0 || filter >= int(m_rfFilterEdges.size()))
            return std::nullopt;
        return m_rfFilterEdges[static_cast<std::size_t>(filter)];
    default:
        return m_defaults.rfFilterFrom(filter);
    }
}

double Vi4817ServiceSynthesisParameters::ddsSwitchFreq() const
{
    return m_ddsSwitchFreqOverride ? *m_ddsSwitchFreqOverride : m_defaults.ddsSwitchFreq();
}

double Vi4817ServiceSynthesisParameters::measureDelay() const
{
    return m_delayMode == DelayMode::Manual ? m_measureDelay.count() : m_defaults.measureDelay();
}

void Vi4817ServiceSynthesisParameters::notifyChanged()
{
    // A copy: an observer may not change the list, but a copy keeps the walk safe if one does.
    const std::vector<IWatcher::IObserver*> observers = m_watcher->observers();
    for (IWatcher::IObserver* observer : observers)
        if (observer)
            observer->parametersChanged();
}

namespace {

// Stores the value and reports whether it changed.
template <typename T> bool storeServiceValue(T& field, const T& value)
{
    // NaN never equals itself, so it would count as a change on each call.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void Vi4817ServiceSynthesisParameters::setLoPower(unsigned char code)
{
    if (!utils::inRange(int(code), 0, 63))
        return;
    if (m_loPowerOverride && *m_loPowerOverride == code)
        return;
    // Setting the default value clears the override instead of storing it, so loPower follows
    // m_defaults again.
    if (code == m_defaults.loPower())
        m_loPowerOverride.reset();
    else
        m_loPowerOverride = code;
    notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setRfPower(unsigned char code)
{
    if (utils::inRange(int(code), 0, 63) && storeServiceValue(m_fixedRfPower, code))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setRfPowerMode(RfPowerMode mode)
{
    if (storeServiceValue(m_rfPowerMode, mode))
        notifyChanged();
}

// Keeps the rows strictly descending, as rfPower needs. With rows at 6, 3 and 1 GHz, row 1 accepts
// only values between 1 and 6 GHz, both excluded. To raise it above 6 GHz, row 0 has to be moved
// first.
void Vi4817ServiceSynthesisParameters::setRfPowerRangeFrequency(int index, double frequency)
{
    const int rows = int(m_rfPowerTable.size());
    if (index < 0 || index >= rows)
        return;
    if (index > 0 && !(frequency < m_rfPowerTable[static_cast<std::size_t>(index - 1)].frequency))
        return;
    if (index + 1 < rows && !(frequency > m_rfPowerTable[static_cast<std::size_t>(index + 1)].frequency))
        return;
    // With a neighbouring row, the negated comparisons above already reject NaN; this test catches
    // it in a table of one row.
    if (std::isnan(frequency))
        return;
    if (storeServiceValue(m_rfPowerTable[static_cast<std::size_t>(index)].frequency, frequency))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setRfPowerRangePower(int index, unsigned char code)
{
    if (index < 0 || index >= int(m_rfPowerTable.size()) || !utils::inRange(int(code), 0, 63))
        return;
    if (storeServiceValue(m_rfPowerTable[static_cast<std::size_t>(index)].power, code))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setIfMode(IfMode mode)
{
    if (storeServiceValue(m_ifMode, mode))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setSelectedIf(int index)
{
    // ifFrequency indexes kServiceIfs with the stored value unchecked, so the bounds are enforced
    // here.
    if (index < 0 || index >= int(kServiceIfs.size()))
        return;
    if (storeServiceValue(m_selectedIf, index))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setLoLeakageMode(bool on)
{
    if (storeServiceValue(m_loLeakageMode, on))
        notifyChanged();
}

// A null pointer means an unknown capacitor, while an empty optional means that no manual range
// has been set yet.
std::optional<Range<double>>* Vi4817ServiceSynthesisParameters::manualRange(Capacitor capacitor)
{
    if (capacitor == Capacitor::First)
        return &m_firstCapacitorRange;
    if (capacitor == Capacitor::Second)
        return &m_secondCapacitorRange;
    return nullptr;
}

void Vi4817ServiceSynthesisParameters::setCapacitanceMode(Capacitor capacitor, CapacitorMode mode)
{
    std::optional<Range<double>>* range = manualRange(capacitor);
    if (!range)
        return;
    CapacitorMode& stored = capacitor == Capacitor::First ? m_firstCapacitorMode : m_secondCapacitorMode;
    // Manual mode needs a range, so the first switch to it copies the default one. If the defaults
    // have none, the call returns and the old mode stays. A range set earlier through
    // setCapacitanceRange is kept as it is.
    if (mode == CapacitorMode::Manual && !*range) {
        // The range is checked before the mode is stored.
        const auto seed = m_defaults.capacitanceRange(int(capacitor));
        if (!seed)
            return;
        *range = Range<double>{seed->first, seed->second};
    }
    if (storeServiceValue(stored, mode))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setCapacitanceRange(Capacitor capacitor, const Range<double>& range)
{
    std::optional<Range<double>>* stored = manualRange(capacitor);
    if (!stored || (*stored && **stored == range))
        return;
    *stored = range;
    notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setRfFilterMode(FilterMode mode)
{
    if (storeServiceValue(m_rfFilterMode, mode))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setRfFilterFrom(RfFilter filter, double frequency)
{
    const int i = int(filter);
    if (i < 0 || i >= int(m_rfFilterEdges.size()))
        return;
    if (storeServiceValue(m_rfFilterEdges[static_cast<std::size_t>(i)], frequency))
        notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setSelectedRfFilter(RfFilter filter)
{
    if (m_selectedRfFilter && *m_selectedRfFilter == filter)
        return;
    m_selectedRfFilter = filter;
    notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setDdsSwitchFreq(double frequency)
{
    if (!isWithin(frequency, minFrequency(), maxFrequency()))
        return;
    if (m_ddsSwitchFreqOverride && *m_ddsSwitchFreqOverride == frequency)
        return;
    if (frequency == m_defaults.ddsSwitchFreq())
        m_ddsSwitchFreqOverride.reset();
    else
        m_ddsSwitchFreqOverride = frequency;
    // Read after the override is updated, so it is the value now in effect. Observers get this
    // specific call first and the general parametersChanged afterwards, both for the same change.
    const double inEffect = ddsSwitchFreq();
    const std::vector<IWatcher::IObserver*> observers = m_watcher->observers();
    for (IWatcher::IObserver* observer : observers)
        if (observer)
            observer->ddsSwitchFreqChanged(inEffect);
    notifyChanged();
}

void Vi4817ServiceSynthesisParameters::setDelayMode(DelayMode mode)
{
    if (storeServiceValue(m_delayMode, mode))
        notifyChanged();
}

// The delay is in seconds, and measureDelay uses it only in manual mode.
void Vi4817ServiceSynthesisParameters::setMeasureDelay(std::chrono::duration<double> delay)
{
    if (!isWithin(delay.count(), 0.0, kMaxMeasureDelay))
        return;
    if (storeServiceValue(m_measureDelay, delay))
        notifyChanged();
}

} // namespace sdk::service
