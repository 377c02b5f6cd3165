// The emulated analyzer on the simulated bus, written from the instrument's wire tables: its firmware
// loader, vendor control requests, request-stream records and reply records (S2 for two ports, S4
// otherwise).
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simfiletarget.h>
#include <dud/devices/simusb/simflashport.h>
#include <dud/devices/simusb/simmemoryimage.h>
#include <dud/devices/simusb/simsourcelevel.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <array>
#include <atomic>
#include <complex>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <unordered_map>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimAnalyzer : public SimUsbFunction
{
public:
    enum class Personality
    {
        Loader,
        Running
    };

    // Throws std::invalid_argument for a model that the registry does not know.
    static std::shared_ptr<SimAnalyzer> create(const char* model, std::uint32_t serial,
                                               Personality personality = Personality::Running,
                                               int revision = 0);
    SimAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial, Personality personality);

    const sdk::DeviceSpec& spec() const { return *m_spec; }
    Personality personality() const { return m_personality; }
    bool isS2() const { return m_s2; }
    std::size_t requestRecordSize() const { return 32; }
    SimMemoryImage& memory() { return m_memory; }
    // The memory areas 0 to 3 read with request 0x0D (wValue the area, wIndex the offset; at most 256 bytes
    // that do not cross a 256-byte boundary): 64 KiB each, erased.
    SimMemoryImage& area(int number) { return m_areas[static_cast<std::size_t>(number & 3)]; }
    static constexpr int kAreaCount = 4;
    // The device side of the binary memory (reads, page writes with the model's write protection, bank reads).
    SimFlashPort& flash() { return m_flash; }
    // The file target: off unless the bench attaches it (any model can carry one).
    SimFileTarget& fileTarget() { return m_fileTarget; }
    void setFileTargetPresent(bool present) { m_fileTargetPresent = present; }
    bool hasFileTarget() const { return m_fileTargetPresent.load(); }

    // Any thread. The bench the instrument measures (by default the default bench of its port count), through
    // error boxes of its own: the bench's with short cables (sim::Cables), which its factory terms describe.
    void setSignalModel(std::shared_ptr<const sim::SignalModel> model);
    std::shared_ptr<const sim::SignalModel> signalModel() const;
    // Points whose data record waits for the bench's trigger event while the trigger input is on.
    void trigger();
    std::uint64_t dataRecords() const { return m_dataRecords.load(); }
    // Off: point records are taken and counted but not answered, and records are not logged (benchmarks
    // feed prepared replies with `replay`).
    void setMeasuring(bool on) { m_measuring = on; }
    bool rfOn() const { return m_rfOn.load(); }
    // Source power in dBm where the point record's codes give no level through the factory power tables
    // of the instrument's memory (no tables, or codes outside them).
    static constexpr double kSourcePowerDbm = 0.0;

    // The settings the instrument holds from the control and point-setup records it received, decoded from
    // the record tables (S2 payload from offset 2, S4 from offset 4).
    struct ReceivedSettings
    {
        std::optional<std::uint8_t> mode;
        std::optional<std::uint8_t> option;
        std::optional<std::uint8_t> frequencyAdjust;
        std::optional<std::uint8_t> fractionsValue;
        std::array<std::uint32_t, 4> fractionWords{}; // in the order sent
        bool calibrationMode = false;
        std::uint8_t calibrationSelector = 0;
        std::optional<std::uint32_t> settleCount; // of the last point-setup record
        std::uint16_t ifCode = 0;
        std::uint8_t setupPort = 0; // S2: the source port; S4: the source-port mask
        std::uint32_t extraSettle = 0;
        std::array<std::uint8_t, 3> triggerOut{}; // enabled, polarity, position
        std::array<std::uint8_t, 2> referenceIn{}; // enabled, route
        std::array<std::uint8_t, 3> triggerIn{};   // event, polarity, position
        std::uint32_t triggerInDelay = 0;
        std::uint64_t setupRecords = 0;
        // The source level (dBm) of the last point record through the factory power tables; none where they
        // give no level.
        std::optional<double> sourceLevel;
    };
    // Any thread.
    ReceivedSettings received() const;

    // Any thread.
    void setSensorTemperature(std::uint8_t sensor, float celsius);
    void sendTemperatures(double rf, double lo);
    // Queues `count` copies of the prepared records, generated as the host reads, then the end record.
    void replay(std::vector<std::uint8_t> records, std::uint64_t count, bool endRecord = true);
    std::vector<std::uint8_t> receivedImage(int which) const; // 0 preload 1, 1 preload 2, 2 main
    int keepAlives() const { return m_keepAlives.load(); }
    std::uint64_t ignoredRecords() const { return m_ignored.load(); }
    std::uint64_t pointRecords() const { return m_points.load(); }
    bool started() const { return m_started.load(); }
    // The instrument that came back after its firmware was loaded (empty until then).
    std::shared_ptr<SimAnalyzer> successor() const;

    // Reply records of this instrument's format.
    std::vector<std::uint8_t> markerReply(std::uint16_t marker) const;
    std::vector<std::uint8_t> endReply() const;
    std::vector<std::uint8_t> temperatureReply(double rf, double lo) const;
    // A data record: samples in the wire order test 0, test 1, reference 0, reference 1 (S2; S4 records
    // carry test and reference per port).
    std::vector<std::uint8_t> dataReply(std::uint32_t point, std::uint8_t port, std::uint8_t subIndex,
                                        std::span<const std::complex<float>> samples) const;

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;
    void refill() override;
    // The file target takes a new session word at every plug.
    void plugged() override { m_fileTarget.newSession(); }

private:
    ControlAnswer loaderRequest(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data);
    void handleRecord(std::span<const std::uint8_t> record);
    void handlePoint(std::span<const std::uint8_t> record);
    void handleSetup(std::span<const std::uint8_t> record);
    void storeSetting(std::uint8_t low, std::span<const std::uint8_t> record);
    void measurePoint(std::uint32_t point, int sourcePort, int receiverPort, double rf, double lo, double level);
    void release();
    double normal();
    void reenumerate();

    const sdk::DeviceSpec* m_spec;
    std::uint32_t m_serial;
    Personality m_personality;
    bool m_s2;
    SimMemoryImage m_memory;
    std::array<SimMemoryImage, kAreaCount> m_areas{SimMemoryImage(0x10000), SimMemoryImage(0x10000),
                                                   SimMemoryImage(0x10000), SimMemoryImage(0x10000)};
    SimFlashPort m_flash;
    SimFileTarget m_fileTarget;
    std::atomic<bool> m_fileTargetPresent{false};

    mutable std::mutex m_mutex;
    std::map<std::uint8_t, float> m_sensors;
    std::vector<std::uint8_t> m_images[3];
    ReceivedSettings m_received;
    std::shared_ptr<SimAnalyzer> m_successor;

    std::atomic<int> m_keepAlives{0};
    std::atomic<std::uint64_t> m_ignored{0};
    std::atomic<std::uint64_t> m_points{0};
    std::atomic<bool> m_started{false};
    std::atomic<std::uint64_t> m_dataRecords{0};
    std::atomic<bool> m_rfOn{true};
    std::atomic<bool> m_measuring{true};
    std::shared_ptr<const sim::SignalModel> m_model;

    // Bus thread.
    std::vector<std::uint8_t> m_partial;
    std::vector<std::uint8_t> m_replayRecords;
    std::uint64_t m_replayLeft = 0;
    std::size_t m_replayOffset = 0;
    bool m_replayEnd = false;
    // Measuring state (bus thread): the last point setup, the trigger input, points held for a trigger,
    // waves per (frequency, source port).
    double m_ifbw = 1000.0;
    std::optional<SimSourceLevel> m_sourceLevel; // read from the memory at the first point after a start
    int m_triggerMode = -1; // -1 off, 0 the sweep waits, 1 each point waits
    bool m_sweepArmed = false;
    int m_pointCredits = 0;
    std::vector<std::vector<std::uint8_t>> m_held;
    struct Waves
    {
        std::vector<std::complex<double>> reference;
        std::vector<std::complex<double>> test;
    };
    std::unordered_map<std::uint64_t, Waves> m_cache;
    std::mt19937_64 m_random;
    std::normal_distribution<double> m_normal;
    std::uint64_t m_seededWith = 0;
    bool m_seeded = false;
};

} // namespace dud::devices::simusb
