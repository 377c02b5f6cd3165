/*
 * Simulates the USB side of several analyzer families that share 32-byte request records but
 * differ in layout. Incoming bytes are cut into records, logged, and split into control records,
 * which change state or are acknowledged, and point records. A point is decoded into VCO and
 * output frequencies, then answered either with a capacitor index (VCO mode) or with waves solved
 * by the signal model. The kind chosen at construction selects the layouts. m_mutex guards the
 * signal model, VCO faults, cap script, source levels, coefficients and decoded points, which
 * callers may change or read while records are handled.
 */
#include <dud/devices/simusb/simlegacyanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>

#include "wirefields.h"

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;
using namespace wire;

namespace {

constexpr std::size_t kLegacyRequestSize = 32;
// The divisor is 2^32 - 1, so a fraction word of all ones adds a whole 1 to the ratio.
constexpr double kFracModulus = 4294967295.0;

// An empty result marks a model this class does not simulate; create turns it into an exception. A
// new model must be listed here and also needs its layout covered by the switches on the kind in
// handlePoint.
std::optional<SimLegacyAnalyzer::Kind> legacyKindOf(const sdk::Model& model)
{
    using K = SimLegacyAnalyzer::Kind;
    if (model == sdk::Model("hb9382"))
        return K::Pelvar93822;
    for (const char* m : {"tyc5471", "tyc8725", "tyc9253", "nolt5471", "nolt8725", "nolt9253"})
        if (model == sdk::Model(m))
            return K::PelvarP5471;
    if (model == sdk::Model("tyc7293") || model == sdk::Model("hb7293"))
        return K::PelvarU7293;
    // The UX models take the same requests and answer the same records.
    for (const char* m : {"lof3146_4", "lof3146_6", "lof3146_8", "lof3146_10", "lof3146_12", "lof3146_14",
                          "lof3146_16", "lof3804", "lof3806", "lof3808", "lof3810", "lof3812", "lof3814", "lof3816"})
        if (model == sdk::Model(m))
            return K::Ze3146;
    return std::nullopt;
}

// UX reply records by port count.
std::size_t uxRecordSize(int ports)
{
    // Each size must hold the 4-byte head plus the 16 bytes per port that dataReply writes: 8
    // ports need 132 of 160 bytes, 16 ports 260 of 288.
    switch (ports) {
    case 4:
    case 6:
        return 128;
    case 8:
        return 160;
    case 10:
        return 192;
    case 12:
        return 240;
    case 14:
        return 256;
    default:
        return 288;
    }
}

// The register words of a point as they arrive: bytes 0-3 the 32-bit word, then the setting bytes from 4.
struct LegacyWord
{
    // Byte 4 is the whole part of the ratio, 5 and 6 hold divider and reference bits, 7 the core
    // and 8 the capacitor index. Layouts with fewer setting bytes leave the tail zero.
    std::array<std::uint8_t, 12> bytes{};
    double ratio() const
    {
        // A fraction word of 0x80000000 with byte 4 at 50 gives a ratio of about 50.5.
        const std::uint32_t frac = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                   std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
        return bytes[4] + frac / kFracModulus;
    }
};

// Reference frequencies of the word layouts.
constexpr std::array<double, 6> kZeReferences{80000000.0,        98461538.46153846, 93090909.0909091,
                                              94814814.81481482, 85333333.33333333, 80000000.0};
constexpr std::array<double, 4> kP5471References{1250000000.0 / 13, 1250000000.0 / 14, 1250000000.0 / 15,
                                                 1250000000.0 / 16};
constexpr std::array<double, 4> k93822References{80000000.0, 96153846.15384616, 89285714.28571428,
                                                 83333333.33333333};
constexpr std::array<double, 6> kU7293FirstReferences{70000000.0, 80000000.0, 70210782.6061545,
                                                      70000000.0, 70000000.0, 70000000.0};
constexpr std::array<double, 6> kU7293References{80000000.0,        98461538.4615385, 93090909.0909091,
                                                 94814814.8148148, 85333333.3333333, 80000000.0};
// The sixteen entries cover every value of the 4-bit index, so the lookups mask with 0x0F and need
// no range check.
constexpr std::array<int, 16> kZeDividers{1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 36, 48, 64, 96, 128, 192};
// The intermediate frequencies in hertz that dataReply accepts between LO and source for the
// ZE3146 kind.
constexpr std::array<double, 4> kZeIntermediate{1290000.0, 1140000.0, 1105714.2857142857, 977142.8571428572};

template <std::size_t N> double referenceAt(const std::array<double, N>& list, unsigned index)
{
    // An index past the list falls back to the first reference instead of failing; a 3-bit field
    // can exceed the four entries of k93822References.
    return index < N ? list[index] : list[0];
}

} // namespace

std::shared_ptr<SimLegacyAnalyzer> SimLegacyAnalyzer::create(const char* model, std::uint32_t serial, int revision)
{
    const auto& registry = sdk::deviceSpecRegistry();
    // A positive revision asks for that exact hardware revision; zero or less takes the latest
    // one. The kind is then checked on the model of the spec found, and a null spec fails the same
    // way.
    const sdk::DeviceSpec* spec =
        revision > 0 ? registry.findByModelAndRevision(sdk::Model(model), static_cast<std::uint8_t>(revision))
                     : registry.findLatestByModel(sdk::Model(model));
    if (!spec || !legacyKindOf(spec->model))
        throw std::invalid_argument(std::string("no such legacy-divider analyzer: ") + model);
    return std::make_shared<SimLegacyAnalyzer>(*spec, serial);
}

SimLegacyAnalyzer::SimLegacyAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial)
    : SimUsbFunction(wire::identityOf(spec, spec.usbIdsAfterFirmware),
                     legacyKindOf(spec.model) == Kind::Ze3146 ? uxRecordSize(static_cast<int>(spec.portCount))
                                                              : 64),
      m_spec(&spec), m_serial(serial), m_kind(legacyKindOf(spec.model).value_or(Kind::Ze3146)),
      m_memory(SimMemoryImage::forModel(spec, serial)),
      m_flash(m_memory, m_banks, SimFlashPort::protectionOf(spec)),
      m_model(std::make_shared<const sim::SignalModel>(static_cast<int>(spec.portCount)))
{}

void SimLegacyAnalyzer::setCoreFault(int oscillator, int core, SimVcoModel::CoreFault fault)
{
    // The lock keeps a fault from changing while handlePoint asks the same VCO model for a
    // capacitor index. Oscillator 0 is the source and 1 the LO; the mask keeps other numbers
    // within the two.
    std::lock_guard lock(m_mutex);
    m_vco[static_cast<std::size_t>(oscillator & 1)].setFault(core, fault);
}

void SimLegacyAnalyzer::setCapScript(CapScript script)
{
    // handlePoint calls the script with m_mutex held, so a slow script holds up the setters and
    // decodedPoints. An empty script hands the answer back to the VCO model.
    std::lock_guard lock(m_mutex);
    m_capScript = std::move(script);
}

void SimLegacyAnalyzer::setSignalModel(std::shared_ptr<const sim::SignalModel> model)
{
    // The new model must not be null, since dataReply uses it without a check. A reply already
    // being solved keeps its own shared pointer, so the old model lives on until that reply is
    // done.
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
}

std::vector<SimLegacyAnalyzer::DecodedPoint> SimLegacyAnalyzer::decodedPoints() const
{
    // Returns a copy taken under the lock, so the caller can walk it while further points arrive.
    // Points are added only while recording() holds.
    std::lock_guard lock(m_mutex);
    return m_decoded;
}

void SimLegacyAnalyzer::clearDecodedPoints()
{
    std::lock_guard lock(m_mutex);
    m_decoded.clear();
}

std::optional<std::pair<std::uint8_t, std::array<float, 4>>> SimLegacyAnalyzer::coefficients() const
{
    // Stays empty until a 0xEF record arrives in the layout with the 4-byte head; each later one
    // replaces the value.
    std::lock_guard lock(m_mutex);
    return m_coefficients;
}

SimUsbFunction::ControlAnswer SimLegacyAnalyzer::control(const sdk::usb::ControlRequest& setup,
                                                         std::span<const std::uint8_t> data,
                                                         std::span<std::uint8_t> reply)
{
    // Type 2 is the vendor request type in USB. The flash port is asked first and may claim the
    // request; whatever neither it nor the stream reset takes is stalled.
    if (setup.type != 2)
        return {TransferStatus::Stall};
    if (const auto answer = m_flash.control(setup, data, reply))
        return {answer->status, answer->length};
    if (setup.request == kResetStream && setup.direction == 1) {
        // Both sides of the stream are cleared together. Bytes of a half-received record left in
        // m_partial would shift the boundary of every record after the reset.
        dropReplies();
        m_partial.clear();
        return {};
    }
    return {TransferStatus::Stall};
}

void SimLegacyAnalyzer::receive(std::span<const std::uint8_t> bytes)
{
    // Transfers need not line up with records: 70 bytes from an empty buffer give two records and
    // leave 6 bytes waiting for the next call.
    m_partial.insert(m_partial.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (; at + kLegacyRequestSize <= m_partial.size(); at += kLegacyRequestSize)
        handleRecord(std::span<const std::uint8_t>(m_partial).subspan(at, kLegacyRequestSize));
    // The records handed out are views into m_partial, so the used bytes are erased only after the
    // loop.
    m_partial.erase(m_partial.begin(), m_partial.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<std::uint8_t> SimLegacyAnalyzer::controlReply(std::uint32_t code, std::uint16_t tag) const
{
    // The record has the same size as a data reply and is zero apart from the code and the tag. S2
    // has a 16-bit code field, so the code is cut to its low half there.
    std::vector<std::uint8_t> record(replyRecordSize(), 0);
    if (isS2()) {
        putLe(record, 0, code & 0xFFFF, 2);
    } else {
        putLe(record, 0, code, 4);
    }
    putLe(record, 4, tag, 2);
    return record;
}

void SimLegacyAnalyzer::handleRecord(std::span<const std::uint8_t> record)
{
    // Logged before any decoding, so records that change nothing else still show up in the log.
    SimUsbLogEntry entry{SimUsbLogEntry::Kind::Record};
    entry.data.assign(record.begin(), record.end());
    appendLogEntry(std::move(entry));

    // Control records carry a code of all ones but the low byte: 16 bits (S2) or 32 bits.
    const bool s2 = isS2();
    const std::uint32_t head = readLe(record, 0, s2 ? 2 : 4);
    // A point head reaches this range only with both port fields at 15, so those port numbers
    // cannot be used together for every point. In S2, 0x2105 is a point and 0xFFFE is a control
    // record.
    const bool controlRecord = s2 ? head >= 0xFF00 : head >= 0xFFFFFF00;
    if (!controlRecord) {
        handlePoint(record);
        return;
    }
    const std::uint8_t low = static_cast<std::uint8_t>(head & 0xFF);
    // The payload begins right after the head, whose width depends on the layout.
    const std::size_t payload = s2 ? 2 : 4;
    switch (low) {
    case 0xFF: // stop: acknowledged after the replies of every point before it
        sendReplies(controlReply(head));
        break;
    case 0xFE: {
        m_started = true;
        std::lock_guard lock(m_mutex);
        // Dropping the levels makes the next measured point rebuild them from m_memory, so tables
        // changed since the last start take effect. No reply is sent.
        m_sourceLevel.reset();
        break;
    }
    case 0xFB:
        // Echoes the 16-bit tag from the payload, so the sender can match this reply to its
        // request.
        sendReplies(controlReply(head, static_cast<std::uint16_t>(readLe(record, payload, 2))));
        break;
    case 0xEE: // VCO mode: enable, table
        ++m_vcoModeRequests;
        // Points handled after this record take the VCO branch of handlePoint. Any nonzero byte
        // enables it, and the next byte picks the oscillator reported.
        m_vcoMode = record[payload] != 0;
        m_vcoTable = record[payload + 1];
        break;
    case 0xEF:
        if (!s2) {
            std::array<float, 4> numbers{};
            // Copies four floats from bytes 8 to 23 as they lie, in the byte order of the host;
            // byte 4 is stored beside them.
            std::memcpy(numbers.data(), record.data() + 8, 16);
            std::lock_guard lock(m_mutex);
            m_coefficients = std::pair(record[4], numbers);
        }
        break;
    default: // mode, option, frequency adjustment, point setup, trigger and reference settings: kept in the log
        break;
    }
}

// Decodes in a fixed order: head and words by layout, then both VCO frequencies, then either the
// VCO-mode answer or the output frequencies, the level and a measured reply. The later steps rely
// on the fields filled by the earlier ones.
void SimLegacyAnalyzer::handlePoint(std::span<const std::uint8_t> record)
{
    DecodedPoint p;
    LegacyWord source;
    LegacyWord lo;
    if (m_kind == Kind::Ze3146) {
        // The LO word lies at bytes 4 to 15 and the source word at 16 to 27. The source port sits
        // below the receiver port in the head, the reverse of the reply.
        const std::uint32_t head = readLe(record, 0, 4);
        p.point = head & 0xFFFFFF;
        p.sourcePort = static_cast<int>((head >> 24) & 0xF);
        p.receiverPort = static_cast<int>((head >> 28) & 0xF);
        std::copy_n(record.begin() + 4, 12, lo.bytes.begin());
        std::copy_n(record.begin() + 16, 12, source.bytes.begin());
    } else {
        const std::uint32_t head = readLe(record, 0, 2);
        // The point number is split: its low byte is in the head and the upper 16 bits at the
        // record's end. Head 0x2105 with 1 at byte 30 gives point 0x105 = 261, source port 1 and
        // receiver port 2.
        p.point = (head & 0xFF) | readLe(record, 30, 2) << 8;
        p.sourcePort = static_cast<int>((head >> 8) & 0xF);
        p.receiverPort = static_cast<int>((head >> 12) & 0xF);
        const bool wide = m_kind == Kind::PelvarP5471; // seven setting bytes instead of six
        const std::size_t loAt = 2;
        // With seven setting bytes the LO word ends at byte 12 and the source word starts at 14;
        // with six it ends at 11 and the source follows at once.
        const std::size_t rfAt = wide ? 14 : 12;
        const std::size_t settingBytes = wide ? 7 : 6;
        std::copy_n(record.begin() + loAt, 4, lo.bytes.begin());
        std::copy_n(record.begin() + loAt + 4, settingBytes, lo.bytes.begin() + 4);
        std::copy_n(record.begin() + rfAt, 4, source.bytes.begin());
        std::copy_n(record.begin() + rfAt + 4, settingBytes, source.bytes.begin() + 4);
    }

    // The comparison reference of each word.
    auto referenceOf = [this, &source](const LegacyWord& w) {
        switch (m_kind) {
        case Kind::Ze3146:
            // One selector serves both words here: the last byte of the source word. The same byte
            // of the LO word is kept as ifByte, so it must not be used for this lookup.
            return referenceAt(kZeReferences, source.bytes[11]);
        case Kind::PelvarP5471:
            return referenceAt(kP5471References, (w.bytes[5] >> 3) & 3);
        case Kind::Pelvar93822:
            return referenceAt(k93822References, (w.bytes[5] >> 3) & 7);
        case Kind::PelvarU7293:
            // Revision 1 has its own list and a 3-bit index; other revisions use two bits and so
            // reach the first four entries.
            return m_spec->hardwareRevision == 1 ? referenceAt(kU7293FirstReferences, (w.bytes[5] >> 3) & 7)
                                                 : referenceAt(kU7293References, (w.bytes[5] >> 3) & 3);
        }
        return 0.0;
    };
    // Index 0 is the source and 1 the LO, matching m_vco, core, capIndex and vcoFrequency.
    const LegacyWord* words[2] = {&source, &lo};
    for (std::size_t o = 0; o < 2; ++o) {
        // A ratio of 50.5 with an 80 MHz reference gives 50.5 * 2 * 80 MHz = 8.08 GHz.
        p.vcoFrequency[o] = words[o]->ratio() * 2 * referenceOf(*words[o]);
        p.core[o] = words[o]->bytes[7];
        p.capIndex[o] = words[o]->bytes[8];
    }
    // Mode and table are read once into the point, so the rest of the method works on one setting.
    p.vcoMode = m_vcoMode.load();
    p.table = m_vcoTable.load();
    p.ifByte = lo.bytes[11];

    if (p.vcoMode) {
        // Table 0 reports the source VCO, any other value the LO.
        const std::size_t oscillator = p.table == 0 ? 0 : 1;
        // Point 0 marks the start of a sweep. The script gets a sweep number from 0, and the max
        // below keeps it at 0 when points arrive before any point 0.
        if (p.point == 0)
            ++m_vcoSweeps;
        {
            std::lock_guard lock(m_mutex);
            p.reported = m_capScript ? m_capScript(std::max(m_vcoSweeps.load() - 1, 0), p.point)
                                     : m_vco[oscillator].capIndex(p.core[oscillator], p.vcoFrequency[oscillator]);
            if (recording())
                m_decoded.push_back(p);
        }
        std::vector<std::uint8_t> reply(replyRecordSize(), 0);
        if (isS2()) {
            putLe(reply, 0, (p.point & 0xFF) | std::uint32_t(p.sourcePort & 0xF) << 8 |
                                std::uint32_t(p.receiverPort & 0xF) << 12, 2);
            putLe(reply, 2, (p.point >> 8) & 0xFFFF, 2);
        } else {
            // The receiver port goes into bits 24 to 27 and the source port into 28 to 31, swapped
            // against the request head.
            putLe(reply, 0, (p.point & 0xFFFFFF) | std::uint32_t(p.receiverPort & 0xF) << 24 |
                                std::uint32_t(p.sourcePort & 0xF) << 28, 4);
        }
        reply[4] = p.reported;
        // Sent outside the lock. The point was recorded without output frequencies or level,
        // because the return below skips those steps.
        sendReplies(reply);
        return;
    }

    // The frequencies the words give (ZE3146 layout; the Pelvar layouts below).
    if (m_kind == Kind::Ze3146) {
        auto frequencyOf = [](const LegacyWord& w, double vco) {
            // From 8.08 GHz, index 3 divides by 4 to 2.02 GHz. Byte 5 at 0 then doubles it to 4.04
            // GHz, while 5 divides it by 64 to 31.5625 MHz; other values leave it alone.
            double f = vco / kZeDividers[w.bytes[6] & 0x0F];
            if (w.bytes[5] == 5)
                f /= 64;
            else if (w.bytes[5] == 0)
                f *= 2;
            return f;
        };
        p.sourceFrequency = frequencyOf(source, p.vcoFrequency[0]);
        p.loFrequency = frequencyOf(lo, p.vcoFrequency[1]);
    } else {
        // The source word back to its frequency by the model's decode; the LO is taken one IF above it.
        const std::uint8_t b5 = source.bytes[5];
        // A working copy, because the doubled case below clears the mixing bit before it is
        // tested.
        std::uint8_t b6 = source.bytes[6];
        double f = p.vcoFrequency[0];
        constexpr std::array<double, 4> kSmallDividers{2, 3, 4, 6};
        double mixingB = 1306000003.57628;
        switch (m_kind) {
        case Kind::PelvarP5471:
            f /= kZeDividers[b6 & 0x0F];
            // The same bit means doubling here but selects a division in the other two kinds, so
            // the cases cannot be merged.
            if (b5 & 0x40)
                f *= 2;
            break;
        case Kind::Pelvar93822:
            if (b5 & 0x40)
                f /= kSmallDividers[b6 & 3];
            break;
        case Kind::PelvarU7293: {
            // Revision 1 signals this with one bit, other revisions with the value 4 in the low
            // three bits. Either way the frequency is doubled before the division.
            const bool halved = m_spec->hardwareRevision == 1 ? (b5 & 0x20) != 0 : (b5 & 7) == 4;
            if (halved)
                f *= 2;
            if (b5 & 0x40)
                f /= kSmallDividers[b6 & 3];
            mixingB = 1301666666.6666667;
            if (b6 & 0x08) {
                f *= 2;
                b6 &= 0x7F; // doubled: no mixing
            }
            break;
        }
        case Kind::Ze3146:
            break;
        }
        // The mixing offset comes off last, after all multiplying and dividing. With b6 = 0xC0,
        // 2.0 GHz becomes 700 MHz; with bit 6 clear, the offset of the kind is used.
        if (b6 & 0x80)
            f -= (b6 & 0x40) ? 1300000000.0 : mixingB;
        p.sourceFrequency = f;
        // Derived from the source and not from the LO word, so the LO settings sent for these
        // kinds do not affect whether dataReply sees a signal.
        p.loFrequency = f + m_spec->intermediateFrequency;
    }
    {
        // This block must end before dataReply is called, since that method takes m_mutex itself.
        std::lock_guard lock(m_mutex);
        // Built on the first measured point after a start and then reused, which saves reading the
        // tables for every point.
        if (!m_sourceLevel)
            m_sourceLevel = SimSourceLevel::fromMemory(m_memory, static_cast<int>(m_spec->portCount));
        switch (m_kind) {
        case Kind::Ze3146: {
            const std::uint8_t levelByte = record[30];
            // Bits 2 to 6 give the step and bit 7 adds 24: 0x8C gives 3 + 24 = 27. The 16-bit word
            // passed with it is inverted first, so 0xFFFF becomes 0.
            const int step = ((levelByte & 0x7F) >> 2) + ((levelByte & 0x80) != 0 ? 24 : 0);
            p.sourceLevel = m_sourceLevel->levelAt(p.sourcePort, step,
                                                   static_cast<std::uint16_t>(~readLe(record, 28, 2)));
            break;
        }
        case Kind::PelvarP5471:
            p.sourceLevel = m_sourceLevel->level(p.sourcePort, static_cast<std::uint16_t>(readLe(record, 26, 2)),
                                                 record[28]);
            break;
        case Kind::Pelvar93822:
        case Kind::PelvarU7293:
            p.sourceLevel = m_sourceLevel->level(p.sourcePort, static_cast<std::uint16_t>(readLe(record, 22, 2)),
                                                 static_cast<std::uint16_t>(readLe(record, 24, 2)));
            break;
        }
        if (recording())
            m_decoded.push_back(p);
    }
    // A measured point's reply: a fault plan may drop or garble it, or the instrument hangs there.
    sendDataRecord(dataReply(p));
}

// Every point gets a full record: without a signal the waves stay zero but the head is still
// filled, so the reply can be matched to its point.
std::vector<std::uint8_t> SimLegacyAnalyzer::dataReply(const DecodedPoint& p)
{
    const int ports = static_cast<int>(m_spec->portCount);
    std::vector<std::complex<float>> test(static_cast<std::size_t>(ports));
    std::vector<std::complex<float>> reference(static_cast<std::size_t>(ports));
    std::shared_ptr<const sim::SignalModel> model;
    {
        // Only the pointer is copied under the lock; solving the network runs without it and does
        // not hold up the setters.
        std::lock_guard lock(m_mutex);
        model = m_model;
    }
    // What the source puts out reaches a power sensor at its port whatever the LO does (0 dBm where the tables
    // give no level, as the receivers see it).
    if (p.sourceFrequency && p.sourcePort < ports)
        reportSource(*model, *p.sourceFrequency, p.sourcePort,
                     std::pow(10.0, (p.sourceLevel.value_or(0.0) - 30.0) / 20.0));
    // The receivers see the source only when the LO runs one IF above it.
    bool signal = p.sourceFrequency && p.loFrequency && p.sourcePort < ports;
    // Only this kind has an LO decoded from its own word, so only here can the spacing be wrong.
    // With 1.29 MHz expected, 1.2905 MHz passes and 1.292 MHz does not.
    if (signal && m_kind == Kind::Ze3146) {
        const double intermediate = *p.loFrequency - *p.sourceFrequency;
        signal = std::ranges::any_of(kZeIntermediate, [&](double f) { return std::abs(intermediate - f) < 1000; });
    }
    if (signal) {
        const double f = *p.sourceFrequency;
        std::vector<sim::ErrorBox> boxes;
        sim::SMatrix network;
        sim::SignalModel::Waves solved;
        std::vector<std::complex<double>> scratch;
        // Its own error boxes: the bench's couplers without the bench's test cables.
        model->errorBoxes(f, boxes, sim::Cables::Short);
        // The error boxes and the network must both be filled for this frequency before solve
        // combines them.
        model->connectedNetwork(f, network);
        model->solve(p.sourcePort, boxes, network, solved, scratch);
        // The waves of the level put out (0 dBm: unit waves; unit waves where the tables give no level).
        const double amplitude = p.sourceLevel ? std::pow(10.0, *p.sourceLevel / 20.0) : 1.0;
        // The amplitude is relative to 0 dBm, so -20 dBm scales the waves by 0.1. The power
        // reported above is instead a wave in root watts, where 0 dBm is about 0.0316.
        for (int k = 0; k < ports; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            const std::complex<double> a = amplitude * boxes[uk].referenceGain * solved.a0[uk];
            const std::complex<double> b = amplitude * boxes[uk].testGain * solved.b0[uk];
            reference[uk] = {static_cast<float>(a.real()), static_cast<float>(a.imag())};
            test[uk] = {static_cast<float>(b.real()), static_cast<float>(b.imag())};
        }
    }
    std::vector<std::uint8_t> reply(replyRecordSize(), 0);
    // Writes the real part, then the imaginary part, as 4-byte floats in host order. There is no
    // bounds check, so each offset must leave 8 bytes in the record.
    auto put = [&reply](std::size_t at, std::complex<float> v) {
        const float parts[2] = {v.real(), v.imag()};
        std::memcpy(reply.data() + at, parts, 8);
    };
    // This branch reads the second element of both wave lists, so an S2 spec needs at least two
    // ports.
    if (isS2()) {
        // Head: point bits 0-7, port 8-11, sub-index 12-15; point bits 8-23 at 2; test 0, test 1, reference 0,
        // reference 1 at 4, 12, 20, 28.
        putLe(reply, 0, (p.point & 0xFF) | std::uint32_t(p.sourcePort & 0xF) << 8 |
                            std::uint32_t(p.receiverPort & 0xF) << 12, 2);
        putLe(reply, 2, (p.point >> 8) & 0xFFFF, 2);
        put(4, test[0]);
        put(12, test[1]);
        put(20, reference[0]);
        put(28, reference[1]);
    } else {
        // Head: point bits 0-23, receiver 24-27, port 28-31; per port a reading of test and reference; the
        // status words after them stay clear.
        putLe(reply, 0, (p.point & 0xFFFFFF) | std::uint32_t(p.receiverPort & 0xF) << 24 |
                            std::uint32_t(p.sourcePort & 0xF) << 28, 4);
        // Port k takes 16 bytes from 4 + 16 * k, so port 1 has test at 20 and reference at 28.
        // More data per port would also need larger sizes in uxRecordSize.
        for (int k = 0; k < ports; ++k) {
            put(4 + 16 * static_cast<std::size_t>(k), test[static_cast<std::size_t>(k)]);
            put(12 + 16 * static_cast<std::size_t>(k), reference[static_cast<std::size_t>(k)]);
        }
    }
    return reply;
}

} // namespace dud::devices::simusb
