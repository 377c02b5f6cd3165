/*
 * Simulates one-port reflectometers and their relatives on the simulated USB bus, with m_kind
 * choosing the record layout and the requests that are answered. Control requests go to the flash
 * port, the file target and the potentiometers before the device's own answers. Stream bytes are
 * cut into 32-byte records: a point record is answered with a VCO readback or with a reflection
 * and reference reading from the bench, and other records set the source and mode for the points
 * that follow. Reflectometers also report a temperature by themselves when refill finds one due.
 */
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simh703vco.h>
#include <dud/devices/simusb/simreflectpoints.h>
#include <dud/devices/simusb/simvu371files.h>
#include <dud/devices/simusb/simvu371vco.h>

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

// Incoming and outgoing records have the same size for all kinds.
constexpr std::size_t kRecordSize = 32;

// An empty result means the model does not belong here; create refuses such models.
std::optional<SimFamilyAnalyzer::Kind> kindOf(sdk::Model model)
{
    using K = SimFamilyAnalyzer::Kind;
    for (const char* m : {"zek29", "zek703", "zuvi486d", "zek625"})
        if (model == sdk::Model(m))
            return K::Reflectometer;
    if (model == sdk::Model("zuvi2") || model == sdk::Model("zuvi73"))
        return K::Wd73;
    if (model == sdk::Model("zuvi371"))
        return K::VU371;
    if (model == sdk::Model("vi4817"))
        return K::Vi4817;
    return std::nullopt;
}

// The error box of each model differs a little from the others'.
int benchVariantOf(const sdk::DeviceSpec& spec)
{
    // Revisions 1, 2 and 3 of the zek29 get variants 0, 1 and 2; anything outside that range takes
    // the nearest of them. The other models have one fixed variant each.
    if (spec.model == sdk::Model("zek29"))
        return std::clamp(spec.hardwareRevision - 1, 0, 2);
    if (spec.model == sdk::Model("zek625"))
        return 3;
    if (spec.model == sdk::Model("zek703") || spec.model == sdk::Model("zuvi486d"))
        return 4;
    if (spec.model == sdk::Model("zuvi2") || spec.model == sdk::Model("zuvi73"))
        return 5;
    return 6;
}

// The shipped factory region of a reflectometer: the one-port table of its error box over its range, its
// power records, neutral auxiliary factors and, on the zek703, the VCO bands of its band model.
ReflectFactoryImage shippedReflectImage(const sdk::DeviceSpec& spec, const SimReflectSource& source,
                                        const SimReflectBench& bench)
{
    ReflectFactoryImage image;
    image.layout = source.layout();
    // Models that reach above 6.5 GHz get the longer table.
    const int records = spec.maxFrequency > 6.5e9 ? 361 : 241;
    image.factory = bench.factoryTable(spec.minFrequency, spec.maxFrequency, records);
    // The low-power table is a plain copy, so both tables describe the same error box.
    image.lowPower = image.factory;
    image.powerRecords = source.powerRecords(spec.minFrequency, spec.maxFrequency, 25);
    // The factors 1 and 0 change nothing, and the H17 layout is left without them.
    if (image.layout != ReflectFactoryImage::Layout::H17)
        image.auxiliary = std::array<double, 4>{1, 0, 1, 0};
    if (spec.model == sdk::Model("zek703"))
        image.vcoBands = h703vco::shippedBands();
    return image;
}

} // namespace

std::shared_ptr<SimFamilyAnalyzer> SimFamilyAnalyzer::create(const char* model, std::uint32_t serial,
                                                             int revision)
{
    const auto& registry = sdk::deviceSpecRegistry();
    const sdk::DeviceSpec* spec =
        revision > 0 ? registry.findByModelAndRevision(sdk::Model(model), static_cast<std::uint8_t>(revision))
                     : registry.findLatestByModel(sdk::Model(model));
    // A model the registry knows is still refused when kindOf does not list it, so one exception
    // covers both cases.
    if (!spec || !kindOf(spec->model))
        throw std::invalid_argument(std::string("no such family analyzer: ") + model);
    return std::make_shared<SimFamilyAnalyzer>(*spec, serial);
}

// Several members are built from m_kind, so it has to be declared before them. VU371 and Vi4817
// have a file target, with one and four potentiometers; the reflectometers have neither. As the
// spec is kept by address, it must outlive the object.
SimFamilyAnalyzer::SimFamilyAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial)
    : SimUsbFunction(wire::identityOf(spec, spec.usbIdsAfterFirmware), kRecordSize), m_spec(&spec),
      m_serial(serial), m_kind(kindOf(spec.model).value_or(Kind::Reflectometer)),
      m_memory(SimMemoryImage::forModel(spec, serial)),
      m_flash(m_memory, m_banks, SimFlashPort::protectionOf(spec)), m_fileTarget(0x5E550000u ^ serial),
      m_fileTargetPresent(m_kind == Kind::VU371 || m_kind == Kind::Vi4817),
      m_potentiometers(m_kind == Kind::VU371    ? 1
                       : m_kind == Kind::Vi4817 ? 4
                                                : 0),
      m_source(SimReflectSource::forModel(spec)), m_bench(benchVariantOf(spec))
{
    if (m_kind == Kind::Reflectometer || m_kind == Kind::Wd73) {
        // The serial record: 'U', four bytes not read, the serial number as 32 bits little-endian.
        const bool high = m_kind == Kind::Wd73 || spec.model == sdk::Model("zek703") ||
                          spec.model == sdk::Model("zuvi486d");
        // The serial number fills bytes 5 to 8, lowest byte first: 0x01020304 is stored as 04 03
        // 02 01.
        const std::uint8_t record[9] = {'U',
                                        0,
                                        0,
                                        0,
                                        0,
                                        static_cast<std::uint8_t>(serial),
                                        static_cast<std::uint8_t>(serial >> 8),
                                        static_cast<std::uint8_t>(serial >> 16),
                                        static_cast<std::uint8_t>(serial >> 24)};
        // Wd73, zek703 and zuvi486d keep the serial record at 0x1000, the other reflectometers at
        // address 0.
        m_memory.write(high ? 0x1000 : 0, record);
    }
    // A VU371 is left out because its factory data comes as files, which shipFactoryFiles adds.
    if (m_source && m_kind != Kind::VU371) {
        m_defaultImage = shippedReflectImage(spec, *m_source, m_bench);
        m_defaultImage->writeTo(m_memory);
    }
}

// Byte 0 is the on/off state that the switch request changes; bytes 1 and 2 are the mode bytes,
// which only the zek625 reports.
void SimFamilyAnalyzer::setSwitchState(std::array<std::uint8_t, 3> state)
{
    std::lock_guard lock(m_mutex);
    m_switch = state;
}

std::array<std::uint8_t, 3> SimFamilyAnalyzer::switchState() const
{
    std::lock_guard lock(m_mutex);
    return m_switch;
}

void SimFamilyAnalyzer::setTemperature(std::optional<float> celsius)
{
    std::lock_guard lock(m_mutex);
    m_temperature = celsius;
    // Clearing this flag makes refill report the new value at the next chance, without waiting for
    // the report period to pass.
    m_temperatureReported = false;
}

std::uint32_t SimFamilyAnalyzer::head(std::span<const std::uint8_t> record) const
{
    // Only the VU371 has 32-bit codes; for the others the upper half would already be payload.
    return readLe(record, 0, m_kind == Kind::VU371 ? 4 : 2);
}

std::vector<std::uint8_t> SimFamilyAnalyzer::markerReply(std::uint16_t tag) const
{
    std::vector<std::uint8_t> record(kRecordSize, 0);
    if (m_kind == Kind::VU371)
        putLe(record, 0, 0xFFFF00FB, 4);
    else
        putLe(record, 0, 0xFFFB, 2);
    // Wd73 carries the tag directly after the 16-bit code, while the other kinds leave two zero
    // bytes between.
    putLe(record, m_kind == Kind::Wd73 ? 2 : 4, tag, 2);
    return record;
}

// A VU371 gets the temperature as a 32-bit float. The others get it in units of 1/256 degree with
// the high byte first, so 23.5 gives 6016 = 0x1780; negative values are sent as 0.
std::vector<std::uint8_t> SimFamilyAnalyzer::temperatureReply(float celsius) const
{
    std::vector<std::uint8_t> record(kRecordSize, 0);
    if (m_kind == Kind::VU371) {
        putLe(record, 0, 0xFFFF00D1, 4);
        std::memcpy(record.data() + 4, &celsius, 4);
        return record;
    }
    putLe(record, 0, 0xFFF4, 2);
    const auto value = static_cast<std::uint16_t>(std::clamp(std::lround(celsius * 256.0f), 0L, 65535L));
    const std::size_t at = m_kind == Kind::Wd73 ? 2 : 4;
    record[at] = static_cast<std::uint8_t>(value >> 8); // big-endian
    record[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    return record;
}

SimUsbFunction::ControlAnswer SimFamilyAnalyzer::control(const sdk::usb::ControlRequest& setup,
                                                         std::span<const std::uint8_t> data,
                                                         std::span<std::uint8_t> reply)
{
    if (setup.type != 2)
        return {TransferStatus::Stall};
    // For requests a Wd73 counts as a reflectometer, although its stream records are laid out
    // differently.
    const bool reflectometer = m_kind == Kind::Reflectometer || m_kind == Kind::Wd73;
    // The sub-devices are asked in turn and the first answer wins, so the cases below see only
    // requests that all of them declined.
    if (const auto answer = m_flash.control(setup, data, reply))
        return {answer->status, answer->length};
    if (m_fileTargetPresent)
        if (const auto answer = m_fileTarget.control(setup, data, reply))
            return {answer->status, answer->length};
    if (const auto answer = m_potentiometers.control(setup, data, reply))
        return {answer->status, answer->length};
    switch (setup.request) {
    case kResetStream:
        if (setup.direction != 1)
            return {TransferStatus::Stall};
        dropReplies();
        // Leftover bytes must go, or the first record after the reset would be put together from
        // old and new data.
        m_partial.clear();
        return {};
    case kSwitchRequest: {
        // The zek625 takes its command (0 state, 1 on, 2 off, 3 and 4 mode) in wIndex with wValue 0; the
        // other reflectometers take it (0 to 2) in wValue with wIndex 0.
        const bool h625 = m_spec->model == sdk::Model("zek625");
        const std::uint16_t command = h625 ? setup.index : setup.value;
        // The field that does not carry the command must be 0. A zek625 command sent in wValue is
        // therefore stalled and not taken as command 0.
        if (!reflectometer || setup.direction != 0 || (h625 ? setup.value : setup.index) != 0 || reply.empty())
            return {TransferStatus::Stall};
        std::lock_guard lock(m_mutex);
        if (command == 1)
            m_switch[0] = 1;
        else if (command == 2)
            m_switch[0] = 0;
        else if (h625 && (command == 3 || command == 4))
            m_switch[2] = m_switch[1]; // the mode bytes agree again
        else if (command != 0)
            return {TransferStatus::Stall};
        // The state is copied after the command has acted, so the reply shows the result. The
        // zek625 returns all three bytes, the others just the on/off byte.
        const std::size_t length = std::min<std::size_t>(reply.size(), h625 ? 3 : 1);
        std::copy_n(m_switch.begin(), length, reply.begin());
        return {TransferStatus::Completed, length};
    }
    case kControlCommand:
        // Accepted only with wValue 1 and no data; it is counted and has no other effect here.
        if (!reflectometer || setup.direction != 1 || setup.value != 1 || !data.empty())
            return {TransferStatus::Stall};
        ++m_controlCommands;
        return {};
    case kHostLink:
        if (m_kind != Kind::VU371 || setup.direction != 0 || reply.empty())
            return {TransferStatus::Stall};
        // wIndex 1 opens the link and any other value closes it. The reply byte is 0 either way.
        m_linkOpen = setup.index == 1;
        reply[0] = 0;
        return {TransferStatus::Completed, 1};
    case kKeepAlive:
        if (m_kind != Kind::VU371 || setup.direction != 1)
            return {TransferStatus::Stall};
        ++m_keepAlives;
        return {};
    case kIdentity: {
        // Item 2: the serial number as decimal text after the 32-bit item code.
        if (reflectometer || setup.direction != 0 || setup.index != kSerialItem || reply.size() < 4)
            return {TransferStatus::Stall};
        std::fill(reply.begin(), reply.end(), 0);
        const std::uint32_t item = kSerialItem;
        std::memcpy(reply.data(), &item, 4);
        const std::string text = std::to_string(m_serial);
        // The digits are cut to the room after the item code, and the zeros filled in before end
        // the text where room is left.
        std::copy_n(text.begin(), std::min(text.size(), reply.size() - 4), reply.begin() + 4);
        return {TransferStatus::Completed, reply.size()};
    }
    case kTemperature: {
        if (m_kind != Kind::Vi4817 || setup.direction != 0 || reply.size() < 8)
            return {TransferStatus::Stall};
        std::lock_guard lock(m_mutex);
        // A device without a set temperature stalls instead of reporting 0 degrees.
        if (!m_temperature)
            return {TransferStatus::Stall};
        std::fill(reply.begin(), reply.begin() + 8, 0);
        std::memcpy(reply.data() + 4, &*m_temperature, 4);
        return {TransferStatus::Completed, 8};
    }
    default:
        return {TransferStatus::Stall};
    }
}

void SimFamilyAnalyzer::receive(std::span<const std::uint8_t> bytes)
{
    // Incoming data ends the waiting time between temperature reports, so the next refill may send
    // one at once.
    m_lastTemperatureReport.reset();
    m_partial.insert(m_partial.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    // Each record is a view into m_partial, so the buffer must not change until the loop is done.
    // After 70 bytes two records are handled and 6 bytes wait for the next transfer.
    for (; at + kRecordSize <= m_partial.size(); at += kRecordSize)
        handleRecord(std::span<const std::uint8_t>(m_partial).subspan(at, kRecordSize));
    m_partial.erase(m_partial.begin(), m_partial.begin() + static_cast<std::ptrdiff_t>(at));
}

// Every record is logged first, then tried as a point and after that as a control record. Records
// that match neither stay in the log and get no answer.
void SimFamilyAnalyzer::handleRecord(std::span<const std::uint8_t> record)
{
    SimUsbLogEntry entry{SimUsbLogEntry::Kind::Record};
    entry.data.assign(record.begin(), record.end());
    appendLogEntry(std::move(entry));

    const std::uint32_t code = head(record);
    const bool wide = m_kind == Kind::VU371;
    // A Vi4817 has no point records here, so all of its records are treated as control records.
    if (m_kind != Kind::Vi4817) {
        const ReflectStreamForm form = wide                  ? ReflectStreamForm::Wide32
                                       : m_kind == Kind::Wd73 ? ReflectStreamForm::Wd73
                                                              : ReflectStreamForm::Split16;
        if (const auto point = reflectPointIndex(form, record)) {
            ++m_pointRecords;
            // In VCO mode the point is answered with a readback of the frequency in its record.
            // Nothing is measured, and lastStimulus keeps its old value.
            if (m_kind == Kind::Reflectometer && m_vcoMode) {
                const int band = h703vco::forcedBand(record);
                sendReplies(h703vco::reply(static_cast<std::uint16_t>(readLe(record, 0, 2)),
                                           h703vco::readback(band, h703vco::pointFrequency(record))));
                return;
            }
            if (wide && m_vcoMode) {
                // The record holds two units of 11 bytes, and the first VCO belongs to the later
                // one at byte 15, the second to the one at byte 4.
                SimVcoReadback vco1 = vu371vco::readback(vu371vco::unitFrequency(record.subspan(15, 11)), 1);
                const SimVcoReadback vco2 = vu371vco::readback(vu371vco::unitFrequency(record.subspan(4, 11)), 2);
                // Only the first VCO is marked, and only at the point that m_unlockedVcoPoint
                // names.
                if (static_cast<std::int64_t>(*point) == m_unlockedVcoPoint.load())
                    vco1.status = 1;
                sendReplies(vu371vco::reply(*point, vco1, vco2));
                return;
            }
            // The pair comes back with the reflection first, the reverse of the arguments of
            // setPointReadings.
            const auto [reflection, reference] = pointReadings(record);
            sendDataRecord(reflectDataReply(form, *point, reflection, reference));
            return;
        }
    }
    // The source sees every control record before it is answered here, so its settings are in
    // place for the next point.
    if (m_source)
        m_source->takeControl(record);
    if (code == (wide ? 0xFFFF00FBu : 0xFFFBu)) {
        const auto reply = markerReply(static_cast<std::uint16_t>(readLe(record, wide ? 4 : 2, 2)));
        sendReplies(reply);
    } else if (!wide && code == 0xFFFE) {
        m_started = true;
    } else if (code == (wide ? 0xFFFF00FFu : 0xFFFFu)) {
        // The end record is answered with its own code and zeros, in the width of the kind.
        std::vector<std::uint8_t> reply(kRecordSize, 0);
        putLe(reply, 0, code, wide ? 4 : 2);
        sendReplies(reply);
    } else if (!wide && code == 0xFFFA && isH703Model()) {
        m_vcoMode = record[2] != 0;
    } else if (wide && code == 0xFFFF00EE) {
        // The VU371 switches its VCO mode with its own code and a byte after the 32-bit word. The
        // 16-bit form above is taken only from the two models of isH703Model.
        m_vcoMode = record[4] != 0;
    } else if (wide && code == 0xFFFF00D1) {
        std::optional<float> celsius;
        {
            std::lock_guard lock(m_mutex);
            // The value is copied so that the reply is sent without holding the mutex. With no
            // temperature set the request stays unanswered.
            celsius = m_temperature;
        }
        if (celsius)
            sendReplies(temperatureReply(*celsius));
    }
}

bool SimFamilyAnalyzer::isH703Model() const
{
    return m_spec->model == sdk::Model("zek703") || m_spec->model == sdk::Model("zuvi486d");
}

// From now on each measured point returns these two values, and the bench is no longer asked.
void SimFamilyAnalyzer::setPointReadings(std::complex<float> reference, std::complex<float> reflection)
{
    std::lock_guard lock(m_mutex);
    m_fixedReadings = std::pair(reference, reflection);
}

// The constructor does not do this, so a device has no factory files until it is called.
void SimFamilyAnalyzer::shipFactoryFiles()
{
    for (auto& [name, data] : vu371FactoryFiles(m_bench, m_spec->minFrequency, m_spec->maxFrequency, 601))
        m_fileTarget.putFile(name, std::move(data));
}

std::optional<SimReflectSource::Stimulus> SimFamilyAnalyzer::lastStimulus() const
{
    // Empty until a point has been measured through the source; points answered with fixed
    // readings do not change it.
    std::lock_guard lock(m_mutex);
    return m_lastStimulus;
}

std::pair<std::complex<float>, std::complex<float>>
SimFamilyAnalyzer::pointReadings(std::span<const std::uint8_t> record)
{
    std::optional<SimReflectSource::Stimulus> stimulus;
    {
        std::lock_guard lock(m_mutex);
        // Fixed readings win over everything: no stimulus is stored and no source power is
        // reported. They are swapped here, because they are stored with the reference first.
        if (m_fixedReadings)
            return {m_fixedReadings->second, m_fixedReadings->first};
        stimulus = m_source ? m_source->pointStimulus(record) : std::nullopt;
        // The point still gets a data record in this case, with both readings zero.
        if (!stimulus)
            return {}; // a record without a frequency: nothing to measure
        m_lastStimulus = stimulus;
    }
    // What the source puts out reaches a power sensor at the port.
    reportSource(*m_bench.model(), stimulus->frequency, 0,
                 stimulus->rfOn ? std::pow(10.0, (stimulus->level - 30.0) / 20.0) : 0.0);
    // The bench is used outside the lock. It takes the level in dBm as it is, whereas the report
    // above needs the amplitude: -10 dBm gives 10^(-40/20) = 0.01.
    const SimReflectBench::Readings r =
        m_bench.readings(stimulus->frequency, stimulus->level, stimulus->rfOn);
    return {std::complex<float>(r.reflection), std::complex<float>(r.reference)};
}

// Lets a reflectometer report its temperature without being asked. Other kinds send nothing from
// here; a VU371 answers a request record and a Vi4817 a control request.
void SimFamilyAnalyzer::refill()
{
    if (m_kind != Kind::Reflectometer && m_kind != Kind::Wd73)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::optional<float> celsius;
    {
        std::lock_guard lock(m_mutex);
        if (!m_temperature)
            return;
        // A report is held back only when this temperature was already sent, no data came in
        // since, and the period is not over. If one of the three fails, it goes out now.
        if (m_temperatureReported && m_lastTemperatureReport &&
            now - *m_lastTemperatureReport < kTemperatureReportPeriod)
            return; // the read waits for other replies or its time-out
        celsius = m_temperature;
        m_temperatureReported = true;
    }
    m_lastTemperatureReport = now;
    // Appended directly, because sending would serve waiting reads from within the refill.
    appendReplies(temperatureReply(*celsius));
}

} // namespace dud::devices::simusb
