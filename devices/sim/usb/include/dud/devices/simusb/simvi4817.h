// The emulated Vi4817 two-port analyzer on the simulated bus, written from its wire tables: the 32-byte Qa
// request records (controls, point setup, point records with the LO and RF settings and the RF DDS word), data
// records with the readings of the receivers T1, R1 and T2 (the source drives port 1), the VCO status records
// of calibration mode from a VCO model per synthesizer, and, from the family analyzer it extends, the marker
// echo, stop acknowledgement, temperatures over request 0x90 and the file target. The source puts out the level
// its point record asks for through the instrument's output stage (`outputLevel`): the DAC word at 22, the
// step attenuator and discrete attenuator of the level word at 24; its factory power file describes that stage.
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace dud::devices::simusb {

// The VCO of one synthesizer as its band search settles: seven cores sharing 3.5 to 7.2 GHz in equal bands,
// the capacitor code falling from 511 to 0 across a core's band, a status value that grows with the core and
// the position in the band. Locked everywhere unless a point is made to unlock.
struct SimVi4817VcoModel
{
    static constexpr double kLowest = 3.5e9;
    static constexpr double kHighest = 7.2e9;
    static constexpr int kCores = 7;

    struct State
    {
        std::uint8_t core = 0;      // 1..7
        std::uint16_t capacitor = 0; // 9 bits
        std::uint8_t value = 0;     // the status value
        std::uint8_t lock = 2;      // 2: locked
    };
    static State at(double vcoFrequency);
    // The 16-bit status word: capacitor in bits 0-8, core in 9-11, lock state in 12-13.
    static std::uint16_t word(const State& state);
};

class SimVi4817 : public SimFamilyAnalyzer
{
public:
    // The latest "vi4817" record of the registry.
    static std::shared_ptr<SimVi4817> create(std::uint32_t serial);
    SimVi4817(const sdk::DeviceSpec& spec, std::uint32_t serial);

    // Reference frequencies by reference index and output dividers by divider code (code 15: 1; codes 1 and
    // above 15: none).
    static double referenceFrequency(int index);
    static std::optional<int> outputDivider(int code);
    // The IF frequency of an IF code (0: 12.9 MHz, 1: 13.2 MHz, 2: 18.6 MHz, 3: 18.5 MHz).
    static double ifFrequency(int code);

    // One synthesizer setting of a point record as the instrument reads it (10 bytes at 2 for the LO, at 12
    // for the RF).
    struct Setting
    {
        std::uint32_t fraction = 0;
        std::uint8_t n = 0;
        std::uint8_t direct = 0;
        std::uint8_t referenceIndex = 0;
        std::uint8_t dividerCode = 0;
        std::uint8_t core = 0;
        std::uint8_t tableByte = 0;
        std::uint16_t capacitor = 0;
        std::uint8_t level = 0;
        // 2 x reference x (N + fraction / 4294967295).
        double vcoFrequency() const;
        // The VCO through the output divider; none for an unknown divider code or reference index.
        std::optional<double> output() const;
    };
    static Setting decodeSetting(std::span<const std::uint8_t> record, std::size_t at);

    // A point record as decoded.
    struct Point
    {
        std::uint32_t index = 0; // high x 65280 + low
        Setting lo;
        Setting rf;
        std::uint8_t ifCode = 0;
        std::uint16_t dacCode = 0;
        std::uint16_t controlWord = 0;
        std::uint32_t ddsWord = 0;
        // The source frequency: the RF output, through the DDS (output x word / 2^32) unless direct.
        std::optional<double> rfFrequency;
        std::optional<double> loFrequency;
    };
    static Point decodePoint(std::span<const std::uint8_t> record);

    struct ReceivedSettings
    {
        std::optional<std::uint8_t> mode;
        std::optional<std::uint8_t> option;
        std::optional<std::uint8_t> frequencyAdjust;
        bool calibrationMode = false;
        std::uint8_t calibrationSelector = 0;
        std::optional<std::uint16_t> bandwidthIndex; // of the last point setup
        std::optional<std::uint16_t> settle;          // microseconds, of the last point setup
        std::uint64_t setupRecords = 0;
        std::uint64_t pointRecords = 0;
        std::uint64_t vcoRecords = 0;
        std::optional<Point> lastPoint;
        // The IF code of the last point record of every point index.
        std::map<std::uint32_t, std::uint8_t> ifCodes;
        // The level (dBm) the source put out at the last measured point.
        std::optional<double> sourceLevel;
    };
    // Any thread.
    ReceivedSettings received() const;
    // Any thread. The bench the instrument measures (by default the two-port default bench without noise).
    void setSignalModel(std::shared_ptr<const sim::SignalModel> model);
    std::shared_ptr<const sim::SignalModel> signalModel() const;
    // Any thread. Synthesizer 1 (RF) or 2 (LO) reports no lock at this calibration point.
    void unlockVcoPoint(int synthesizer, std::uint32_t point);
    // Any thread. The temperatures (degrees Celsius) of sensors 0 and 1 answered to request 0x90 (wIndex the
    // sensor; 8 bytes, float32 at 4); without them the family analyzer's single temperature answers.
    void setSensorTemperatures(float sensor0, float sensor1);
    // Faults of the data and VCO status records (FaultRule::Target::DataRecord): Drop, Garble (`data` at
    // `bytes`), Short (the record's bytes from `bytes` on arrive as zero), Unplug (after the record).
    // Any thread. Off: calibration mode answers no VCO status record at all.
    void setVcoAnswers(bool on) { m_vcoAnswers = on; }
    // The source amplitude the receivers see (square-root watts: 0 dBm).
    static constexpr double kSourceAmplitude = 0.0316227766016838;
    // The output stage: the level (dBm) at the DAC word 16384 with both attenuators out; the DAC word scales
    // the amplitude (16384 is unity, up to 65535); the step attenuator takes 0.5 dB a step (0 to 63 steps),
    // the discrete attenuator 30 dB. A DDS-generated point (no direct flag) loses the DDS's sin(x)/x at
    // x = pi / d (d = floor(400 MHz / f), 3 counting as 2) and gives half the DAC scale's amplitude (the
    // whole at d = 2). A point record with a DAC word of 0 (no power table) puts out the level of the unity
    // word. So the stage reaches -100 to +27 dBm on direct points and, whose DDS words end at 16383, up to
    // +20 dBm on DDS-generated ones.
    static constexpr double kUnityLevel = 15.0;
    static constexpr double kUnityDac = 16384.0;
    static constexpr double kStepDb = 0.5;
    static constexpr double kDiscreteDb = 30.0;
    static double outputLevel(const Point& point);
    // The readings of a point at a frequency, in the wire order of the data record: R1 (reading 1), T1
    // (reading 0), T2 (reading 2), for a source of `amplitude` (square-root watts).
    struct Readings
    {
        std::complex<double> r1, t1, t2;
    };
    Readings readingsAt(double frequency, double amplitude = kSourceAmplitude) const;

    // The records of this instrument.
    static std::vector<std::uint8_t> dataReply(std::uint32_t point, const Readings& readings);
    static std::vector<std::uint8_t> vcoReply(std::uint32_t point, std::uint16_t word2, std::uint8_t value2,
                                              std::uint16_t word1, std::uint8_t value1);

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;

private:
    // True when the record was the Vi4817's own (point, setup, controls that set state).
    bool handle(std::span<const std::uint8_t> record);
    void answerPoint(const Point& point);
    void answerVcoPoint(const Point& point);

    mutable std::mutex m_stateMutex;
    ReceivedSettings m_received;
    std::shared_ptr<const sim::SignalModel> m_model;
    std::set<std::pair<int, std::uint32_t>> m_unlocked;
    std::atomic<bool> m_vcoAnswers{true};
    std::optional<std::array<float, 2>> m_sensorTemperatures;

    // Bus thread.
    std::vector<std::uint8_t> m_pending;
};

} // namespace dud::devices::simusb
