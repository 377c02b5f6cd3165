/*
 * Simulates a two-port USB instrument that talks in 32-byte records. Control requests go to the
 * flash port or reset the stream. Stream bytes are gathered by receive() and cut into records for
 * handleRecord(): command records change the stored settings or are echoed, while point records
 * pass through decodePoint() and answerPoint() and come back as data records. The factory image
 * written at construction takes its power table from outputLevel(), the same law that sets the
 * level of a live point. m_mutex guards the received settings and the model pointer, and is
 * released before a point is answered or a reply is sent.
 */
#include <dud/devices/simusb/simqa2857.h>
#include <dud/devices/simusb/simusbbus.h>

#include "wirefields.h"

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/utils/crc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dud::devices::simusb {

using namespace wire;

namespace {

constexpr std::size_t kQa2857Record = 32;
// Start of the factory region; writeFactoryData() leaves the bytes below this address as they are.
constexpr std::uint32_t kQa2857Header = 0x1000;
constexpr std::size_t kQa2857HeaderSize = 53;
constexpr std::size_t kQa2857TermsLead = 82;  // count at 78, records from 82
constexpr std::size_t kQa2857PowerLead = 36;  // count at 32, records from 36
constexpr std::size_t kQa2857TermSize = 136;
constexpr std::size_t kQa2857PowerSize = 364;

// The width written is that of T, so the argument's type fixes the layout of a record; bytes go
// out in host order.
template <typename T> void appendQa2857(std::vector<std::uint8_t>& out, T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Overwrites in place and never grows the vector: out must already hold at + sizeof(T) bytes.
template <typename T> void placeQa2857(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// The CRC is taken before it is appended, so it covers the first length bytes and not itself.
// Flipping one bit gives a mismatch while the block keeps its size.
void appendQa2857Crc(std::vector<std::uint8_t>& block, std::size_t length, bool corrupt)
{
    std::uint32_t crc = sdk::utils::crc::calculateCrc32(block.data(), static_cast<std::uint32_t>(length));
    if (corrupt)
        crc ^= 1;
    appendQa2857(block, crc);
}

} // namespace

// Throws std::invalid_argument when the registry has no such revision, so a returned pointer is
// never null.
std::shared_ptr<SimQa2857> SimQa2857::create(int revision, std::uint32_t serial)
{
    const sdk::DeviceSpec* spec =
        sdk::deviceSpecRegistry().findByModelAndRevision(sdk::Model("qa2857"), static_cast<std::uint8_t>(revision));
    if (!spec)
        throw std::invalid_argument("no qa2857 of revision " + std::to_string(revision));
    return std::make_shared<SimQa2857>(*spec, serial);
}

// Only a pointer to spec is kept, so the spec must outlive this object. Revisions 3 and 5 get 512
// KiB of memory, the others 256 KiB. Noise is off, which leaves readings a plain function of the
// point and the model.
SimQa2857::SimQa2857(const sdk::DeviceSpec& spec, std::uint32_t serial)
    : SimUsbFunction(identityOf(spec, spec.usbIdsAfterFirmware), kQa2857Record), m_spec(&spec),
      m_memory(spec.hardwareRevision == 3 || spec.hardwareRevision == 5 ? 0x80000 : 0x40000),
      m_flash(m_memory, m_banks, SimFlashPort::Protection::None)
{
    sim::SimulationSettings settings;
    settings.noiseEnabled = false;
    m_model = std::make_shared<const sim::SignalModel>(2, settings);
    writeFactoryData(defaultFactoryData(spec.hardwareRevision, serial));
}

int SimQa2857::revision() const
{
    return m_spec->hardwareRevision;
}

std::array<int, 11> SimQa2857::dacTable(int revision)
{
    if (revision == 3 || revision == 5)
        return {450, 560, 710, 800, 890, 990, 1120, 1260, 1450, 2000, 2900};
    return {450, 500, 560, 630, 710, 800, 890, 990, 1120, 1260, 1450};
}

double SimQa2857::outputLevel(double frequency, int levelStep, int dacCode)
{
    const auto row = std::ranges::find(kRowSteps, levelStep & 7) - kRowSteps.begin();
    const double u = std::max(dacCode, 1) / 1000.0;
    return 20.0 * std::log10(u + 0.05 * u * u) - 5.0 * static_cast<double>(row) - 0.5 * frequency / 1e9;
}

// Builds 15 power records, 0 to 1400 MHz in 100 MHz steps, each with 8 level rows by 11 DAC codes,
// and then 1301 term records.
SimQa2857::FactoryData SimQa2857::defaultFactoryData(int revision, std::uint32_t serial)
{
    FactoryData d;
    d.serial = static_cast<std::int32_t>(serial);
    d.offsetBases = {25e6, 25e6, 25e6, 25e6};
    const auto dac = dacTable(revision);
    for (int i = 0; i <= 14; ++i) {
        PowerRecord p;
        p.frequencyMHz = static_cast<float>(100 * i);
        for (std::size_t r = 0; r < 8; ++r)
            for (std::size_t k = 0; k < 11; ++k)
                p.points[r][k] = static_cast<float>(outputLevel(p.frequencyMHz * 1e6, kRowSteps[r], dac[k]));
        d.power.push_back(p);
    }
    // The terms of the instrument's own error boxes (the bench's simulation with its default settings) every
    // 1 MHz from 0 to 1.3 GHz: Er, Ed, Es of both ports and Et from port 0 to port 1 in the second column.
    const sim::SignalModel model(2);
    for (int mhz = 0; mhz <= 1300; ++mhz) {
        // The record for 0 MHz is computed and stored at 9 kHz, that is 0.009 MHz.
        const double f = std::max(mhz * 1e6, 9e3);
        TermRecord t;
        t.frequencyMHz = f / 1e6;
        for (std::size_t port = 0; port < 2; ++port) {
            const sim::TwelveTerms own = model.receiverTerms(int(port), int(port), f);
            t.er[port] = own.reflectionTracking;
            t.ed[port] = own.directivity;
            t.es[port] = own.sourceMatch;
        }
        t.et = {std::complex<double>(0, 0), model.receiverTerms(1, 0, f).transmissionTracking};
        d.terms.push_back(t);
    }
    return d;
}

// Serialises both blocks first, since the header needs their final sizes and the power block's
// default address follows from the length of the terms block. The optional fields of data replace
// the derived counts, address and size in the image only; the records written stay the same.
void SimQa2857::writeFactoryData(const FactoryData& data)
{
    std::vector<std::uint8_t> terms(kQa2857TermsLead, 0);
    placeQa2857(terms, 78, data.termsCount.value_or(static_cast<std::int32_t>(data.terms.size())));
    for (const auto& t : data.terms) {
        appendQa2857(terms, t.frequencyMHz);
        for (const auto* pair : {&t.er, &t.ed, &t.es, &t.et})
            for (const auto& z : *pair) {
                appendQa2857(terms, z.real());
                appendQa2857(terms, z.imag());
            }
    }
    // From here terms.size() includes the four CRC bytes, and it is this size that the header
    // stores and the power address builds on.
    appendQa2857Crc(terms, terms.size(), data.corruptTermsCrc);

    std::vector<std::uint8_t> power(kQa2857PowerLead, 0);
    placeQa2857(power, 32, data.powerCount.value_or(static_cast<std::int32_t>(data.power.size())));
    for (const auto& p : data.power) {
        appendQa2857(power, p.frequencyMHz);
        appendQa2857(power, p.power);
        appendQa2857(power, p.refLevel);
        for (const auto& row : p.points)
            for (const float v : row)
                appendQa2857(power, v);
    }
    appendQa2857Crc(power, power.size(), data.corruptPowerCrc);

    const auto termsAddress = static_cast<std::uint32_t>(data.termsAddress);
    // Without an override the power block follows the terms block with no gap.
    const auto powerAddress = static_cast<std::uint32_t>(
        data.powerAddress.value_or(static_cast<std::int32_t>(termsAddress + terms.size())));
    // Layout: signature at 0, serial at 1, four 8-byte offset bases from 5 to 36, then address and
    // size of the terms (37, 41) and of the power block (45, 49), ending at byte 53.
    std::vector<std::uint8_t> header(kQa2857HeaderSize, 0);
    header[0] = data.signature;
    placeQa2857(header, 1, data.serial);
    for (std::size_t i = 0; i < 4; ++i)
        placeQa2857(header, 5 + 8 * i, data.offsetBases[i]);
    placeQa2857(header, 37, data.termsAddress);
    placeQa2857(header, 41, static_cast<std::int32_t>(terms.size()));
    placeQa2857(header, 45, static_cast<std::int32_t>(powerAddress));
    placeQa2857(header, 49, data.powerSize.value_or(static_cast<std::int32_t>(power.size())));

    // The erase must come before the writes: it clears everything from the header to the end of
    // memory, including blocks left by an earlier call.
    m_memory.erase(kQa2857Header, m_memory.size() - kQa2857Header);
    m_memory.write(kQa2857Header, header);
    m_memory.write(termsAddress, terms);
    m_memory.write(powerAddress, power);
    // The region's CRC over 0x1000 up to the end of the power block.
    const std::uint32_t end = powerAddress + static_cast<std::uint32_t>(power.size());
    // Left out when the addresses in data put the end at or before the header, or leave no room
    // for the four CRC bytes.
    if (end > kQa2857Header && end + 4 <= m_memory.size()) {
        std::vector<std::uint8_t> region(end - kQa2857Header);
        // Read back from memory, so the CRC covers what is really stored, with any gaps or
        // overlaps between the blocks.
        m_memory.read(kQa2857Header, region);
        appendQa2857Crc(region, region.size(), data.corruptRegionCrc);
        // appendQa2857Crc() has lengthened region by four bytes, and only those are written.
        m_memory.write(end, std::span<const std::uint8_t>(region).subspan(region.size() - 4));
    }
}

// Empty when a divider is zero, as in an unprogrammed record. Example: integer 50, fraction 1,
// modulus 4 and r 2 give 50.25 x 20 MHz / 2 = 502.5 MHz.
std::optional<double> SimQa2857::PllSetting::frequency() const
{
    if (r == 0 || modulus == 0)
        return std::nullopt;
    return (integer + double(fraction) / modulus) * 20e6 / r;
}

// Expects a full 32-byte record; the length is not checked here, and receive() passes slices of
// exactly that size.
SimQa2857::Point SimQa2857::decodePoint(std::span<const std::uint8_t> record)
{
    Point p;
    p.head = static_cast<std::uint16_t>(readLe(record, 0, 2));
    static constexpr std::array<std::size_t, 4> kAt{2, 8, 14, 20};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = kAt[i];
        auto& s = p.plls[i];
        // Nine bits of integer and seven of r share two bytes: 0x2C 0x05 gives integer 0x12C = 300
        // and r = 2.
        s.integer = record[at] | (record[at + 1] & 1) << 8;
        s.r = record[at + 1] >> 1;
        s.fraction = static_cast<int>(readLe(record, at + 2, 2));
        s.modulus = static_cast<int>(readLe(record, at + 4, 2));
    }
    p.dacCode = static_cast<int>(readLe(record, 26, 2) & 0x0FFF);
    const auto sl = p.plls[0].frequency();
    const auto sh = p.plls[1].frequency();
    const auto ll = p.plls[2].frequency();
    const auto lh = p.plls[3].frequency();
    // Source and LO are each the difference of two PLLs, second minus first and fourth minus
    // third. With either PLL undefined the value stays unset, which answerPoint() tests.
    if (sl && sh)
        p.source = *sh - *sl;
    if (ll && lh)
        p.lo = *lh - *ll;
    return p;
}

// Returns a copy made under the lock, so the caller sees one consistent state while records keep
// arriving.
SimQa2857::ReceivedSettings SimQa2857::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void SimQa2857::clearLevels()
{
    std::lock_guard lock(m_mutex);
    m_received.levels.clear();
}

// Swaps the pointer only. A reading in progress holds its own shared_ptr from signalModel() and
// finishes on the old model.
void SimQa2857::setSignalModel(std::shared_ptr<const sim::SignalModel> model)
{
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
}

std::shared_ptr<const sim::SignalModel> SimQa2857::signalModel() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

// Takes the model once, so that error boxes and network come from the same one even if it is
// replaced meanwhile. Port 0 drives; t1 and t2 are the waves b at the two ports and r is the wave
// a at port 0, each scaled by its receiver's gain and the amplitude.
SimQa2857::Readings SimQa2857::readingsAt(double frequency, double amplitude) const
{
    const auto model = signalModel();
    std::vector<sim::ErrorBox> boxes;
    sim::SMatrix network;
    sim::SignalModel::Waves waves;
    std::vector<std::complex<double>> scratch;
    model->errorBoxes(frequency, boxes);
    model->connectedNetwork(frequency, network);
    model->solve(0, boxes, network, waves, scratch);
    Readings r;
    r.t1 = amplitude * boxes[0].testGain * waves.b0[0];
    r.t2 = amplitude * boxes[1].testGain * waves.b0[1];
    r.r = amplitude * boxes[0].referenceGain * waves.a0[0];
    return r;
}

// Six floats follow the head without padding, real before imaginary: t1 at 2, t2 at 10, r at 18.
// Bytes 26 to 31 stay zero. Narrowing to float happens only here.
std::vector<std::uint8_t> SimQa2857::dataReply(std::uint16_t head, const Readings& readings)
{
    std::vector<std::uint8_t> record(kQa2857Record, 0);
    putLe(record, 0, head, 2);
    std::size_t at = 2;
    for (const auto& z : {readings.t1, readings.t2, readings.r}) {
        for (const double part : {z.real(), z.imag()}) {
            const auto single = static_cast<float>(part);
            std::memcpy(record.data() + at, &single, 4);
            at += 4;
        }
    }
    return record;
}

std::vector<std::uint8_t> SimQa2857::markerReply(std::uint16_t tag)
{
    std::vector<std::uint8_t> record(kQa2857Record, 0);
    putLe(record, 0, 0xFFFB, 2);
    putLe(record, 2, tag, 2);
    return record;
}

// Only vendor requests (type 2) are served. The flash port is asked first, and what it does not
// claim is either the stream reset or a stall.
SimUsbFunction::ControlAnswer SimQa2857::control(const sdk::usb::ControlRequest& setup,
                                                 std::span<const std::uint8_t> data, std::span<std::uint8_t> reply)
{
    if (setup.type != 2)
        return {sdk::usb::TransferStatus::Stall};
    if (const auto answer = m_flash.control(setup, data, reply))
        return {answer->status, answer->length};
    // Dropping the partial record as well makes the next byte received the start of a new record;
    // a leftover would shift every later one.
    if (setup.request == kResetStream && setup.direction == 1) {
        dropReplies();
        m_partial.clear();
        return {};
    }
    return {sdk::usb::TransferStatus::Stall};
}

// Transfers need not line up with records. After 70 bytes, two records are handled and 6 bytes
// wait in m_partial for 26 more.
void SimQa2857::receive(std::span<const std::uint8_t> bytes)
{
    m_partial.insert(m_partial.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (; at + kQa2857Record <= m_partial.size(); at += kQa2857Record)
        handleRecord(std::span<const std::uint8_t>(m_partial).subspan(at, kQa2857Record));
    m_partial.erase(m_partial.begin(), m_partial.begin() + static_cast<std::ptrdiff_t>(at));
}

// Each record is logged before it is interpreted, so unknown commands show up in the log too.
void SimQa2857::handleRecord(std::span<const std::uint8_t> record)
{
    SimUsbLogEntry entry{SimUsbLogEntry::Kind::Record};
    entry.data.assign(record.begin(), record.end());
    appendLogEntry(std::move(entry));

    const auto head = static_cast<std::uint16_t>(readLe(record, 0, 2));
    // Heads below 0xFF00 are point numbers, echoed in the reply; those from 0xFF00 up are
    // commands.
    if (head < 0xFF00) {
        const Point point = decodePoint(record);
        std::uint16_t step = 0;
        {
            std::lock_guard lock(m_mutex);
            ++m_received.pointRecords;
            m_received.lastPoint = point;
            step = m_received.levelStep;
        }
        // Called outside the locked block because answerPoint() takes m_mutex itself. The step was
        // copied under the lock, so a later setup record does not affect this point.
        answerPoint(point, step);
        return;
    }
    std::vector<std::uint8_t> reply;
    {
        std::lock_guard lock(m_mutex);
        switch (head) {
        // The tag is echoed, so a host can tell which marker a reply belongs to.
        case 0xFFFB:
            reply = markerReply(static_cast<std::uint16_t>(readLe(record, 2, 2)));
            break;
        case 0xFFFF:
            reply.assign(kQa2857Record, 0);
            putLe(reply, 0, 0xFFFF, 2);
            break;
        case 0xFFFE:
            m_received.started = true;
            break;
        case 0xFFF2:
            m_received.mode = record[2];
            break;
        case 0xFFFD:
            for (std::size_t i = 0; i < 4; ++i)
                m_received.bandWords[i] = static_cast<std::uint16_t>(readLe(record, 2 + 2 * i, 2));
            ++m_received.bandRecords;
            break;
        // The levelStep stored here applies to the points that follow, until the next setup
        // record.
        case 0xFFFC:
            m_received.settle = static_cast<std::uint16_t>(readLe(record, 2, 2));
            m_received.ifCode = static_cast<std::uint16_t>(readLe(record, 4, 2));
            m_received.levelStep = static_cast<std::uint16_t>(readLe(record, 6, 2));
            ++m_received.setupRecords;
            break;
        default:
            break;
        }
    }
    if (!reply.empty())
        sendReplies(reply);
}

// Sends one data record for every point, even one that cannot be tuned, so replies stay in step
// with points; such a reply carries zero readings.
void SimQa2857::answerPoint(const Point& point, std::uint16_t levelStep)
{
    Readings readings;
    if (point.source && point.lo && *point.source > 0.0) {
        const double level = outputLevel(*point.source, levelStep, point.dacCode);
        {
            std::lock_guard lock(m_mutex);
            if (recording())
                m_received.levels.push_back(level);
        }
        // What the source puts out reaches a power sensor at its port (port 1 sources) whatever the LO does;
        // the receivers see it only where the LO runs one IF above it.
        const double amplitude = std::pow(10.0, (level - 30.0) / 20.0);
        reportSource(*signalModel(), *point.source, 0, amplitude);
        if (std::abs(*point.lo - *point.source - kIf) < 10e3)
            readings = readingsAt(*point.source, amplitude);
    }
    sendDataRecord(dataReply(point.head, readings));
}

} // namespace dud::devices::simusb
