// The emulated QA2857 one-path two-port analyzer (revisions 1 to 5) on the simulated bus, written from its
// wire tables: the 32-byte Qa request records (controls, band words, point setup with settle count, IF code and
// level step, point records with four PLL settings and the DAC code), data records with the readings of the
// receivers T1, T2 and R (the source drives port 1), and the factory header with its terms and power blocks at
// 0x1000 of the flash, read with the binary memory request.
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simflashport.h>
#include <dud/devices/simusb/simmemoryimage.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <array>
#include <atomic>
#include <complex>
#include <memory>
#include <mutex>
#include <optional>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimQa2857 : public SimUsbFunction
{
public:
    // The "qa2857" record of this revision; throws std::invalid_argument when the registry has none.
    static std::shared_ptr<SimQa2857> create(int revision, std::uint32_t serial);
    SimQa2857(const sdk::DeviceSpec& spec, std::uint32_t serial);

    const sdk::DeviceSpec& spec() const { return *m_spec; }
    int revision() const;
    SimMemoryImage& memory() { return m_memory; }

    // The instrument's output stage: the level in dBm of a level step (0..7) and 12-bit DAC code at a
    // frequency. Each level step lowers the level by 5 dB in the row order 0, 4, 1, 5, 2, 6, 3, 7; within a
    // step the output voltage grows with the code as u + 0.05 u^2 (u = code / 1000), and falls by 0.5 dB per
    // GHz.
    static double outputLevel(double frequency, int levelStep, int dacCode);
    // The DAC codes of the eleven table points: revisions 3 and 5, and the others.
    static std::array<int, 11> dacTable(int revision);
    static constexpr std::array<int, 8> kRowSteps{0, 4, 1, 5, 2, 6, 3, 7};
    static constexpr double kIf = 5.037e6;

    struct PowerRecord
    {
        float frequencyMHz = 0;
        float power = 0;
        float refLevel = 0;
        std::array<std::array<float, 11>, 8> points{};
    };
    struct TermRecord
    {
        double frequencyMHz = 0;
        std::array<std::complex<double>, 2> er{}, ed{}, es{}, et{};
    };
    // What the flash holds at 0x1000, and ways to damage it.
    struct FactoryData
    {
        std::uint8_t signature = 0x55;
        std::int32_t serial = 0;
        std::array<double, 4> offsetBases{};
        std::vector<TermRecord> terms;
        std::vector<PowerRecord> power;
        std::int32_t termsAddress = 0x1035;
        std::optional<std::int32_t> termsCount; // the records' count unless given
        std::optional<std::int32_t> powerCount;
        std::optional<std::int32_t> powerAddress; // right after the terms block unless given
        std::optional<std::int32_t> powerSize;    // the block's own size unless given
        bool corruptTermsCrc = false;
        bool corruptPowerCrc = false;
        bool corruptRegionCrc = false;
    };
    // The data of a well-made instrument: the serial, offset bases 25 MHz (four), power records every 100 MHz
    // from 0 to 1.4 GHz from `outputLevel` with power and reference level 0 dBm, and a term record every 1 MHz
    // up to 1.3 GHz with the terms of the instrument's own error boxes.
    static FactoryData defaultFactoryData(int revision, std::uint32_t serial);
    // Erases the flash from 0x1000 and lays the header, the terms block, the power block and the region's
    // CRC out as the header says (each block's CRC after its records, the region's after the power block).
    void writeFactoryData(const FactoryData& data);

    // A point record as decoded.
    struct PllSetting
    {
        int r = 0;
        int integer = 0;
        int fraction = 0;
        int modulus = 0;
        // (INT + FRAC / MOD) x 20 MHz / R; none for R or MOD 0.
        std::optional<double> frequency() const;
    };
    struct Point
    {
        std::uint16_t head = 0;
        std::array<PllSetting, 4> plls{}; // source low, source high, LO low, LO high
        int dacCode = 0;
        std::optional<double> source; // F(source high) - F(source low)
        std::optional<double> lo;     // F(LO high) - F(LO low)
    };
    static Point decodePoint(std::span<const std::uint8_t> record);

    struct ReceivedSettings
    {
        std::optional<std::uint8_t> mode;
        bool started = false;
        std::array<std::uint16_t, 4> bandWords{};
        std::optional<std::uint16_t> settle; // in 5 us units
        std::uint16_t ifCode = 0;
        std::uint16_t levelStep = 0;
        std::uint64_t setupRecords = 0;
        std::uint64_t bandRecords = 0;
        std::uint64_t pointRecords = 0;
        std::optional<Point> lastPoint;
        // The output level (dBm) of every point record since the last `clearLevels`, in order, while the
        // function records.
        std::vector<double> levels;
    };
    // Any thread.
    ReceivedSettings received() const;
    void clearLevels();
    void setSignalModel(std::shared_ptr<const sim::SignalModel> model);
    std::shared_ptr<const sim::SignalModel> signalModel() const;

    // Readings at a frequency for a source amplitude (volts on a 1-ohm scale): T1, T2, R.
    struct Readings
    {
        std::complex<double> t1, t2, r;
    };
    Readings readingsAt(double frequency, double amplitude) const;
    static std::vector<std::uint8_t> dataReply(std::uint16_t head, const Readings& readings);
    static std::vector<std::uint8_t> markerReply(std::uint16_t tag);

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;

private:
    void handleRecord(std::span<const std::uint8_t> record);
    void answerPoint(const Point& point, std::uint16_t levelStep);

    const sdk::DeviceSpec* m_spec;
    SimMemoryImage m_memory;
    std::array<SimMemoryImage, SimFlashPort::kBankCount> m_banks{SimMemoryImage(0), SimMemoryImage(0), SimMemoryImage(0),
                                                                 SimMemoryImage(0)};
    SimFlashPort m_flash;

    mutable std::mutex m_mutex;
    ReceivedSettings m_received;
    std::shared_ptr<const sim::SignalModel> m_model;

    // Bus thread.
    std::vector<std::uint8_t> m_partial;
};

} // namespace dud::devices::simusb
