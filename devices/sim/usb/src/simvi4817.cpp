/*
 * Plays the device end of a record stream: incoming bytes are cut into 32-byte records, point
 * records are decoded into synthesizer settings, and each is answered with simulated receiver
 * readings or, in calibration mode, with the state of both VCOs. Setting records only update
 * m_received, so the calibration switch must arrive before the points it is meant for. Records and
 * control requests not handled here go to SimFamilyAnalyzer. m_stateMutex guards the received
 * settings, signal model, unlocked points and sensor temperatures, and is released before an
 * answer is sent.
 */
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simvi4817.h>

#include "wirefields.h"

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace dud::devices::simusb {

using namespace wire;

namespace {

constexpr std::size_t kVi4817Record = 32;
// Equals 0xFF00. A point's low part stays below it, so the first two bytes of a point record never
// look like one of the 0xFFxx heads that handle() tells apart.
constexpr std::uint32_t kVi4817PointSpan = 65280;

void putVi4817Float(std::vector<std::uint8_t>& record, std::size_t at, double value)
{
    const auto single = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &single, 4);
    putLe(record, at, bits, 4);
}

} // namespace

SimVi4817VcoModel::State SimVi4817VcoModel::at(double vcoFrequency)
{
    const double band = (kHighest - kLowest) / kCores;
    // The upper clamp stays just under kCores, so a frequency at or above kHighest still falls in
    // the last core instead of one past it.
    const double position = std::clamp((vcoFrequency - kLowest) / band, 0.0, kCores - 1e-9);
    const int core = static_cast<int>(position);
    const double within = position - core;
    State state;
    state.core = static_cast<std::uint8_t>(core + 1);
    // The capacitor falls from 511 to 0 across a core while the value climbs by up to 14. Halfway
    // through core 1 they are 256 and 16 + 7 = 23.
    state.capacitor = static_cast<std::uint16_t>(std::lround(511.0 * (1.0 - within)));
    state.value = static_cast<std::uint8_t>(16 * (core + 1) + static_cast<int>(within * 15.0));
    state.lock = 2;
    return state;
}

std::uint16_t SimVi4817VcoModel::word(const State& state)
{
    // Capacitor in bits 0 to 8, core in 9 to 11, lock in 12 and 13. Capacitor 256, core 1 and lock
    // 2 give 0x2300.
    return static_cast<std::uint16_t>((state.capacitor & 0x1FF) | (state.core & 7) << 9 | (state.lock & 3) << 12);
}

std::shared_ptr<SimVi4817> SimVi4817::create(std::uint32_t serial)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("vi4817"));
    if (!spec)
        throw std::invalid_argument("no vi4817 record in the registry");
    return std::make_shared<SimVi4817>(*spec, serial);
}

SimVi4817::SimVi4817(const sdk::DeviceSpec& spec, std::uint32_t serial) : SimFamilyAnalyzer(spec, serial)
{
    sim::SimulationSettings settings;
    // Without noise, until setSignalModel puts another model in place.
    settings.noiseEnabled = false;
    m_model = std::make_shared<const sim::SignalModel>(2, settings);
}

double SimVi4817::referenceFrequency(int index)
{
    static constexpr std::array<double, 7> kReferences{90e6,          1.98e9 / 23.0, 1.98e9 / 24.0, 2.5e9 / 27.0,
                                                       2.5e9 / 28.0, 2.5e9 / 29.0,  2.5e9 / 30.0};
    return index >= 0 && index < 7 ? kReferences[static_cast<std::size_t>(index)] : 0.0;
}

std::optional<int> SimVi4817::outputDivider(int code)
{
    // Code 1 is no divider of the table.
    static constexpr std::array<int, 16> kDividers{2, 0, 4, 6, 8, 12, 16, 24, 32, 36, 48, 64, 96, 128, 192, 1};
    // A zero in the table marks a code without a divider; it must not get through, because
    // output() divides by the result.
    if (code < 0 || code > 15 || kDividers[static_cast<std::size_t>(code)] == 0)
        return std::nullopt;
    return kDividers[static_cast<std::size_t>(code)];
}

double SimVi4817::ifFrequency(int code)
{
    static constexpr std::array<double, 4> kIfs{12.9e6, 13.2e6, 18.6e6, 18.5e6};
    return kIfs[static_cast<std::size_t>(code & 3)];
}

double SimVi4817::Setting::vcoFrequency() const
{
    // The fraction is scaled by 2^32 - 1, so its highest value adds one whole step of n. Reference
    // 0 with n = 50 gives 2 * 90 MHz * 50 = 9 GHz, and 9.18 GHz with the fraction full.
    return 2.0 * referenceFrequency(referenceIndex) * (n + fraction / 4294967295.0);
}

std::optional<double> SimVi4817::Setting::output() const
{
    const auto divider = outputDivider(dividerCode);
    // The reference field is four bits wide but the table holds seven entries, so 7 to 15 give no
    // output rather than 0 Hz.
    if (!divider || referenceIndex > 6)
        return std::nullopt;
    return vcoFrequency() / *divider;
}

// Reads the ten bytes of one synthesizer from `at` on; the record must reach that far, as nothing
// is checked here. Bits 6 and 7 of the sixth byte are left out: in the RF setting they carry the
// IF code, which decodePoint takes from byte 17.
SimVi4817::Setting SimVi4817::decodeSetting(std::span<const std::uint8_t> record, std::size_t at)
{
    Setting s;
    s.fraction = readLe(record, at, 4);
    s.n = record[at + 4];
    s.direct = record[at + 5] & 3;
    s.referenceIndex = (record[at + 5] >> 2) & 0x0F;
    s.dividerCode = record[at + 6] & 0x0F;
    s.core = (record[at + 6] >> 4) & 7;
    s.tableByte = record[at + 7];
    const auto word = static_cast<std::uint16_t>(readLe(record, at + 8, 2));
    s.capacitor = word & 0x1FF;
    s.level = static_cast<std::uint8_t>(word >> 10);
    return s;
}

SimVi4817::Point SimVi4817::decodePoint(std::span<const std::uint8_t> record)
{
    Point p;
    // The index is split into a span count at byte 30 and a remainder at byte 0: count 1 and
    // remainder 10 make point 65290.
    p.index = readLe(record, 30, 2) * kVi4817PointSpan + readLe(record, 0, 2);
    p.lo = decodeSetting(record, 2);
    p.rf = decodeSetting(record, 12);
    p.ifCode = (record[17] >> 6) & 3;
    p.dacCode = static_cast<std::uint16_t>(readLe(record, 22, 2));
    p.controlWord = static_cast<std::uint16_t>(readLe(record, 24, 2));
    p.ddsWord = readLe(record, 26, 4);
    p.loFrequency = p.lo.output();
    // Unless the direct bits are set, the RF output is scaled by the DDS word as a fraction of
    // 2^32: a word of 0x40000000 turns 2.25 GHz into 562.5 MHz. With an invalid divider or
    // reference the frequency stays empty, and answerPoint then sends its default readings.
    if (const auto rf = p.rf.output())
        p.rfFrequency = p.rf.direct ? *rf : *rf * (p.ddsWord / 4294967296.0);
    return p;
}

SimVi4817::ReceivedSettings SimVi4817::received() const
{
    std::lock_guard lock(m_stateMutex);
    return m_received;
}

void SimVi4817::setSignalModel(std::shared_ptr<const sim::SignalModel> model)
{
    // The model must not be null and needs two ports, as answerPoint dereferences it and
    // readingsAt uses error boxes 0 and 1.
    std::lock_guard lock(m_stateMutex);
    m_model = std::move(model);
}

std::shared_ptr<const sim::SignalModel> SimVi4817::signalModel() const
{
    std::lock_guard lock(m_stateMutex);
    return m_model;
}

// Synthesizer 1 is the RF and 2 the LO, as answerVcoPoint looks them up; other numbers have no
// effect there.
void SimVi4817::unlockVcoPoint(int synthesizer, std::uint32_t point)
{
    std::lock_guard lock(m_stateMutex);
    m_unlocked.emplace(synthesizer, point);
}

double SimVi4817::outputLevel(const Point& point)
{
    // A DAC code of 0 counts as unity, which also keeps the logarithm below finite.
    double dac = point.dacCode == 0 ? kUnityDac : point.dacCode;
    if (point.rfFrequency && point.rf.direct == 0 && *point.rfFrequency > 0.0) {
        auto d = static_cast<long long>(std::floor(4e8 / *point.rfFrequency));
        if (d == 3)
            d = 2;
        // Applies only to outputs scaled by the DDS word, up to 200 MHz. At 100 MHz d is 4 and
        // sin(x)/x is about 0.90; between 100 and 133 MHz d would be 3 and is taken as 2, where
        // the factor is 0.64 doubled.
        if (d >= 2) {
            const double x = std::numbers::pi / static_cast<double>(d);
            dac *= std::sin(x) / x * (d == 2 ? 2.0 : 1.0) * kUnityDac / 8191.0;
        }
    }
    const unsigned word = point.controlWord;
    // The step count has its low five bits in bits 10 to 14 of the word and its sixth in bit 9, so
    // 0x0600 means 1 + 32 = 33 steps.
    const unsigned steps = ((word >> 10) & 0x1F) | ((word >> 9) & 1) << 5;
    const bool discrete = (word & 0x8000) != 0;
    return kUnityLevel + 20.0 * std::log10(dac / kUnityDac) - kStepDb * steps - (discrete ? kDiscreteDb : 0.0);
}

SimVi4817::Readings SimVi4817::readingsAt(double frequency, double amplitude) const
{
    // Holding its own reference keeps the model alive if setSignalModel swaps it meanwhile, and
    // lets the solving run without the lock.
    const auto model = signalModel();
    std::vector<sim::ErrorBox> boxes;
    sim::SMatrix network;
    sim::SignalModel::Waves waves;
    std::vector<std::complex<double>> scratch;
    model->errorBoxes(frequency, boxes);
    model->connectedNetwork(frequency, network);
    model->solve(0, boxes, network, waves, scratch);
    Readings r;
    r.r1 = amplitude * boxes[0].referenceGain * waves.a0[0];
    r.t1 = amplitude * boxes[0].testGain * waves.b0[0];
    r.t2 = amplitude * boxes[1].testGain * waves.b0[1];
    return r;
}

std::vector<std::uint8_t> SimVi4817::dataReply(std::uint32_t point, const Readings& readings)
{
    std::vector<std::uint8_t> record(kVi4817Record, 0);
    // Splits the point the way decodePoint joins it, but with the span count at byte 2 instead of
    // 30. Bytes 28 to 31 stay zero.
    putLe(record, 0, point % kVi4817PointSpan, 2);
    putLe(record, 2, point / kVi4817PointSpan, 2);
    putVi4817Float(record, 4, readings.r1.real());
    putVi4817Float(record, 8, readings.r1.imag());
    putVi4817Float(record, 12, readings.t1.real());
    putVi4817Float(record, 16, readings.t1.imag());
    putVi4817Float(record, 20, readings.t2.real());
    putVi4817Float(record, 24, readings.t2.imag());
    return record;
}

// Synthesizer 2 comes first, both in the arguments and in the record: word and value at bytes 4 to
// 6, then synthesizer 1 at 7 to 9. The point goes out as its low 16 bits, without the span count
// dataReply sends.
std::vector<std::uint8_t> SimVi4817::vcoReply(std::uint32_t point, std::uint16_t word2, std::uint8_t value2,
                                              std::uint16_t word1, std::uint8_t value1)
{
    std::vector<std::uint8_t> record(kVi4817Record, 0);
    putLe(record, 0, point & 0xFFFF, 2);
    putLe(record, 4, word2, 2);
    record[6] = value2;
    putLe(record, 7, word1, 2);
    record[9] = value1;
    return record;
}

void SimVi4817::setSensorTemperatures(float sensor0, float sensor1)
{
    std::lock_guard lock(m_stateMutex);
    m_sensorTemperatures = std::array<float, 2>{sensor0, sensor1};
}

SimUsbFunction::ControlAnswer SimVi4817::control(const sdk::usb::ControlRequest& setup,
                                                 std::span<const std::uint8_t> data, std::span<std::uint8_t> reply)
{
    // Drops a half-received record so that the next bytes start on a record boundary. The request
    // still goes on to the family analyzer below. m_pending is not under m_stateMutex, so this
    // must not run at the same time as receive().
    if (setup.type == 2 && setup.request == kResetStream && setup.direction == 1)
        m_pending.clear();
    if (setup.type == 2 && setup.request == kTemperature && setup.direction == 0) {
        std::lock_guard lock(m_stateMutex);
        // Until setSensorTemperatures has been called, the family analyzer answers this request.
        // Afterwards index 0 or 1 picks the sensor, and its float fills the last four of eight
        // bytes.
        if (m_sensorTemperatures) {
            if (setup.index > 1 || reply.size() < 8)
                return {sdk::usb::TransferStatus::Stall};
            std::fill(reply.begin(), reply.begin() + 8, 0);
            std::memcpy(reply.data() + 4, &(*m_sensorTemperatures)[setup.index], 4);
            return {sdk::usb::TransferStatus::Completed, 8};
        }
    }
    return SimFamilyAnalyzer::control(setup, data, reply);
}

void SimVi4817::receive(std::span<const std::uint8_t> bytes)
{
    // Records need not line up with transfers: of 40 bytes, 32 are handled and 8 wait, and 24 more
    // complete the next record.
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (; at + kVi4817Record <= m_pending.size(); at += kVi4817Record) {
        const auto record = std::span<const std::uint8_t>(m_pending).subspan(at, kVi4817Record);
        if (!handle(record))
            SimFamilyAnalyzer::receive(record); // marker, start, stop: the family analyzer's answers
    }
    // Erased only after the loop, because each record is a view into m_pending and would shift
    // under its reader.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
}

// Returns false, with nothing logged or stored, for a head that belongs to the family analyzer.
bool SimVi4817::handle(std::span<const std::uint8_t> record)
{
    const auto head = static_cast<std::uint16_t>(readLe(record, 0, 2));
    const bool point = head < 0xFF00;
    const bool own = point || head == 0xFFFC || head == 0xFFF2 || head == 0xFFF8 || head == 0xFFF1 ||
                     head == 0xFFEE;
    if (!own)
        return false;
    SimUsbLogEntry entry{SimUsbLogEntry::Kind::Record};
    entry.data.assign(record.begin(), record.end());
    appendLogEntry(std::move(entry));

    if (point) {
        const Point decoded = decodePoint(record);
        bool calibration = false;
        {
            // The lock ends with this block because answerPoint and answerVcoPoint take the same
            // mutex. The calibration flag is copied out under it, so the choice below uses the
            // mode in force when the point arrived.
            std::lock_guard lock(m_stateMutex);
            ++m_received.pointRecords;
            m_received.lastPoint = decoded;
            m_received.ifCodes[decoded.index] = decoded.ifCode;
            calibration = m_received.calibrationMode;
        }
        if (calibration)
            answerVcoPoint(decoded);
        else
            answerPoint(decoded);
        return true;
    }
    // Setting records change state but send no reply.
    std::lock_guard lock(m_stateMutex);
    switch (head) {
    case 0xFFFC:
        m_received.bandwidthIndex = static_cast<std::uint16_t>(readLe(record, 2, 2));
        m_received.settle = static_cast<std::uint16_t>(readLe(record, 4, 2));
        ++m_received.setupRecords;
        break;
    case 0xFFF2:
        m_received.mode = record[2];
        break;
    case 0xFFF8:
        m_received.option = record[2];
        break;
    case 0xFFF1:
        m_received.frequencyAdjust = record[2];
        break;
    case 0xFFEE:
        m_received.calibrationMode = record[2] != 0;
        m_received.calibrationSelector = record[3];
        break;
    default:
        break;
    }
    return true;
}

void SimVi4817::answerPoint(const Point& point)
{
    Readings readings;
    if (point.rfFrequency && *point.rfFrequency > 0.0) {
        const double level = outputLevel(point);
        // Takes the level as dBm and gives the square root of the power in watts: 0 dBm becomes
        // about 0.0316, whose square is 1 mW.
        const double amplitude = std::pow(10.0, (level - 30.0) / 20.0);
        {
            std::lock_guard lock(m_stateMutex);
            m_received.sourceLevel = level;
        }
        // What the source puts out reaches a power sensor at its port whatever the LO does; the receivers see
        // it only where the LO runs one IF (of the record's IF code) above it.
        const auto model = signalModel();
        reportSource(*model, *point.rfFrequency, 0, amplitude);
        // The difference is signed, so an LO below the RF does not count. With IF code 0 and an RF
        // of 1 GHz, the LO must lie within 10 kHz of 1.0129 GHz.
        if (point.loFrequency && std::abs(*point.loFrequency - *point.rfFrequency - ifFrequency(point.ifCode)) < 10e3)
            readings = readingsAt(*point.rfFrequency, amplitude);
    }
    // Sent even when nothing was received, so that each point outside calibration mode gets its
    // record.
    sendDataRecord(dataReply(point.index, readings));
}

void SimVi4817::answerVcoPoint(const Point& point)
{
    if (!m_vcoAnswers)
        return;
    // Uses the VCO frequencies before the output dividers, so a point with an invalid divider code
    // is still answered.
    auto rf = SimVi4817VcoModel::at(point.rf.vcoFrequency());
    auto lo = SimVi4817VcoModel::at(point.lo.vcoFrequency());
    {
        std::lock_guard lock(m_stateMutex);
        // Lock 1 replaces the 2 that at() sets, marking this synthesizer as unlocked for the
        // point.
        if (m_unlocked.contains({1, point.index}))
            rf.lock = 1;
        if (m_unlocked.contains({2, point.index}))
            lo.lock = 1;
        ++m_received.vcoRecords;
    }
    sendDataRecord(vcoReply(point.index, SimVi4817VcoModel::word(lo), lo.value, SimVi4817VcoModel::word(rf), rf.value));
}

} // namespace dud::devices::simusb
