/*
 * Simulates calibration modules with switchable port states and power sensors, and plugs both into
 * the simulated bench. SimAcmModule keeps states, partners and stored characterizations, and
 * computes what its ports present at a frequency. SimAccessories maps sensors and modules to
 * analyzer ports and hands the bench termination functions under an owner name, which the bench
 * calls per frequency and which are released under the same name. Sensor readings go the other
 * way, from the waves the bench holds to watts. Each class guards its state with its own mutex,
 * and SimAccessories lets go of its lock before it calls the bench or a listener.
 */
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>

#include <dud/devices/deviceinfo.h>
#include <dud/utils/leapseconds.h>

#include <sdk/accessoryspecs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace dud::devices::sim {
namespace {


std::vector<acm::Segment> factorySegments()
{
    // 1 GHz appears twice, as the end of the first segment and the start of the second, for 1002
    // points in total.
    return {{100e3, 1e9, 201}, {1e9, 9e9, 801}};
}

std::vector<double> segmentFrequencies(const std::vector<acm::Segment>& segments)
{
    std::vector<double> f;
    for (const auto& s : segments) {
        for (std::uint32_t i = 0; i < s.points; ++i) {
            // Points are evenly spaced with both ends included: 1 to 9 GHz in 801 points gives
            // steps of 10 MHz. A single point takes the start, which also avoids a division by
            // zero.
            f.push_back(s.points == 1 ? s.start : s.start + (s.stop - s.start) * i / (s.points - 1));
        }
    }
    return f;
}

} // namespace

// --- SimAcmModule --------------------------------------------------------------------------------

SimAcmModule::SimAcmModule(std::string model, unsigned portCount, int serial)
    : m_model(std::move(model)), m_portCount(portCount), m_serial(serial),
      m_states(portCount, acm::PortState::None), m_partners(portCount, -1)
{
    // For a model without specs the limits keep their initial values.
    if (const sdk::AcmCommonSpecs* specs = sdk::findAcmSpecs(sdk::Model(m_model.c_str()), 0)) {
        m_maxPoints = specs->maxPointsCount;
        m_maxSegments = specs->maxSegmentsCount;
    }
    // Built once from the nominal functions. Ageing and drift change only what the ports present,
    // so the stored factory data then departs from the hardware's behaviour.
    m_factory = factoryCharacterization();
}

// The termination functions on the bench ask the module on each call, so the flag acts without
// driving the bench again. The same holds for drift and temperature.
void SimAcmModule::setAged(bool aged)
{
    const std::lock_guard lock(m_mutex);
    m_aged = aged;
}
bool SimAcmModule::aged() const
{
    const std::lock_guard lock(m_mutex);
    return m_aged;
}
void SimAcmModule::setDrift(bool drift)
{
    const std::lock_guard lock(m_mutex);
    m_drift = drift;
}
bool SimAcmModule::drift() const
{
    const std::lock_guard lock(m_mutex);
    return m_drift;
}
// Kept for whoever asks; the presented reflections and two-ports do not depend on it.
void SimAcmModule::setThermocompensationFailure(bool failure)
{
    const std::lock_guard lock(m_mutex);
    m_thermoFailure = failure;
}
bool SimAcmModule::thermocompensationFailure() const
{
    const std::lock_guard lock(m_mutex);
    return m_thermoFailure;
}
double SimAcmModule::temperature() const
{
    const std::lock_guard lock(m_mutex);
    return m_temperature;
}
// Acts on the reflections only while drift is on, and then by the distance from 25 degrees.
void SimAcmModule::setTemperature(double celsius)
{
    const std::lock_guard lock(m_mutex);
    m_temperature = celsius;
}

// The ideal model of each standard, shared by the factory data and the presented ports. The port
// number shifts delays or phases slightly, so that no two ports have identical standards.
Complex SimAcmModule::nominalReflection(unsigned port, acm::PortState state, double f)
{
    const double w = kTwoPi * f;
    const double g = std::abs(f) / 1e9;
    const double p = static_cast<double>(port);
    const double loss = 1.0 - 0.002 * std::sqrt(g);
    switch (state) {
    case acm::PortState::Short:
        // The factor 2 is the way there and back: the short of port 0 lies 12 ps away, so its
        // phase turns by 24 ps worth.
        return -loss * std::exp(-kJ * w * 2.0 * (12.0 + p) * 1e-12);
    case acm::PortState::OpenFirst:
    case acm::PortState::OpenSecond: {
        // The opens differ by 30 ps one way, or 60 ps in reflection, which sets them 180 degrees
        // apart near 8.3 GHz.
        const double offset = state == acm::PortState::OpenFirst ? 15.0 : 45.0;
        // The arctangent is the phase of a 40 fF end capacitance in 50 ohms: at 9 GHz w C Z =
        // 0.113, which turns the reflection by about 13 degrees.
        return loss * std::exp(-kJ * w * 2.0 * (offset + p) * 1e-12) *
               std::exp(-kJ * 2.0 * std::atan(w * 40e-15 * 50.0));
    }
    case acm::PortState::LoadSecond:
        return 0.02 * std::exp(kJ * (0.5 + p - w * 80e-12));
    default: // Load 1, also the idle termination
        // The magnitude rises from 0.01 at 0 Hz to 0.02 at 9 GHz.
        return 0.01 * (1.0 + g / 9.0) * std::exp(kJ * (p - w * 50e-12));
    }
}

std::array<Complex, 4> SimAcmModule::nominalThru(unsigned first, unsigned second, double f)
{
    // The sum of the port numbers gives most pairs their own length: 170 ps for ports 0 and 1, 250
    // ps for 2 and 3. It is the same in either order.
    const double delay = (150.0 + 20.0 * (first + second)) * 1e-12;
    const auto s = lossyLine(f, 51.0, delay, 0.03);
    // The line is symmetric: the same data seen from either end.
    return s;
}

std::array<Complex, 4> SimAcmModule::nominalCheck(unsigned first, unsigned second, double f)
{
    const double w = kTwoPi * f;
    const Complex s11 = 0.05 * std::exp(-kJ * w * 30e-12);
    const Complex s22 = 0.04 * std::exp(kJ * (0.4 - w * 40e-12));
    const Complex s21 = 0.5 * std::exp(-kJ * w * 250e-12);
    // The network is not symmetric, so the reflections swap with the order of the ports: the lower
    // port sees 0.05 whichever way the pair is named.
    if (first < second) {
        return {s11, s21, s21, s22};
    }
    return {s22, s21, s21, s11};
}

// Starts from the nominal value and adds the module's present faults. The lock covers only the
// flags, since the nominal model is static and reads no members.
Complex SimAcmModule::presentedReflection(unsigned port, acm::PortState state, double f) const
{
    Complex gamma = nominalReflection(port, state, f);
    const std::lock_guard lock(m_mutex);
    if (m_aged) {
        // One percent less magnitude and a turn of 0.01 rad.
        gamma *= 0.99 * std::exp(kJ * 0.01);
    }
    if (m_drift) {
        // At 30 degrees the factor is 1 + 0.01j, a turn of about 0.01 rad with almost no change in
        // magnitude; at 25 degrees it is 1.
        gamma *= 1.0 + 0.002 * kJ * (m_temperature - 25.0);
    }
    return gamma;
}

std::array<Complex, 4> SimAcmModule::presentedTwoPort(acm::PortState state, unsigned first, unsigned second,
                                                      double f) const
{
    // States other than Check are taken as a thru, so callers pass one of the two.
    auto s = state == acm::PortState::Check ? nominalCheck(first, second, f) : nominalThru(first, second, f);
    const std::lock_guard lock(m_mutex);
    if (m_aged) {
        // Ageing touches the two transmission terms alone; the reflections stay nominal, and drift
        // has no part here.
        s[1] *= 0.995;
        s[2] *= 0.995;
    }
    return s;
}

std::vector<acm::PortPair> SimAcmModule::checkPairs() const
{
    std::vector<acm::PortPair> pairs;
    // Gives 0-1, 2-3 and so on; with an odd port count the last port belongs to no pair.
    for (unsigned p = 0; p + 1 < m_portCount; p += 2) {
        pairs.push_back({p, p + 1});
    }
    return pairs;
}

std::vector<acm::PortState> SimAcmModule::portStates() const
{
    const std::lock_guard lock(m_mutex);
    return m_states;
}

// Gives -1 for a port without a partner and for one the module does not have.
int SimAcmModule::partner(unsigned port) const
{
    const std::lock_guard lock(m_mutex);
    return port < m_partners.size() ? m_partners[port] : -1;
}

// Each refusal comes before the first change, so a failed call leaves the states as they were.
// Partners are kept mutual: when port 0 names port 1, port 1 names port 0. The bench learns of the
// new states through SimAccessories::refreshModule(), not from here.
std::expected<void, IAcmDevice::ErrorCode> SimAcmModule::setState(acm::PortState state,
                                                                  const std::vector<unsigned>& ports)
{
    using Error = IAcmDevice::ErrorCode;
    for (const unsigned port : ports) {
        if (port >= m_portCount) {
            return std::unexpected(Error::InvalidPort);
        }
    }
    const auto value = static_cast<std::uint32_t>(state);
    // None is the highest value accepted; this guards against a number cast to the enum from
    // outside its range.
    if (value > static_cast<std::uint32_t>(acm::PortState::None)) {
        return std::unexpected(Error::UnsupportedState);
    }
    const std::lock_guard lock(m_mutex);
    // Breaks up an existing pair. The partner goes to None, while the port itself keeps its old
    // state for the caller to overwrite.
    const auto release = [&](unsigned port) {
        const int other = m_partners[port];
        if (other >= 0) {
            m_states[static_cast<unsigned>(other)] = acm::PortState::None;
            m_partners[static_cast<unsigned>(other)] = -1;
        }
        m_partners[port] = -1;
    };
    if (state == acm::PortState::Thru) {
        if (ports.size() != 2 || ports[0] == ports[1]) {
            return std::unexpected(Error::UnsupportedCombination);
        }
        // Both ports leave their earlier pairs first. With 0-1 joined, a thru of 1-2 sets port 0
        // to None instead of leaving it pointing at port 1.
        for (const unsigned port : ports) {
            release(port);
        }
        m_states[ports[0]] = m_states[ports[1]] = acm::PortState::Thru;
        m_partners[ports[0]] = static_cast<int>(ports[1]);
        m_partners[ports[1]] = static_cast<int>(ports[0]);
        return {};
    }
    if (state == acm::PortState::Check) {
        // Every check pair presents the check network (the listed ports, when any, must be a pair).
        std::vector<acm::PortPair> pairs;
        for (const auto& pair : checkPairs()) {
            pairs.push_back(pair);
        }
        if (!ports.empty()) {
            // Either order of the two ports is accepted, but they must form one of the fixed
            // pairs: 1-0 passes, 1-2 does not.
            const bool isPair = ports.size() == 2 && std::ranges::any_of(pairs, [&](const auto& pair) {
                                    return (pair.first == ports[0] && pair.second == ports[1]) ||
                                           (pair.first == ports[1] && pair.second == ports[0]);
                                });
            if (!isPair) {
                return std::unexpected(Error::UnsupportedCombination);
            }
            // Lower port first, as checkPairs() lists them.
            pairs = {{std::min(ports[0], ports[1]), std::max(ports[0], ports[1])}};
        }
        for (const auto& pair : pairs) {
            release(pair.first);
            release(pair.second);
            m_states[pair.first] = m_states[pair.second] = acm::PortState::Check;
            m_partners[pair.first] = static_cast<int>(pair.second);
            m_partners[pair.second] = static_cast<int>(pair.first);
        }
        return {};
    }
    // The one-port states, and None, apply to each listed port on its own. An empty list changes
    // nothing.
    for (const unsigned port : ports) {
        release(port);
        m_states[port] = state;
    }
    return {};
}

acm::Characterization SimAcmModule::factoryCharacterization() const
{
    acm::Characterization c;
    // 2026-01-05 08:00 UTC on the leap-second-counting scale.
    const auto unixSeconds = std::chrono::sys_seconds(
        std::chrono::sys_days(std::chrono::year(2026) / std::chrono::January / 5) + std::chrono::hours(8));
    // The clock value is in seconds, while the conversion takes milliseconds.
    c.header.time = utils::LeapSeconds::unixMsToUtcTicks(unixSeconds.time_since_epoch().count() * 1000);
    c.header.temperature = 25.0;
    c.header.analyzerName = "Factory analyzer";
    c.header.locationName = "Factory";
    c.header.operatorName = "Factory";
    for (unsigned p = 0; p < m_portCount; ++p) {
        c.header.connectors[p] = {acm::Connector::Type::Mm35, acm::Connector::Gender::Female, {}};
    }
    c.header.segments = factorySegments();
    const std::vector<double> f = segmentFrequencies(c.header.segments);
    for (unsigned p = 0; p < m_portCount; ++p) {
        for (const auto state : {acm::PortState::Short, acm::PortState::OpenFirst, acm::PortState::OpenSecond,
                                 acm::PortState::LoadFirst, acm::PortState::LoadSecond}) {
            acm::ReflectionStandard r{p, state, {}};
            r.data.reserve(f.size());
            for (const double x : f) {
                r.data.push_back(nominalReflection(p, state, x));
            }
            c.reflections.push_back(std::move(r));
        }
    }
    // Runs one two-port model over the frequency grid and appends to four traces, keyed so that
    // {b, a} receives S21. The traces grow together and end with one value per frequency.
    const auto fill = [&](unsigned a, unsigned b, auto model,
                          std::map<acm::PortDirection, std::vector<Complex>>& out) {
        for (const double x : f) {
            const auto s = model(a, b, x);
            out[{a, a}].push_back(s[0]);
            out[{b, a}].push_back(s[1]);
            out[{a, b}].push_back(s[2]);
            out[{b, b}].push_back(s[3]);
        }
    };
    for (unsigned a = 0; a < m_portCount; ++a) {
        // Thrus exist for each unordered pair once, a below b: six for a four-port module.
        for (unsigned b = a + 1; b < m_portCount; ++b) {
            acm::ThruStandard thru{a, b, {}};
            fill(a, b, &SimAcmModule::nominalThru, thru.data);
            c.thrus.push_back(std::move(thru));
        }
    }
    for (const auto& pair : checkPairs()) {
        // The check pairs share one map. They have no port in common, so their keys cannot
        // collide.
        fill(pair.first, pair.second, &SimAcmModule::nominalCheck, c.check);
    }
    return c;
}

// Returns a copy, so the caller can read it without the lock. An empty user slot and an unknown
// index both give nullopt.
std::optional<acm::Characterization> SimAcmModule::characterization(std::uint32_t index) const
{
    const std::lock_guard lock(m_mutex);
    if (index == IAcmDevice::kFactoryCharacterization) {
        return m_factory;
    }
    if (index < kUserSlots) {
        return m_slots[index];
    }
    return std::nullopt;
}

// Validates a characterization before it is stored; store() itself tests the slot number alone.
// The first failing test decides the error code.
std::expected<void, IAcmDevice::ErrorCode> SimAcmModule::check(std::uint32_t slot,
                                                               const acm::Characterization& c) const
{
    using Error = IAcmDevice::ErrorCode;
    if (slot >= kUserSlots) {
        return std::unexpected(Error::UnsupportedCombination); // the factory record is not writable
    }
    if (c.header.segments.empty() || c.header.segments.size() > m_maxSegments) {
        return std::unexpected(Error::UnsupportedCombination);
    }
    // 64 bits wide, so that the sum of 32-bit counts cannot wrap round and slip under the limit.
    std::uint64_t points = 0;
    for (const auto& s : c.header.segments) {
        // Start equal to stop is allowed. The finiteness tests are needed because comparisons with
        // NaN are false and would let it through.
        if (s.points == 0 || !std::isfinite(s.start) || !std::isfinite(s.stop) || s.start > s.stop ||
            s.start < 0.0) {
            return std::unexpected(Error::InvalidPointCount);
        }
        points += s.points;
    }
    if (points > m_maxPoints) {
        return std::unexpected(Error::InvalidPointCount);
    }
    // Each data block must hold exactly one value per frequency point of the segments.
    const auto fits = [&](const std::vector<Complex>& data) { return data.size() == points; };
    for (const auto& r : c.reflections) {
        if (r.port >= m_portCount) {
            return std::unexpected(Error::InvalidPort);
        }
        if (!isReflection(r.portState)) {
            return std::unexpected(Error::UnsupportedState);
        }
        if (!fits(r.data)) {
            return std::unexpected(Error::InvalidPointCount);
        }
    }
    for (const auto& t : c.thrus) {
        if (t.firstPort >= m_portCount || t.secondPort >= m_portCount || t.firstPort == t.secondPort) {
            return std::unexpected(Error::InvalidPort);
        }
        // A thru needs both reflections and both transmissions; a missing direction counts as a
        // wrong point count.
        for (const acm::PortDirection d :
             {acm::PortDirection{t.firstPort, t.firstPort}, acm::PortDirection{t.secondPort, t.firstPort},
              acm::PortDirection{t.firstPort, t.secondPort},
              acm::PortDirection{t.secondPort, t.secondPort}}) {
            const auto it = t.data.find(d);
            if (it == t.data.end() || !fits(it->second)) {
                return std::unexpected(Error::InvalidPointCount);
            }
        }
    }
    // Check data is optional, and directions may be absent; those present must name existing ports
    // and have full length.
    for (const auto& [direction, data] : c.check) {
        if (direction.receivePort >= m_portCount || direction.sourcePort >= m_portCount) {
            return std::unexpected(Error::InvalidPort);
        }
        if (!fits(data)) {
            return std::unexpected(Error::InvalidPointCount);
        }
    }
    for (const auto& [port, info] : c.header.connectors) {
        if (port >= m_portCount) {
            return std::unexpected(Error::InvalidPort);
        }
    }
    return {};
}

void SimAcmModule::store(std::uint32_t slot, acm::Characterization characterization)
{
    const std::lock_guard lock(m_mutex);
    // A slot outside the user range is ignored without notice.
    if (slot < kUserSlots) {
        m_slots[slot] = std::move(characterization);
    }
}

bool SimAcmModule::erase(std::uint32_t slot)
{
    const std::lock_guard lock(m_mutex);
    if (slot >= kUserSlots) {
        return false;
    }
    // Erasing an already empty slot also succeeds; false means that the slot number is out of
    // range.
    m_slots[slot].reset();
    return true;
}

std::string connectorTypeText(acm::Connector::Type type)
{
    switch (type) {
    case acm::Connector::Type::Apc7:
        return "7 mm";
    case acm::Connector::Type::TypeF:
        return "Type-F";
    case acm::Connector::Type::TypeN50:
        return "Type-N 50 \u03a9";
    case acm::Connector::Type::TypeN75:
        return "Type-N 75 \u03a9";
    case acm::Connector::Type::Mm24:
        return "2.4 mm";
    case acm::Connector::Type::Mm292:
        return "2.92 mm";
    case acm::Connector::Type::Mm35:
        return "3.5 mm";
    }
    // Reached only by a value outside the listed types, which gives an empty text.
    return {};
}

acm::CharacterizationData characterizationData(const acm::Characterization& characterization)
{
    const acm::CharacterizationHeader& header = characterization.header;
    acm::CharacterizationData data;
    data.dateTime = header.time;
    data.temperature = header.temperature;
    data.analyzer = header.analyzerName;
    data.location = header.locationName;
    data.operatorName = header.operatorName;
    for (const auto& [port, info] : header.connectors) {
        data.connectors.push_back({port, connectorTypeText(info.type), info.gender, info.adapter});
    }
    data.segments = header.segments;
    // The first segment seeds the range so that the loop can widen it; without segments both
    // limits keep their initial values.
    if (!header.segments.empty()) {
        data.minFrequency = header.segments.front().start;
        data.maxFrequency = header.segments.front().stop;
    }
    for (const auto& s : header.segments) {
        data.minFrequency = std::min(data.minFrequency, s.start);
        data.maxFrequency = std::max(data.maxFrequency, s.stop);
        data.points += s.points;
    }
    // The point count is the one of the stored data blocks, as the memory holds them.
    if (!characterization.reflections.empty()) {
        data.points = static_cast<std::uint32_t>(characterization.reflections.front().data.size());
    } else if (!characterization.thrus.empty() && !characterization.thrus.front().data.empty()) {
        data.points = static_cast<std::uint32_t>(characterization.thrus.front().data.begin()->second.size());
    } else if (!characterization.check.empty()) {
        data.points = static_cast<std::uint32_t>(characterization.check.begin()->second.size());
    }
    return data;
}

// --- SimAccessories ------------------------------------------------------------------------------

SimAccessories::SimAccessories(SimBench& bench) : m_bench(bench)
{
    // Fills in the starting setup without driving the bench; terminations appear there once
    // something is attached.
    m_sensorSetup = {SensorEntry{}, SensorEntry{}};
    m_moduleSetup = {ModuleEntry{"acm4815", {}, false, false}, ModuleEntry{"acm7362", {}, false, false}};
}

std::vector<SimAccessories::SensorEntry> SimAccessories::sensorSetup() const
{
    const std::lock_guard lock(m_mutex);
    return m_sensorSetup;
}

std::vector<SimAccessories::ModuleEntry> SimAccessories::moduleSetup() const
{
    const std::lock_guard lock(m_mutex);
    return m_moduleSetup;
}

// Swaps in the new lists under the lock, takes off what has gone, then attaches the rest. The lock
// must end before the attach and detach calls, which take the same mutex themselves.
void SimAccessories::setSetup(std::vector<SensorEntry> sensors, std::vector<ModuleEntry> modules)
{
    std::vector<SensorEntry> oldSensors;
    std::vector<ModuleEntry> oldModules;
    {
        const std::lock_guard lock(m_mutex);
        // The new lists are copied, not moved, because the loops below still read them.
        oldSensors = std::exchange(m_sensorSetup, sensors);
        oldModules = std::exchange(m_moduleSetup, modules);
    }
    // Sensors and modules the new setup no longer lists come off the bench: nothing on the page would
    // show or take them off, yet they would still drive their ports.
    for (std::size_t k = sensors.size(); k < oldSensors.size(); ++k) {
        detachSensor(sensorSerial(static_cast<int>(k)));
    }
    for (std::size_t k = 0; k < oldModules.size(); ++k) {
        // The serial follows from the position, so a changed model at the same position is a
        // different module, and the old one has to be detached under its old name.
        if (k >= modules.size() || modules[k].model != oldModules[k].model) {
            detachModule(oldModules[k].model, moduleSerial(static_cast<int>(k)));
        }
    }
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        const QString serial = sensorSerial(static_cast<int>(k));
        if (sensors[k].port >= 0) {
            attachSensor(serial, sensors[k].port, sensors[k].padLossDb);
        } else {
            detachSensor(serial);
        }
    }
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const int serial = moduleSerial(static_cast<int>(k));
        auto m = module(modules[k].model, serial);
        if (!m) {
            continue;
        }
        // Set before attaching, so the first sweep through the module already sees them.
        m->setAged(modules[k].aged);
        m->setDrift(modules[k].drift);
        if (!modules[k].mapping.empty()) {
            attachModule(modules[k].model, serial, modules[k].mapping);
        }
    }
}

// The serial comes from the position in the setup: entry 0 has 101, entry 1 has 102.
// moduleSerial() does the same from 1001.
QString SimAccessories::sensorSerial(int index)
{
    return prettySerialNumber(static_cast<unsigned>(101 + index));
}

int SimAccessories::moduleSerial(int index)
{
    return 1001 + index;
}

// The name under which terminations are driven and released on the bench. Both calls must use the
// same text, and the different first words keep sensors and modules apart.
std::string SimAccessories::sensorOwner(const QString& serial)
{
    return "sensor " + serial.toStdString();
}

std::string SimAccessories::moduleOwner(const std::string& model, int serial)
{
    return "module " + model + " " + std::to_string(serial);
}

Complex SimAccessories::sensorInputReflection(double padLossDb, double f) const
{
    if (m_bench.matchedPorts()) {
        return 0.0;
    }
    const Complex gamma = kSensorReflection * std::exp(-kJ * kTwoPi * f * 60e-12);
    // A matched pad passes the reflection twice.
    return gamma * std::pow(10.0, -padLossDb / 10.0);
}

// Refuses bad input before changing anything. Otherwise it updates the table under the lock and
// then tells the bench, first releasing displaced sensors and then driving the port.
bool SimAccessories::attachSensor(const QString& serial, int port, double padLossDb)
{
    // The negated comparison also refuses NaN, which would pass a plain test for less than zero.
    if (port < 0 || port >= 16 || !(padLossDb >= 0.0) || !std::isfinite(padLossDb)) {
        return false;
    }
    std::vector<QString> displaced;
    bool moved = false;
    {
        const std::lock_guard lock(m_mutex);
        // A port holds one sensor: one cabled there before is taken off.
        for (auto& [other, state] : m_sensors) {
            if (other != serial && state.port == port) {
                state.port = -1;
                displaced.push_back(other);
            }
        }
        auto& state = m_sensors[serial];
        moved = state.port != port;
        state.port = port;
        state.padLossDb = padLossDb;
    }
    for (const QString& other : displaced) {
        m_bench.release(sensorOwner(other));
    }
    // A sensor moved to another port leaves the old one as it was before the sensor came, and comes on top
    // of what the new port sees; a new pad at the same port keeps its place.
    if (moved) {
        m_bench.release(sensorOwner(serial));
    }
    // The function holds the pad loss by value, so a new pad needs another drive, and it holds
    // this object by pointer, so the object must outlive its terminations on the bench.
    PortTermination termination{PortTermination::Kind::Reflection, -1,
                                [this, padLossDb](double f) { return sensorInputReflection(padLossDb, f); },
                                {}};
    m_bench.drive(sensorOwner(serial), {{port, std::move(termination)}});
    return true;
}

void SimAccessories::detachSensor(const QString& serial)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_sensors.find(serial);
        if (it == m_sensors.end()) {
            return;
        }
        // The entry stays in the table with port -1, which keeps the pad loss and the state of its
        // noise generator for the next time it is plugged in.
        it->second.port = -1;
    }
    // The port sees again what it saw before the sensor came.
    m_bench.release(sensorOwner(serial));
}

// Gives -1 both for an unknown sensor and for one that is not plugged in.
int SimAccessories::sensorPort(const QString& serial) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_sensors.find(serial);
    return it == m_sensors.end() ? -1 : it->second.port;
}

QString SimAccessories::sensorAt(int port) const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& [serial, state] : m_sensors) {
        // Without the test on port, asking for -1 would find a sensor that is not plugged in.
        if (port >= 0 && state.port == port) {
            return serial;
        }
    }
    return {};
}

double SimAccessories::sensorPadLoss(const QString& serial) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_sensors.find(serial);
    return it == m_sensors.end() ? 0.0 : it->second.padLossDb;
}

// A fixed calibration error per serial, repeatable between runs: a constant part plus a ripple
// with a period of 4 GHz, together within 0.016 dB. A serial that is not a number counts as 0.
double SimAccessories::sensorErrorDb(const QString& serial, double f)
{
    const double k = static_cast<double>(serial.toUInt());
    return 0.004 * std::cos(k) + 0.012 * std::sin(kTwoPi * f / 4e9 + 0.7 * k);
}

// Copies port and pad under the lock and asks the bench afterwards. Gives 0 for an unknown or
// unplugged sensor, when no point is held, or when the port lies beyond the held waves.
double SimAccessories::sensorAbsorbedPower(const QString& serial) const
{
    int port = -1;
    double pad = 0.0;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_sensors.find(serial);
        if (it == m_sensors.end()) {
            return 0.0;
        }
        port = it->second.port;
        pad = it->second.padLossDb;
    }
    const auto held = m_bench.heldPoint();
    if (port < 0 || !held || static_cast<std::size_t>(port) >= held->a1.size()) {
        return 0.0;
    }
    const double incident = std::norm(held->a1[static_cast<std::size_t>(port)]);
    const double sensorGamma = m_bench.matchedPorts() ? 0.0 : kSensorReflection;
    // Incident power, less the pad loss once, less what the sensor reflects. With matched ports
    // and a 10 dB pad, an incident 1 becomes 0.1.
    return incident * std::pow(10.0, -pad / 10.0) * (1.0 - sensorGamma * sensorGamma);
}

double SimAccessories::incidentPower(int port) const
{
    const auto held = m_bench.heldPoint();
    if (!held || port < 0 || static_cast<std::size_t>(port) >= held->a1.size()) {
        return 0.0;
    }
    return std::norm(held->a1[static_cast<std::size_t>(port)]);
}

double SimAccessories::deliveredPower(int port) const
{
    const auto held = m_bench.heldPoint();
    if (!held || port < 0 || static_cast<std::size_t>(port) >= held->a1.size()) {
        return 0.0;
    }
    const auto k = static_cast<std::size_t>(port);
    // Net power leaving the port. It turns negative when more comes back than goes out, as at a
    // port that another one feeds through the device.
    return std::norm(held->a1[k]) - std::norm(held->b1[k]);
}

// Takes the generator state by reference and advances it four steps per call, so equal starting
// states give equal sequences.
double SimAccessories::normal(std::uint64_t& state)
{
    // Sum of four uniforms, scaled to unit variance.
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Keeps the top 53 bits and divides by 2^53, for a value from 0 up to but not including 1.
        sum += static_cast<double>(z >> 11) / 9007199254740992.0;
    }
    // Four uniforms have the mean 2 and the variance 4/12 = 1/3, hence the shift by 2 and the
    // factor sqrt(3). The result stays within about 3.46 of zero.
    return (sum - 2.0) * 1.7320508075688772;
}

double SimAccessories::sensorReading(const QString& serial, double f, bool zeroed)
{
    const double absorbed = sensorAbsorbedPower(serial);
    // Also true for NaN. The return comes before the noise is drawn, so readings without power do
    // not advance the generator.
    if (!(absorbed > 0.0)) {
        return kNoPowerWatts;
    }
    const SimulationSettings settings = m_bench.settings();
    double db = sensorErrorDb(serial, f);
    if (settings.noiseEnabled) {
        const std::lock_guard lock(m_mutex);
        auto& state = m_sensors[serial];
        // Zero marks a generator not yet started. The seed is taken at the first noisy reading, so
        // a later change of the setting does not restart a running sensor; the serial gives each
        // its own sequence.
        if (state.rng == 0) {
            state.rng = settings.seed ^ (serial.toULongLong() * 0x2545F4914F6CDD1DULL) ^ 1;
        }
        db += kSensorNoiseDb * normal(state.rng);
    }
    // The error is applied as a power ratio, while the offset of a sensor that was not zeroed is
    // added in watts and so weighs most at low power.
    return absorbed * std::pow(10.0, db / 10.0) + (zeroed ? 0.0 : kSensorOffsetWatts);
}

// Creates the module on first request and returns the same object afterwards, so its states and
// stored data survive detaching. A model other than the two listed gives null.
std::shared_ptr<SimAcmModule> SimAccessories::module(const std::string& model, int serial)
{
    unsigned ports = 0;
    if (model == "acm4815") {
        ports = 2;
    } else if (model == "acm7362") {
        ports = 4;
    } else {
        return nullptr;
    }
    const std::lock_guard lock(m_mutex);
    auto& entry = m_modules[{model, serial}];
    if (!entry) {
        entry = std::make_shared<SimAcmModule>(model, ports, serial);
    }
    return entry;
}

// mapping[i] is the analyzer port cabled to module port i, or -1 for none. A list longer than the
// module, a port outside the range, or one analyzer port used twice is refused before anything
// changes.
bool SimAccessories::attachModule(const std::string& model, int serial, std::vector<int> mapping)
{
    const auto m = module(model, serial);
    if (!m || mapping.size() > m->portCount()) {
        return false;
    }
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (mapping[i] < -1 || mapping[i] >= 16) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (mapping[i] >= 0 && mapping[i] == mapping[j]) {
                return false;
            }
        }
    }
    // A short list is filled with -1, so the stored mapping has an entry for each module port.
    mapping.resize(m->portCount(), -1);
    // Releases the earlier cabling first; otherwise ports missing from the new mapping would stay
    // driven. It does not tell the listeners, so replacing a mapping notifies them once, at the
    // end.
    eraseMapping(model, serial);
    {
        const std::lock_guard lock(m_mutex);
        m_mappings[{model, serial}] = mapping;
    }
    applyModuleTerminations(*m, mapping);
    tellCablingChanged(model, serial);
    return true;
}

void SimAccessories::detachModule(const std::string& model, int serial)
{
    if (eraseMapping(model, serial)) {
        tellCablingChanged(model, serial);
    }
}

// Returns whether the module was cabled, which lets detachModule() stay silent when nothing
// changed.
bool SimAccessories::eraseMapping(const std::string& model, int serial)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_mappings.find({model, serial});
        if (it == m_mappings.end()) {
            return false;
        }
        m_mappings.erase(it);
    }
    // Its ports see again what they saw before the module came, or what another accessory there drives.
    m_bench.release(moduleOwner(model, serial));
    return true;
}

void SimAccessories::addCablingListener(const std::shared_ptr<const CablingListener>& listener)
{
    const std::lock_guard lock(m_listenersMutex);
    // Listeners are held weakly and end by being destroyed; dead entries are swept out here and
    // before each notification.
    std::erase_if(m_cablingListeners, [](const auto& kept) { return kept.expired(); });
    m_cablingListeners.push_back(listener);
}

void SimAccessories::tellCablingChanged(const std::string& model, int serial)
{
    // Strong references keep the listeners alive during the calls. Calling them after the lock has
    // ended lets a listener add another one without blocking itself.
    std::vector<std::shared_ptr<const CablingListener>> listeners;
    {
        const std::lock_guard lock(m_listenersMutex);
        std::erase_if(m_cablingListeners, [](const auto& kept) { return kept.expired(); });
        for (const auto& kept : m_cablingListeners) {
            if (auto listener = kept.lock()) {
                listeners.push_back(std::move(listener));
            }
        }
    }
    for (const auto& listener : listeners) {
        (*listener)(model, serial);
    }
}

std::vector<int> SimAccessories::moduleMapping(const std::string& model, int serial) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_mappings.find({model, serial});
    return it == m_mappings.end() ? std::vector<int>{} : it->second;
}

// To be called after a change of port states: the functions on the bench hold state and partner by
// value. A module that is not cabled needs nothing.
void SimAccessories::refreshModule(const SimAcmModule& module)
{
    const std::vector<int> mapping = moduleMapping(module.model(), module.serial());
    if (!mapping.empty()) {
        applyModuleTerminations(module, mapping);
    }
}

// Turns the states of the cabled ports into terminations and drives them together under the
// module's owner name.
void SimAccessories::applyModuleTerminations(const SimAcmModule& module, const std::vector<int>& mapping)
{
    // The functions below outlive this call, so they capture a shared pointer instead of the
    // reference passed in.
    const std::shared_ptr<SimAcmModule> shared = this->module(module.model(), module.serial());
    const std::vector<acm::PortState> states = shared->portStates();
    std::map<int, PortTermination> terminations;
    for (unsigned p = 0; p < states.size() && p < mapping.size(); ++p) {
        const int port = mapping[p];
        if (port < 0) {
            continue;
        }
        const acm::PortState state = states[p];
        const int partner = shared->partner(p);
        if ((state == acm::PortState::Thru || state == acm::PortState::Check) && partner >= 0) {
            const auto q = static_cast<unsigned>(partner);
            const int other = q < mapping.size() ? mapping[q] : -1;
            if (other >= 0) {
                // One termination describes both ends, so the lower module port drives the pair
                // and the other is skipped. With mapping {3, 1} and a thru, analyzer port 3 gets
                // the entry with port 1 as its partner.
                if (p < q) {
                    terminations[port] = PortTermination{PortTermination::Kind::Thru, other, {},
                                                         [shared, state, p, q](double f) {
                                                             return shared->presentedTwoPort(state, p, q, f);
                                                         }};
                }
                continue;
            }
            // The partner is not cabled: this port sees into an open line end.
        }
        // Thru, Check and None lie above LoadSecond in the enum and present no reflection
        // standard, so the first load stands in for them.
        const acm::PortState reflection =
            static_cast<std::uint32_t>(state) <= static_cast<std::uint32_t>(acm::PortState::LoadSecond)
                ? state
                : acm::PortState::LoadFirst;
        if ((state == acm::PortState::Thru || state == acm::PortState::Check) && partner >= 0) {
            terminations[port] = PortTermination{
                PortTermination::Kind::Reflection, -1, [shared, state, p, partner](double f) {
                    // Element 0 is the reflection at the port named first. Passing p first gives
                    // this port's own value even when it is the higher one of a check pair.
                    return shared->presentedTwoPort(state, p, static_cast<unsigned>(partner), f)[0];
                }, {}};
            continue;
        }
        terminations[port] = PortTermination{PortTermination::Kind::Reflection, -1,
                                             [shared, p, reflection](double f) {
                                                 return shared->presentedReflection(p, reflection, f);
                                             },
                                             {}};
    }
    m_bench.drive(moduleOwner(module.model(), module.serial()), std::move(terminations));
}

} // namespace dud::devices::sim
