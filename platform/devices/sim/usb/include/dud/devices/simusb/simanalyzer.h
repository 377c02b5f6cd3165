// The emulated analyzer on the simulated bus, written from the instrument's wire tables: its firmware
// loader, vendor control requests, request-stream records and reply records (S2 for two ports, S4
// otherwise).
#pragma once

#include <dud/devices/simusb/simmemoryimage.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <atomic>
#include <complex>
#include <map>
#include <mutex>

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

private:
    ControlAnswer loaderRequest(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data);
    void handleRecord(std::span<const std::uint8_t> record);
    void reenumerate();

    const sdk::DeviceSpec* m_spec;
    std::uint32_t m_serial;
    Personality m_personality;
    bool m_s2;
    SimMemoryImage m_memory;

    mutable std::mutex m_mutex;
    std::map<std::uint8_t, float> m_sensors;
    std::vector<std::uint8_t> m_images[3];
    std::shared_ptr<SimAnalyzer> m_successor;

    std::atomic<int> m_keepAlives{0};
    std::atomic<std::uint64_t> m_ignored{0};
    std::atomic<std::uint64_t> m_points{0};
    std::atomic<bool> m_started{false};

    // Bus thread.
    std::vector<std::uint8_t> m_partial;
    std::vector<std::uint8_t> m_replayRecords;
    std::uint64_t m_replayLeft = 0;
    bool m_replayEnd = false;
};

} // namespace dud::devices::simusb
