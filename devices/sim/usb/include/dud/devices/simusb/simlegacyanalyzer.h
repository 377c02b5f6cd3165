// The emulated legacy-divider analyzers on the simulated bus, written from their wire tables: the Pelvar
// two-port models (S2 request records, 64-byte S2 replies) and the ZE3146 and UX multiport models (32-bit-code
// request records, UX replies of the model's size). They keep no VCO tables: after the VCO-mode request
// each point with a forced core answers a status record with the capacitor index of the oscillator the
// request named, taken from a VCO model per oscillator; outside VCO mode each point answers a data record of
// the bench's device under test seen through its own error boxes (the bench's with short cables, which its
// factory terms describe; waves scaled to the level, unit waves at 0 dBm),
// at the frequency the received words give, and puts out the level its level step and DAC code give through the factory power tables of its memory (the
// ZE3146 level byte: bit 7 adds 24 steps to bits 2-6, the DAC code at 28; OB93822 and U7293: the level code
// at 24 and the DAC code at 22; P5471: the level code's low byte at 28 and the DAC code at 26).
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simflashport.h>
#include <dud/devices/simusb/simmemoryimage.h>
#include <dud/devices/simusb/simsourcelevel.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <dud/devices/simusb/simvcomodel.h>

#include <array>
#include <atomic>
#include <complex>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimLegacyAnalyzer : public SimUsbFunction
{
public:
    enum class Kind
    {
        Pelvar93822, // hb9382
        PelvarP5471, // tyc5471, tyc8725, tyc9253, nolt5471, nolt8725, nolt9253
        PelvarU7293, // tyc7293, hb7293
        Ze3146       // lof3146_4 ... lof3146_16, lof3804 ... lof3816
    };

    // Throws std::invalid_argument for a model the registry does not know or that is of neither family.
    static std::shared_ptr<SimLegacyAnalyzer> create(const char* model, std::uint32_t serial, int revision = 0);
    SimLegacyAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial);

    const sdk::DeviceSpec& spec() const { return *m_spec; }
    Kind kind() const { return m_kind; }
    bool isS2() const { return m_kind != Kind::Ze3146; }
    SimMemoryImage& memory() { return m_memory; }
    SimFlashPort& flash() { return m_flash; }

    // Oscillator 0 is the source, 1 the LO. Any thread, before the sweep that should see it.
    void setCoreFault(int oscillator, int core, SimVcoModel::CoreFault fault);
    // Any thread. Replaces the VCO model's answers: the capacitor index of a point of the n-th VCO-mode sweep
    // (counted from 0 since the instrument was created; a sweep starts at its point 0). Empty: the model.
    using CapScript = std::function<std::uint8_t(int sweep, std::uint32_t point)>;
    void setCapScript(CapScript script);
    // VCO-mode sweeps answered so far.
    int vcoSweeps() const { return m_vcoSweeps.load(); }
    // Any thread. The bench the instrument measures (by default the default bench of its port count).
    void setSignalModel(std::shared_ptr<const sim::SignalModel> model);

    // What a point record carried, as the instrument decoded it.
    struct DecodedPoint
    {
        std::uint32_t point = 0;
        int sourcePort = 0;
        int receiverPort = 0;
        bool vcoMode = false;
        std::uint8_t table = 0;
        // Per oscillator (0 source, 1 LO): the VCO frequency, the core and capacitor index of its word.
        std::array<double, 2> vcoFrequency{};
        std::array<std::uint8_t, 2> core{};
        std::array<std::uint8_t, 2> capIndex{};
        // Outside VCO mode: the source and LO frequencies the words give (none where they give none).
        std::optional<double> sourceFrequency;
        std::optional<double> loFrequency;
        std::uint8_t reported = 0; // the capacitor index answered in VCO mode
        // ZE3146: the IF byte of the LO word (sample-rate index shifted left by one, OR the IF index).
        std::uint8_t ifByte = 0;
        // Outside VCO mode: the source level (dBm) the point's level step and DAC code give through the
        // factory power tables in the instrument's memory; none where the tables do not hold them.
        std::optional<double> sourceLevel;
    };
    // Any thread. The points decoded while the function records.
    std::vector<DecodedPoint> decodedPoints() const;
    void clearDecodedPoints();
    bool vcoMode() const { return m_vcoMode.load(); }
    std::uint8_t vcoTable() const { return m_vcoTable.load(); }
    bool started() const { return m_started.load(); }
    int vcoModeRequests() const { return m_vcoModeRequests.load(); }
    // The coefficient request's value byte and its four numbers as received.
    std::optional<std::pair<std::uint8_t, std::array<float, 4>>> coefficients() const;

    std::size_t replySize() const { return replyRecordSize(); }
    const SimVcoModel& vcoModel(int oscillator) const { return m_vco[static_cast<std::size_t>(oscillator & 1)]; }

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;

private:
    void handleRecord(std::span<const std::uint8_t> record);
    void handlePoint(std::span<const std::uint8_t> record);
    std::vector<std::uint8_t> controlReply(std::uint32_t code, std::uint16_t tag = 0) const;
    std::vector<std::uint8_t> dataReply(const DecodedPoint& point);

    const sdk::DeviceSpec* m_spec;
    std::uint32_t m_serial;
    Kind m_kind;
    SimMemoryImage m_memory;
    std::array<SimMemoryImage, SimFlashPort::kBankCount> m_banks{SimMemoryImage(0x10000), SimMemoryImage(0x10000),
                                                                 SimMemoryImage(0x10000), SimMemoryImage(0x10000)};
    SimFlashPort m_flash;

    mutable std::mutex m_mutex;
    std::array<SimVcoModel, 2> m_vco;
    std::shared_ptr<const sim::SignalModel> m_model;
    std::vector<DecodedPoint> m_decoded;
    std::optional<std::pair<std::uint8_t, std::array<float, 4>>> m_coefficients;

    std::atomic<bool> m_vcoMode{false};
    std::atomic<std::uint8_t> m_vcoTable{0};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_vcoModeRequests{0};
    std::atomic<int> m_vcoSweeps{0};
    CapScript m_capScript;
    // Read from the memory when streaming starts.
    std::optional<SimSourceLevel> m_sourceLevel;

    // Bus thread.
    std::vector<std::uint8_t> m_partial;
};

} // namespace dud::devices::simusb
