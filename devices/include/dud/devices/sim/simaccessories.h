// The simulated accessories on the bench: power sensors at analyzer ports (optionally behind a
// pad) and automatic calibration modules whose ports are cabled to analyzer ports.
#pragma once

#include <dud/devices/acmdevice.h>
#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/sweepsimulator.h>

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dud::devices::sim {

class SimBench;

// One physical module: the standards it presents, its switch, its memory and its temperature.
// Its standards (module port p = 0 ... 3, f in Hz, w = 2 pi f, g = f / 1 GHz):
//   Short  -(1 - 0.002 sqrt g) exp(-j w 2 (12 + p) ps)
//   Open 1 (1 - 0.002 sqrt g) exp(-j w 2 (15 + p) ps) exp(-j 2 atan(w 40 fF 50 ohm))
//   Open 2 the same with (45 + p) ps
//   Load 1 0.01 (1 + g / 9) exp(j (p - w 50 ps)); Load 2 0.02 exp(j (0.5 + p - w 80 ps))
//   Thru between ports a < b: a line of 51 ohms, delay (150 + 20 (a + b)) ps, loss 0.03 neper
//     at 1 GHz growing with sqrt f (lossyLine); Check between a check pair: S11 0.05 exp(-j w 30 ps),
//     S22 0.04 exp(j (0.4 - w 40 ps)), S21 = S12 0.5 exp(-j w 250 ps).
// An aged module presents reflections times 0.99 exp(j 0.01) and transmissions times 0.995;
// with thermal drift on, reflections are times (1 + 0.002 j (T - 25)).
class SimAcmModule
{
public:
    static constexpr unsigned kUserSlots = 3;

    SimAcmModule(std::string model, unsigned portCount, int serial);

    const std::string& model() const { return m_model; }
    unsigned portCount() const { return m_portCount; }
    int serial() const { return m_serial; }
    // The largest total point count and segment count of a characterization the model holds, as the
    // instrument library's model table gives them ("acm4815" 2075 points, "acm7362" 1696; 5 segments).
    std::uint32_t maxPoints() const { return m_maxPoints; }
    std::uint32_t maxSegments() const { return m_maxSegments; }

    // Bench options.
    void setAged(bool aged);
    bool aged() const;
    void setDrift(bool drift);
    bool drift() const;
    void setThermocompensationFailure(bool failure);
    bool thermocompensationFailure() const;
    double temperature() const;
    void setTemperature(double celsius);

    // What a new module presents at 25 degrees (the factory characterization holds exactly these).
    static Complex nominalReflection(unsigned port, acm::PortState state, double f);
    static std::array<Complex, 4> nominalThru(unsigned first, unsigned second, double f);
    static std::array<Complex, 4> nominalCheck(unsigned first, unsigned second, double f);
    // What this module presents now (ageing, drift); two-port data in the order S11 S21 S12 S22 of
    // (first, second).
    Complex presentedReflection(unsigned port, acm::PortState state, double f) const;
    std::array<Complex, 4> presentedTwoPort(acm::PortState state, unsigned first, unsigned second,
                                            double f) const;
    std::vector<acm::PortPair> checkPairs() const;

    // The switch: the state of every module port (None = idle, which presents Load 1); a thru
    // or check port's partner in partner().
    std::vector<acm::PortState> portStates() const;
    int partner(unsigned port) const;
    // Refuses ports out of range (InvalidPort) and states a port cannot take (UnsupportedState).
    std::expected<void, IAcmDevice::ErrorCode> setState(acm::PortState state,
                                                        const std::vector<unsigned>& ports);

    // Memory: the factory record and three user slots.
    std::optional<acm::Characterization> characterization(std::uint32_t index) const;
    // Checks a record against the limits and its header; 0 when it fits.
    std::expected<void, IAcmDevice::ErrorCode> check(std::uint32_t slot,
                                                     const acm::Characterization& c) const;
    // Keeps the record in a user slot as it is, unchecked (so a test can put bad memory there).
    void store(std::uint32_t slot, acm::Characterization characterization);
    bool erase(std::uint32_t slot);

private:
    acm::Characterization factoryCharacterization() const;

    const std::string m_model;
    const unsigned m_portCount;
    const int m_serial;
    std::uint32_t m_maxPoints = 0;
    std::uint32_t m_maxSegments = 0;
    mutable std::mutex m_mutex;
    bool m_aged = false;
    bool m_drift = false;
    bool m_thermoFailure = false;
    double m_temperature = 25.0;
    std::vector<acm::PortState> m_states;
    std::vector<int> m_partners;
    acm::Characterization m_factory;
    std::array<std::optional<acm::Characterization>, kUserSlots> m_slots;
};

// The description of one module's fields as the device layer reports them: the header's fields,
// the frequency range of its segments and the point count of the stored data blocks (the sum of
// the segments' points when there are none). A record stored behind the module's checks
// (SimAcmModule::store) may so report sizes that disagree.
acm::CharacterizationData characterizationData(const acm::Characterization& characterization);
std::string connectorTypeText(acm::Connector::Type type);

class SimAccessories
{
public:
    // The stated accuracy of the simulated sensors' readings (calibration-factor error and noise).
    static constexpr double kSensorAccuracyDb = 0.04;
    static constexpr double kSensorReflection = 0.02;
    static constexpr double kSensorNoiseDb = 0.005;
    static constexpr double kSensorOffsetWatts = 1e-9;
    static constexpr double kNoPowerWatts = 1e-13;

    struct ModuleEntry
    {
        std::string model;
        std::vector<int> mapping; // analyzer port of each module port, -1 when not cabled
        bool aged = false;
        bool drift = false;
    };
    struct SensorEntry
    {
        int port = -1; // -1: not attached
        double padLossDb = 0.0;
    };

    explicit SimAccessories(SimBench& bench);

    // What the bench starts with (read once by the device manager): sensors and modules.
    std::vector<SensorEntry> sensorSetup() const;
    std::vector<ModuleEntry> moduleSetup() const;
    void setSetup(std::vector<SensorEntry> sensors, std::vector<ModuleEntry> modules);
    // Serial texts of the k-th sensor and number of the k-th module.
    static QString sensorSerial(int index);
    static int moduleSerial(int index);

    // --- Sensors (by serial text) ---
    // Attaches the sensor at the DUT plane of an analyzer port, behind a pad of padLossDb (>= 0); a
    // sensor attached at that port before is taken off it. Any serial text names a sensor here (the
    // bench's own, or a sensor of the simulated USB bus by its resource).
    bool attachSensor(const QString& serial, int port, double padLossDb = 0.0);
    void detachSensor(const QString& serial);
    int sensorPort(const QString& serial) const;
    // The serial text of the sensor attached at an analyzer port (empty when none).
    QString sensorAt(int port) const;
    double sensorPadLoss(const QString& serial) const;
    // The sensor's own calibration-factor error in dB at a frequency (fixed per sensor).
    static double sensorErrorDb(const QString& serial, double f);
    // What the sensor reads now (noise per bench setting, offset until zeroed).
    double sensorReading(const QString& serial, double f, bool zeroed);
    // Truth at the point the scanner holds: power the sensor absorbs, power incident at and
    // delivered to a port's DUT plane (W; 0 when nothing is held).
    double sensorAbsorbedPower(const QString& serial) const;
    double incidentPower(int port) const;
    double deliveredPower(int port) const;

    // --- Modules ---
    std::shared_ptr<SimAcmModule> module(const std::string& model, int serial);
    // Cables module port i to analyzer port mapping[i] (-1: not cabled); the ports present the
    // module's current states from the next point on.
    bool attachModule(const std::string& model, int serial, std::vector<int> mapping);
    void detachModule(const std::string& model, int serial);
    std::vector<int> moduleMapping(const std::string& model, int serial) const;
    // Told of every change of a module's cabling (attached, detached, cabled to other ports), by the
    // module's model and serial, on the thread that made it and outside the accessories' lock, for as
    // long as the caller keeps the listener.
    using CablingListener = std::function<void(const std::string& model, int serial)>;
    void addCablingListener(const std::shared_ptr<const CablingListener>& listener);
    // Called by a module after its switch changed.
    void refreshModule(const SimAcmModule& module);

private:
    struct SensorState
    {
        int port = -1;
        double padLossDb = 0.0;
        std::uint64_t rng = 0;
    };
    // The names the accessories drive the bench's ports by.
    static std::string sensorOwner(const QString& serial);
    static std::string moduleOwner(const std::string& model, int serial);
    Complex sensorInputReflection(double padLossDb, double f) const;
    void applyModuleTerminations(const SimAcmModule& module, const std::vector<int>& mapping);
    double normal(std::uint64_t& state);

    SimBench& m_bench;
    mutable std::mutex m_mutex;
    std::vector<SensorEntry> m_sensorSetup;
    std::vector<ModuleEntry> m_moduleSetup;
    std::map<QString, SensorState> m_sensors;
    std::map<std::pair<std::string, int>, std::shared_ptr<SimAcmModule>> m_modules;
    std::map<std::pair<std::string, int>, std::vector<int>> m_mappings;
    // Changes the mapping without telling the listeners; whether it was there.
    bool eraseMapping(const std::string& model, int serial);
    void tellCablingChanged(const std::string& model, int serial);
    std::mutex m_listenersMutex;
    std::vector<std::weak_ptr<const CablingListener>> m_cablingListeners;
};

} // namespace dud::devices::sim
