#include <dud/devices/simusb/simfyanalyzer.h>

#include "wirefields.h"

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;
using namespace wire;

namespace {

constexpr std::size_t kFyRequestSize = 32;
constexpr std::size_t kFyReplySize = 64;
constexpr double kFyFractionScale = 4294967295.0;

// The instrument's synthesizer references by index (Hz).
constexpr double kFyReferences[6] = {80e6, 98461538.461538, 93090909.090909, 94814814.814815, 85333333.333333,
                                     80e6};
constexpr double kOlpReferences[4] = {95769230.76923077, 95769230.76923077, 83798076.92307693, 89384615.38461539};
// The output dividers by code.
constexpr int kFyDividers[15] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 36, 48, 64, 96, 128, 192};

// The VCO bands of the instrument (Hz).
const std::vector<std::pair<double, double>> kFyBands{{3.25e9, 4.28e9}, {3.68e9, 4.78e9}, {4.18e9, 5.27e9},
                                                      {4.67e9, 5.85e9}, {5.25e9, 6.35e9}, {5.75e9, 6.89e9},
                                                      {6.29e9, 7.45e9}};
const std::vector<std::pair<double, double>> kOlpBands{{2.90e9, 3.95e9}, {3.35e9, 4.50e9}, {3.90e9, 4.95e9},
                                                       {4.35e9, 5.50e9}, {4.90e9, 6.05e9}, {5.45e9, 6.70e9}};

bool isFyTypeModel(sdk::Model model)
{
    for (const char* m : {"tav8623", "gok3168", "kesh7364", "kesh4817", "kesh3168", "kesh8725", "olp7364", "jom7364",
                          "jom4817"})
        if (model == sdk::Model(m))
            return true;
    return false;
}

bool fyModelHasIfSwitch(const sdk::DeviceSpec& spec)
{
    if (spec.model == sdk::Model("olp7364"))
        return true;
    if (spec.hardwareRevision != 2)
        return false;
    for (const char* m : {"kesh7364", "kesh4817", "kesh3168", "jom7364", "jom4817"})
        if (spec.model == sdk::Model(m))
            return true;
    return false;
}

template <typename T> void fyAppendLe(std::vector<std::uint8_t>& out, T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void fyAppendComplex(std::vector<std::uint8_t>& out, std::complex<double> value)
{
    fyAppendLe(out, value.real());
    fyAppendLe(out, value.imag());
}

void fyPutComplexFloat(std::vector<std::uint8_t>& record, std::size_t at, std::complex<double> value)
{
    const float re = static_cast<float>(value.real());
    const float im = static_cast<float>(value.imag());
    std::memcpy(record.data() + at, &re, 4);
    std::memcpy(record.data() + at + 4, &im, 4);
}

} // namespace

std::shared_ptr<SimFyAnalyzer> SimFyAnalyzer::create(const char* model, std::uint32_t serial, int revision)
{
    const auto& registry = sdk::deviceSpecRegistry();
    const sdk::DeviceSpec* spec =
        revision > 0 ? registry.findByModelAndRevision(sdk::Model(model), static_cast<std::uint8_t>(revision))
                     : registry.findLatestByModel(sdk::Model(model));
    if (!spec || !isFyTypeModel(spec->model))
        throw std::invalid_argument(std::string("no such FY-type analyzer: ") + model);
    return std::make_shared<SimFyAnalyzer>(*spec, serial);
}

SimFyAnalyzer::SimFyAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial)
    : SimUsbFunction(wire::identityOf(spec, spec.usbIdsAfterFirmware), kFyReplySize), m_spec(&spec),
      m_fourPort(spec.portCount == 4), m_olp(spec.model == sdk::Model("olp7364")), m_ifSwitch(fyModelHasIfSwitch(spec)),
      m_memory(SimMemoryImage::forModel(spec, serial)),
      m_flash(m_memory, m_banks, SimFlashPort::protectionOf(spec)), m_bands(m_olp ? kOlpBands : kFyBands),
      m_model(std::make_shared<const sim::SignalModel>(static_cast<int>(spec.portCount)))
{
    writeFactoryImage(serial, defaultPowerTable(), shippedFactoryTerms());
}

std::vector<SimFyAnalyzer::PowerEntry> SimFyAnalyzer::defaultPowerTable() const
{
    // From the model's lowest frequency up to its highest or the synthesizers' 8 GHz, every 100 MHz between:
    // the model's highest power out with code 10 and the attenuators at the table's level, the reference
    // receiver 6 dB below, 0.5 dB an attenuator step. So the levels 0 to 127 (and on the Olp the discrete
    // attenuator) reach every power the model sets, at every frequency it sets.
    const double low = m_spec->minFrequency;
    const double high = std::max(m_spec->maxFrequency, 8e9);
    const auto power = static_cast<float>(m_spec->maxPower);
    std::vector<PowerEntry> entries;
    entries.push_back({low, power, power - 6.0f, 10, 0.5f});
    for (double f = (std::floor(low / 100e6) + 1) * 100e6; f < high; f += 100e6)
        entries.push_back({f, power, power - 6.0f, 10, 0.5f});
    if (high > low)
        entries.push_back({high, power, power - 6.0f, 10, 0.5f});
    return entries;
}

std::vector<SimFyAnalyzer::FactoryTerms> SimFyAnalyzer::shippedFactoryTerms() const
{
    const int ports = static_cast<int>(m_spec->portCount);
    const sim::SignalModel model(ports);
    const double step = m_fourPort ? 2e6 : 1e6;
    const auto records = static_cast<int>(std::ceil((m_spec->maxFrequency - m_spec->minFrequency) / step)) + 1;
    std::vector<FactoryTerms> terms;
    terms.reserve(static_cast<std::size_t>(records));
    for (int k = 0; k < records; ++k) {
        FactoryTerms t;
        t.frequency = std::min(m_spec->minFrequency + k * step, m_spec->maxFrequency);
        for (int s = 0; s < (m_fourPort ? 2 : 1); ++s) {
            const sim::TwelveTerms own = model.receiverTerms(s, s, t.frequency);
            t.er[static_cast<std::size_t>(s)] = own.reflectionTracking;
            t.es[static_cast<std::size_t>(s)] = own.sourceMatch;
            t.ed[static_cast<std::size_t>(s)] = own.directivity;
            if (m_fourPort) {
                for (int r : {2, 3})
                    t.et[static_cast<std::size_t>(2 * s + r - 2)] =
                        model.receiverTerms(r, s, t.frequency).transmissionTracking;
            } else {
                t.et[0] = model.receiverTerms(1, 0, t.frequency).transmissionTracking;
            }
        }
        terms.push_back(t);
    }
    return terms;
}

void SimFyAnalyzer::writeFactoryImage(std::uint32_t serial, const std::vector<PowerEntry>& power,
                                      const std::vector<FactoryTerms>& terms,
                                      const std::array<std::complex<double>, 3>& ifSwitchGains)
{
    // Block 1: factory records (GOK 72 bytes: MHz, Er, Es, Ed, Et; TAV 168 bytes: MHz, Er0, Er1, Es0, Es1,
    // Ed0, Ed1, Et20, Et30, Et21, Et31).
    std::vector<std::uint8_t> factory;
    for (const FactoryTerms& t : terms) {
        fyAppendLe(factory, t.frequency / 1e6);
        if (m_fourPort) {
            for (const auto& v : {t.er[0], t.er[1], t.es[0], t.es[1], t.ed[0], t.ed[1], t.et[0], t.et[1], t.et[2],
                                  t.et[3]})
                fyAppendComplex(factory, v);
        } else {
            for (const auto& v : {t.er[0], t.es[0], t.ed[0], t.et[0]})
                fyAppendComplex(factory, v);
        }
    }
    // Block 2: 31-byte power entries (MHz, Power, RefLevel, PWR_Code, CodeNext, RefNext, CodePrev, RefPrev,
    // RefAttStep).
    std::vector<std::uint8_t> table;
    for (const PowerEntry& e : power) {
        fyAppendLe(table, e.frequency / 1e6);
        fyAppendLe(table, e.power);
        fyAppendLe(table, e.refLevel);
        fyAppendLe(table, e.code);
        fyAppendLe(table, static_cast<std::uint8_t>(e.code + 1));
        fyAppendLe(table, e.refLevel);
        fyAppendLe(table, static_cast<std::uint8_t>(e.code - 1));
        fyAppendLe(table, e.refLevel);
        fyAppendLe(table, e.refAttStep);
    }
    // Blocks 3 and 4: two IF-switch frequencies (MHz, then {re, im, level} of selectors 0, 2, 1) and one
    // neutral level record.
    std::vector<std::uint8_t> frequencies;
    std::vector<std::uint8_t> levels;
    if (m_ifSwitch) {
        for (double mhz : {1.0, 8000.0}) {
            fyAppendLe(frequencies, mhz);
            for (const int selector : {0, 2, 1}) {
                fyAppendComplex(frequencies, ifSwitchGains[static_cast<std::size_t>(selector)]);
                fyAppendLe(frequencies, -20.0);
            }
        }
        for (int k = 0; k < 3; ++k) {
            fyAppendLe(levels, 1.0);
            fyAppendLe(levels, 0.0);
            fyAppendLe(levels, -20.0);
        }
    }
    const std::vector<std::vector<std::uint8_t>*> blocks =
        m_ifSwitch ? std::vector<std::vector<std::uint8_t>*>{&factory, &table, &frequencies, &levels}
                   : std::vector<std::vector<std::uint8_t>*>{&factory, &table};
    // Information block: "U", serial, format 1, reserved, date text at 265, a float at 285; then the table of
    // {offset, length} pairs at 289.
    std::vector<std::uint8_t> image(289, 0);
    image[0] = 'U';
    putLe(image, 1, serial, 4);
    image[5] = 1;
    const char date[] = "14/12/2026 12:00:00";
    std::memcpy(image.data() + 265, date, sizeof date - 1);
    const std::uint32_t header = 289 + 8 * static_cast<std::uint32_t>(blocks.size());
    std::uint32_t offset = header;
    for (const auto* block : blocks) {
        fyAppendLe(image, offset);
        fyAppendLe(image, static_cast<std::uint32_t>(block->size()));
        offset += static_cast<std::uint32_t>(block->size());
    }
    for (const auto* block : blocks)
        image.insert(image.end(), block->begin(), block->end());
    m_memory.writeCrcBlock(0, image);
}

std::optional<std::uint32_t> SimFyAnalyzer::imageSerial() const
{
    std::uint8_t header[5] = {};
    m_memory.read(0, header);
    if (header[0] != 'U')
        return std::nullopt;
    return readLe(header, 1, 4);
}

void SimFyAnalyzer::setTemperature(std::optional<float> celsius)
{
    std::lock_guard lock(m_mutex);
    m_temperature = celsius;
}

void SimFyAnalyzer::setSignalModel(std::shared_ptr<const sim::SignalModel> model)
{
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
}

std::vector<int> SimFyAnalyzer::calibrationModes() const
{
    std::lock_guard lock(m_mutex);
    return m_calibrationModes;
}

std::optional<int> SimFyAnalyzer::pointIfIndex(std::uint32_t point) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pointIfIndices.find(point);
    if (found == m_pointIfIndices.end())
        return std::nullopt;
    return found->second;
}

std::pair<double, double> SimFyAnalyzer::lastFrequencies() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFrequencies;
}

double SimFyAnalyzer::lastLevel() const
{
    std::lock_guard lock(m_mutex);
    return m_lastLevel;
}

std::uint8_t SimFyAnalyzer::capacitorCode(int band, double frequency) const
{
    if (band < 1 || band > static_cast<int>(m_bands.size()) || band == m_deadBand.load())
        return 200;
    const auto& [low, high] = m_bands[static_cast<std::size_t>(band - 1)];
    const double v = 91 + (frequency - (low + high) / 2) / 4e6;
    return v < 0 || v > 183 ? 200 : static_cast<std::uint8_t>(v);
}

double SimFyAnalyzer::fySettingFrequency(std::span<const std::uint8_t> s, bool quadReference)
{
    // fraction at 0, N at 4, flags at 5 (bit 6 divider in use, bits 3-5 reference), divider code at 6.
    const double fraction = readLe(s, 0, 4);
    const int n = s[4];
    const bool divided = (s[5] & 0x40) != 0;
    const int reference = (s[5] >> 3) & 0x07;
    const int code = s[6] & 0x0F;
    const double r = reference < 6 ? kFyReferences[reference] : kFyReferences[0];
    double f = (quadReference ? 4.0 : 2.0) * r * (n + fraction / kFyFractionScale);
    if (divided)
        f = code < 15 ? f / kFyDividers[code] : 0.0;
    return f;
}

double SimFyAnalyzer::olpBlockFrequency(std::span<const std::uint8_t> b)
{
    // fraction at 0, N at 4, byte 5 (bits 3-5 reference, bit 6 divider in use), divider code at 6, the
    // low-frequency word at 10 (bits 0-10 c = (b - 4) / 2, bits 11-13 a).
    const double fraction = readLe(b, 0, 4);
    const int n = b[4];
    const int reference = (b[5] >> 3) & 0x07;
    const bool divided = (b[5] & 0x40) != 0;
    const int k = b[6] & 0x0F;
    const std::uint32_t word = readLe(b, 10, 2);
    const int a = static_cast<int>((word >> 11) & 0x07);
    const int divider = static_cast<int>(word & 0x7FF) * 2 + 4;
    const double r = reference < 4 ? kOlpReferences[reference] : kOlpReferences[0];
    const double f = r * (n + fraction / kFyFractionScale);
    if (a != 0)
        return f / (4.0 * a * divider);
    return divided ? f / std::pow(2.0, k + 1) : f;
}

double SimFyAnalyzer::levelOf(double frequency, int levelStep, bool discreteAttenuator) const
{
    // The served power table's power at the frequency (straight between its entries, held beyond its ends)
    // with the attenuators at the table's level (2; Olp 6), less one attenuator step (of the entry at or
    // below the frequency) per level above it, and on the Olp less the discrete attenuator when it is in.
    std::vector<std::uint8_t> header(321);
    m_memory.read(0, header);
    if (header[0] != 'U')
        return 0.0;
    const std::uint32_t offset = readLe(header, 297, 4);
    const std::uint32_t length = readLe(header, 301, 4);
    if (length == 0 || length % 31 != 0 || length > 1040320 || offset > 1040320)
        return 0.0;
    std::vector<std::uint8_t> block(length);
    m_memory.read(offset, block);
    struct Entry
    {
        double frequency;
        float power;
        float step;
    };
    std::vector<Entry> entries;
    for (std::size_t at = 0; at + 31 <= block.size(); at += 31) {
        Entry e{};
        std::memcpy(&e.frequency, block.data() + at, 8);
        std::memcpy(&e.power, block.data() + at + 8, 4);
        std::memcpy(&e.step, block.data() + at + 27, 4);
        e.frequency *= 1e6;
        entries.push_back(e);
    }
    std::ranges::sort(entries, {}, &Entry::frequency);
    const auto above = std::ranges::upper_bound(entries, frequency, {}, &Entry::frequency);
    double power = 0;
    double step = 0;
    if (above == entries.begin()) {
        power = above->power;
        step = above->step;
    } else if (above == entries.end()) {
        power = entries.back().power;
        step = entries.back().step;
    } else {
        const Entry& below = *std::prev(above);
        const double t = (frequency - below.frequency) / (above->frequency - below.frequency);
        power = below.power + t * (above->power - below.power);
        step = below.step;
    }
    const int base = m_olp ? 6 : 2;
    return power - (levelStep - base) * step - (discreteAttenuator ? kOlpDiscreteAttenuation : 0.0);
}

void SimFyAnalyzer::refill()
{
    // The board temperature whenever the host reads and no other reply waits: 0xFFF4, degrees x 256
    // big-endian at 4.
    std::optional<float> celsius;
    {
        std::lock_guard lock(m_mutex);
        celsius = m_temperature;
    }
    if (!celsius)
        return;
    auto t = reply(0xFFF4);
    const auto value = static_cast<std::uint16_t>(std::clamp(std::lround(*celsius * 256.0f), 0L, 65535L));
    t[4] = static_cast<std::uint8_t>(value >> 8);
    t[5] = static_cast<std::uint8_t>(value & 0xFF);
    appendReplies(t);
}

std::vector<std::uint8_t> SimFyAnalyzer::reply(std::uint16_t head) const
{
    std::vector<std::uint8_t> record(kFyReplySize, 0);
    putLe(record, 0, head, 2);
    return record;
}

SimUsbFunction::ControlAnswer SimFyAnalyzer::control(const sdk::usb::ControlRequest& setup,
                                                      std::span<const std::uint8_t> data,
                                                      std::span<std::uint8_t> answer)
{
    if (setup.type != 2)
        return {TransferStatus::Stall};
    if (const auto flash = m_flash.control(setup, data, answer))
        return {flash->status, flash->length};
    switch (setup.request) {
    case kResetStream:
        if (setup.direction != 1)
            return {TransferStatus::Stall};
        dropReplies();
        m_partial.clear();
        return {};
    case kAttachState:
        // Index 2 attaches, 1 detaches; one status byte.
        if (setup.direction != 0 || setup.value != 0 || (setup.index != 1 && setup.index != 2) || answer.empty())
            return {TransferStatus::Stall};
        ++m_attachRequests;
        m_attachState = setup.index;
        answer[0] = 0;
        return {TransferStatus::Completed, 1};
    case kEncoderRegister:
        // Selector 3 reads the counter (two bytes, little-endian); other selectors store their argument.
        if (setup.direction == 0) {
            if (setup.value != 3 || answer.size() < 2)
                return {TransferStatus::Stall};
            const std::uint16_t counter = m_encoderCounter.load();
            answer[0] = static_cast<std::uint8_t>(counter & 0xFF);
            answer[1] = static_cast<std::uint8_t>(counter >> 8);
            return {TransferStatus::Completed, 2};
        }
        if (setup.value == 3)
            return {TransferStatus::Stall};
        m_encoderCounter = setup.index;
        return {};
    default:
        return {TransferStatus::Stall};
    }
}

void SimFyAnalyzer::receive(std::span<const std::uint8_t> bytes)
{
    m_partial.insert(m_partial.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (; at + kFyRequestSize <= m_partial.size(); at += kFyRequestSize)
        handleRecord(std::span<const std::uint8_t>(m_partial).subspan(at, kFyRequestSize));
    m_partial.erase(m_partial.begin(), m_partial.begin() + static_cast<std::ptrdiff_t>(at));
}

void SimFyAnalyzer::handleRecord(std::span<const std::uint8_t> record)
{
    SimUsbLogEntry entry{SimUsbLogEntry::Kind::Record};
    entry.data.assign(record.begin(), record.end());
    appendLogEntry(std::move(entry));

    const auto head = static_cast<std::uint16_t>(readLe(record, 0, 2));
    if (head < 0xFF00) {
        answerPoint(record);
        return;
    }
    switch (head) {
    case 0xFFFB: { // marker: echoed with the tag at 4
        auto echo = reply(0xFFFB);
        echo[4] = record[2];
        echo[5] = record[3];
        sendReplies(echo);
        break;
    }
    case 0xFFFF: // stop: acknowledged after the replies before it
        sendReplies(reply(0xFFFF));
        break;
    case 0xFFFE:
        m_started = true;
        break;
    case 0xFFF2:
        m_mode = record[2];
        break;
    case 0xFFEE: { // calibration mode: enable, pass
        m_vcoMode = record[2] != 0;
        m_vcoPass = record[3];
        std::lock_guard lock(m_mutex);
        if (recording())
            m_calibrationModes.push_back(record[2] << 8 | record[3]);
        break;
    }
    case 0xFFFC:
        m_settleCount = static_cast<std::uint16_t>(readLe(record, 2, 2));
        m_ifCode = static_cast<std::uint16_t>(readLe(record, 8, 2));
        break;
    case 0xFFF0:
        m_modeByte = record[2];
        break;
    default: // option, frequency adjustment, connector records: accepted
        break;
    }
}

void SimFyAnalyzer::answerPoint(std::span<const std::uint8_t> record)
{
    const auto head = static_cast<std::uint16_t>(readLe(record, 0, 2));
    const std::uint32_t point = (head & 0xFFu) | (readLe(record, 30, 2) << 8);
    const int sourcePort = m_olp ? 0 : (head >> 8) & 0x0F;
    double rf = 0;
    double lo = 0;
    int rfBand = 0;
    int loBand = 0;
    int levelStep = 0;
    bool discrete = false;
    if (m_olp) {
        lo = olpBlockFrequency(record.subspan(2, 12));
        rf = olpBlockFrequency(record.subspan(14, 12));
        loBand = record[2 + 7];
        rfBand = record[14 + 7];
        levelStep = record[28];
        // The discrete attenuator: bit 2 of byte 5 of the RF block.
        discrete = (record[14 + 5] & 0x04) != 0;
    } else {
        // The setting bytes as a synthesizer image: fraction, N, flags, divider code.
        const bool quad = (record[8] & 0x80) != 0;
        lo = fySettingFrequency(record.subspan(2, 7), quad);
        rf = fySettingFrequency(record.subspan(12, 7), quad);
        loBand = record[9];
        rfBand = record[19];
        levelStep = record[24] & 0x7F;
    }
    {
        std::lock_guard lock(m_mutex);
        m_lastFrequencies = {rf, lo};
        // The IF index: bit 7 of byte 7 (FY: the LO flags; Olp: byte 5 of the LO block).
        m_pointIfIndices[point] = record[7] >> 7;
    }
    auto answer = reply(static_cast<std::uint16_t>((point & 0xFF) | (sourcePort << 12)));
    putLe(answer, 2, point >> 8, 2);
    // A fault plan may drop the answer of a point (VCO status or readings), or the instrument hangs there.
    if (const auto fault = faults().match(FaultRule::Target::DataRecord); fault) {
        if (fault->action == FaultRule::Action::Hang)
            silence();
        if (fault->action == FaultRule::Action::Drop || fault->action == FaultRule::Action::Hang)
            return;
    }
    if (m_vcoMode) {
        ++m_vcoPoints;
        answer[4] = m_vcoPass.load() == 0 ? capacitorCode(rfBand, rf) : capacitorCode(loBand, lo);
        sendReplies(answer);
        return;
    }
    const double level = levelOf(rf, levelStep, discrete);
    std::shared_ptr<const sim::SignalModel> model;
    {
        std::lock_guard lock(m_mutex);
        m_lastLevel = level;
        model = m_model;
    }
    const int ports = static_cast<int>(m_spec->portCount);
    const sim::SignalModel::Waves waves = model->solve(std::min(sourcePort, ports - 1), rf);
    std::vector<sim::ErrorBox> boxes;
    model->errorBoxes(rf, boxes);
    const double amplitude = std::sqrt(std::pow(10.0, (level - 30.0) / 10.0));
    reportSource(*model, rf, std::min(sourcePort, ports - 1), amplitude);
    // The receivers read the waves through the instrument's error boxes, which its factory table describes.
    const auto test = [&](int k) {
        return boxes[static_cast<std::size_t>(k)].testGain * waves.b0[static_cast<std::size_t>(k)] * amplitude;
    };
    const auto src = static_cast<std::size_t>(std::min(sourcePort, ports - 1));
    const std::complex<double> reference = boxes[src].referenceGain * waves.a0[src] * amplitude;
    ++m_dataRecords;
    if (!m_fourPort) {
        // GOK: test of port 0 at 4, test of port 1 at 12, the source's reference at 20.
        fyPutComplexFloat(answer, 4, test(0));
        fyPutComplexFloat(answer, 12, test(1));
        fyPutComplexFloat(answer, 20, reference);
        sendReplies(answer);
        return;
    }
    // FY: per receiver record (0 and 1) the test of ports 0 / 1 at 4, of ports 2 and 3 at 12 and 20, and the
    // source's reference at 28.
    std::vector<std::uint8_t> both;
    for (int receiver = 0; receiver < 2; ++receiver) {
        auto r = answer;
        r[1] = static_cast<std::uint8_t>((receiver & 0x0F) | (sourcePort << 4));
        fyPutComplexFloat(r, 4, test(receiver));
        fyPutComplexFloat(r, 12, test(2));
        fyPutComplexFloat(r, 20, test(3));
        fyPutComplexFloat(r, 28, reference);
        both.insert(both.end(), r.begin(), r.end());
    }
    sendReplies(both);
}

} // namespace dud::devices::simusb
