// The bench of the simulation: what is connected at each analyzer port, noise, seed and speed.
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/sweepsimulator.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace dud::devices::sim {

class SimBench
{
public:
    // Reads the file named by DUD_SIM_CONFIG when it is set (see loadConfiguration).
    SimBench();
    ~SimBench();

    // Applies a JSON bench description: {"speed": 0.5, "seed": 7, "noise": false,
    // "dut": "filter_and_line" | "line" | "attenuator", "proceed_timeout_ms": 30000,
    // "ports": {"0": "open" | "short" | "load" | "nothing" | "dut" | "thru:1"}, "matched": false,
    // "sensors": [{"port": 0, "pad_loss": 3.0}, {}], "modules": [{"model": "acm4815",
    // "ports": [1, 0], "aged": false, "drift": false}]}.
    // Returns an error text for an unreadable file or value; valid entries before it stay applied,
    // except that the accessory keys are checked whole before any accessory changes. A refused entry
    // of the "usb" list is left out and said (one line each), and the rest of the bench is still read.
    // "auto_trigger": true, "encoder_rate": 100, "rf_out_latency_ms": 20 and "dut_file": "amp.s2p"
    // (a relative path is taken from `baseDirectory`, the bench file's folder), "source_gap": [2.5e9, 2.6e9]
    // (see sourceGap) are read too, and
    // "usb": [{"model": "hb6382", "serial": 1234}] (see usbAnalyzers).
    QString loadConfiguration(const QByteArray& json, const QString& baseDirectory = {});

    // Sweep time scale: 1 = real time of the points, IF bandwidths and delays; 0 = as fast as possible.
    double speedFactor() const { return m_speedFactor.load(); }
    void setSpeedFactor(double factor) { m_speedFactor.store(factor < 0 ? 0.0 : factor); }

    // How long a step-by-step point may wait for the next-point handshake, in milliseconds.
    int proceedTimeoutMs() const { return m_proceedTimeoutMs.load(); }
    void setProceedTimeoutMs(int ms) { m_proceedTimeoutMs.store(ms); }

    // The bench's automatic trigger: while on, a trigger event every 200 ms reaches every armed
    // scan that waits for one (off by default).
    bool autoTriggerEnabled() const { return m_autoTrigger.load(); }
    void setAutoTriggerEnabled(bool enabled) { m_autoTrigger.store(enabled); }
    static constexpr int autoTriggerPeriodMs = 200;

    // Pulses per second that advance the encoders of connected analyzers (0, the default, = off).
    double encoderRate() const { return m_encoderRate.load(); }
    void setEncoderRate(double pulsesPerSecond);

    // How long the analyzers take to answer an RF-out request, in milliseconds (0 = at once).
    int rfOutLatencyMs() const { return m_rfOutLatencyMs.load(); }
    void setRfOutLatencyMs(int ms) { m_rfOutLatencyMs.store(std::max(ms, 0)); }

    // A band of frequencies, in Hz, that the sources of the simulated analyzers cannot tune to (a gap of
    // their synthesizers); none by default. A sweep with a point in it is refused by the analyzer once it
    // has set the sweep up, as an instrument whose synthesizer finds no setting for that point.
    std::optional<std::pair<double, double>> sourceGap() const;
    void setSourceGap(double lowest, double highest);
    void clearSourceGap();

    // Makes the device under test the S-parameter network of a Touchstone file (see
    // readTouchstoneDut); returns the reason when the file cannot be one, and the DUT stays.
    QString loadDutFile(const QString& path);

    SimulationSettings settings() const;
    void setSettings(SimulationSettings settings);
    void setNoiseEnabled(bool enabled);
    // Source and load matches of every port zero (and the sensors' reflection), for exact checks.
    void setMatchedPorts(bool matched);
    bool matchedPorts() const { return m_matchedPorts.load(); }
    void setSeed(std::uint64_t seed);
    void setDut(DutKind kind);
    void setCustomDut(NetworkModel model);

    // The bench's own setting of a port (what the page or a bench file's "ports" chose): what the port
    // sees when no accessory drives it. Setting it leaves what accessories drive at that port on top of it:
    // the port sees the new setting once they are taken off.
    void connectDut(int port);
    void connectOpen(int port, ReflectionModel model = {});
    void connectShort(int port, ReflectionModel model = {});
    void connectLoad(int port, ReflectionModel model = {});
    void connectReflection(int port, ReflectionModel model);
    void connectNothing(int port);
    void connectThru(int firstPort, int secondPort, TwoPortModel model = {});
    void connectDutEverywhere();
    // The bench's own setting of the port (kind Dut where none is set), whatever accessories drive there.
    PortTermination ownTermination(int port) const;

    // What an accessory cabled to ports drives there, by the accessory's name ("module acm4815 1001"): it
    // lies over the bench's own setting of those ports and over what accessories cabled earlier drive; the
    // port sees the latest. drive() replaces all the owner drove before (a thru covers its partner port
    // too); release() takes the owner off, and its ports see again what lies below.
    void drive(const std::string& owner, std::map<int, PortTermination> terminations);
    void release(const std::string& owner);
    // The owner of what the port sees now (empty: the bench's own setting).
    std::string driver(int port) const;

    // The standard the program measures now at a port (a one-port of kind Open, Short, Load or
    // Reflection, the last standing for either open or short) or between two ports (a thru, in
    // the order first port, second port), until the standards are withdrawn: a port that sees the
    // device under test, or a standard of the same kind without a model of its own, presents it.
    // So a calibration on the simulated analyzer measures the standards of the kit it uses; a
    // standard given a model of its own, another kind or an accessory stays what it is.
    void presentStandard(int port, PortTermination::Kind kind, ReflectionModel model);
    void presentThru(int firstPort, int secondPort, TwoPortModel model);
    void withdrawStandards();

    // The signal model the analyzers of that port count see now.
    SignalModel signalModel(int portCount) const;
    // The point a step-by-step scan holds its source at (empty when none).
    void setHeldPoint(PointWaves waves);
    void clearHeldPoint();
    std::optional<PointWaves> heldPoint() const;

    // Power sensors and calibration modules on the bench.
    SimAccessories& accessories() const { return *m_accessories; }

    // Analyzers the bench plugs into its simulated USB bus: the device layer lists them through the
    // instrument SDK beside the demo analyzers ("usb": [{"model": "hb6382", "serial": 1234}]);
    // "memory": "damaged" changes one byte of the analyzer's factory calibration ("intact" by default);
    // "silent_after_points": n makes the analyzer hang once it has measured n points (0: from the start): from
    // then on it answers no USB transfer, each waits for its time-out.
    struct UsbAnalyzerEntry
    {
        std::string model;
        std::uint32_t serial = 0;
        bool damagedMemory = false;
        std::optional<int> silentAfterPoints;
    };
    std::vector<UsbAnalyzerEntry> usbAnalyzers() const;
    // The most entries (analyzers and accessories together) the "usb" list holds: the entries after
    // them are left out and said in one line that names the first of them.
    static constexpr int maxUsbEntries = 32;
    // Whether the bench has a "usb" list (even one whose every entry was refused): its simulated bus
    // then takes the place of the machine's.
    bool usbListed() const { return m_usbListed.load(); }
    // What was wrong with the bench file read at construction, one text per fault (each naming the file).
    const QStringList& fileErrors() const { return m_fileErrors; }

    // Accessories the bench plugs into the same simulated USB bus, listed in the same "usb" list and
    // reached through the instrument SDK and the power-sensor library:
    //   calibration modules {"model": "acm4815" (two ports) | "acm7362" (four ports), "serial": 2468,
    //     "ports": [0, 1], "memory": "intact" | "blank" | "damaged", "aged": false, "drift": false}: module
    //     port i cabled to analyzer port ports[i] (-1: not cabled; module port i to analyzer port i without
    //     "ports"); "blank" erases the characterization memory, "damaged" changes one byte of the factory
    //     characterization; an aged module presents standards that have moved from its memory, and with
    //     "drift" its standards follow its temperature as its thermocompensation tables say;
    //   the amplifier unit {"model": "amp38pvh", "serial": 12345};
    //   the test-and-measurement power sensor {"model": "power_sensor", "serial": 100001, "ports": [0],
    //     "pad_loss": 6, "answers": "readings" | "garbage" | "nothing"} at one analyzer port (0 without
    //     "ports"), behind a pad of "pad_loss" dB; "garbage" and "nothing" make its readings a reply
    //     that is no number, or no reply at all.
    struct UsbAccessoryEntry
    {
        enum class Kind
        {
            Module,
            Amplifier,
            PowerSensor
        };
        enum class Memory
        {
            Intact,
            Blank,
            Damaged
        };
        enum class Answers
        {
            Readings,
            Garbage,
            Nothing
        };
        Kind kind = Kind::Module;
        std::string model;
        std::uint32_t serial = 0;
        std::vector<int> ports;
        Memory memory = Memory::Intact;
        bool aged = false;
        bool drift = false;
        double padLossDb = 0.0;
        Answers answers = Answers::Readings;
    };
    std::vector<UsbAccessoryEntry> usbAccessories() const;
    // The owner name (see drive) a calibration module of the "usb" list drives its ports by.
    static std::string usbModuleOwner(const UsbAccessoryEntry& entry);
    // The models of the "usb" list that are accessories, not analyzers.
    static bool isUsbAccessoryModel(const QString& model);

    // Grows with every change, so cached sweeps are rebuilt.
    std::uint64_t generation() const { return m_generation.load(); }

private:
    struct AccessorySetup
    {
        std::optional<bool> matched;
        std::optional<std::vector<SimAccessories::SensorEntry>> sensors;
        std::optional<std::vector<SimAccessories::ModuleEntry>> modules;
    };
    static std::expected<AccessorySetup, QString> parseAccessories(const QJsonObject& root);
    QString applyConfiguration(const QByteArray& json, const QString& baseDirectory, QStringList& entryErrors);
    // The accepted analyzers of a "usb" list; each refused entry adds a text naming it to `errors`.
    static std::vector<UsbAnalyzerEntry> parseUsbAnalyzers(const QJsonValue& value, QStringList& errors);
    static std::expected<UsbAnalyzerEntry, QString> parseUsbAnalyzer(const QJsonValue& item,
                                                                     const std::vector<UsbAnalyzerEntry>& accepted);
    // Takes the accessory entries out of a "usb" list: the accepted accessories, and the list of
    // the rest; each refused accessory entry adds a text naming it to `errors`.
    struct UsbSplit
    {
        std::vector<UsbAccessoryEntry> accessories;
        QJsonValue analyzers;
    };
    static UsbSplit parseUsbAccessories(const QJsonValue& value, QStringList& errors);
    // A port number of the bench: 0 to 15, or -1 for none.
    static bool isBenchPort(const QJsonValue& value);
    // A module's "ports": the analyzer port of each module port, at most `portCount`, none twice.
    static std::expected<std::vector<int>, QString> parseModulePorts(const QJsonValue& value, int portCount);
    void setTermination(int port, PortTermination termination);
    // Puts together what each port sees from the bench's own settings and the accessories' drives
    // (under the lock): the latest drive of a port whose thru the partner port still sees, else the bench's own.
    void rebuildTerminations();
    // The settings with the presented standards in place (under the lock).
    SimulationSettings settingsWithPresentedStandards() const;

    mutable std::mutex m_mutex;
    SimulationSettings m_settings;
    std::atomic<double> m_speedFactor{0.25};
    std::atomic<int> m_proceedTimeoutMs{30000};
    std::atomic<std::uint64_t> m_generation{1};
    std::atomic<bool> m_autoTrigger{false};
    std::atomic<double> m_encoderRate{0.0};
    std::atomic<int> m_rfOutLatencyMs{0};
    std::atomic<bool> m_matchedPorts{false}; // mirrors the settings, read without the lock
    std::optional<PointWaves> m_heldPoint;
    std::optional<std::pair<double, double>> m_sourceGap;
    std::map<int, PortTermination> m_presentedStandards;
    struct Drive
    {
        std::string owner;
        PortTermination termination;
    };
    std::map<int, PortTermination> m_ownTerminations; // the bench's own setting; ports not listed: the DUT
    std::map<int, std::vector<Drive>> m_drives;       // per port, the earliest first
    std::unique_ptr<SimAccessories> m_accessories;
    std::vector<UsbAnalyzerEntry> m_usbAnalyzers;
    std::atomic<bool> m_usbListed{false};
    QStringList m_fileErrors;
    std::vector<UsbAccessoryEntry> m_usbAccessories;
};

} // namespace dud::devices::sim
