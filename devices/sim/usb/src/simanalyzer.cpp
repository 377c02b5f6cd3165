/*
 * Simulates a network analyzer on a simulated USB bus, from firmware download to measured data. As
 * a loader it only collects images; when the main image is full it leaves the bus and a successor
 * in the Running personality is plugged in with the same memory and files. The running device cuts
 * its incoming stream into 32-byte records, holds them while a trigger is awaited, and turns point
 * records into frequencies, a level and a data record computed from the signal model. A mutex
 * guards what other threads may read or set, while trigger, replay and cache changes are posted to
 * the bus context.
 */
#include <dud/devices/simusb/adclinearizationimage.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simusbbus.h>

#include "wirefields.h"

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;
using namespace wire;

namespace {

// loaderRequest compares setup.request with these three codes. The two preloads fill m_images 0
// and 1, the main image fills m_images 2.
constexpr std::uint8_t kMainImage = 0x08;
constexpr std::uint8_t kPreload1 = 0x10;
constexpr std::uint8_t kPreload2 = 0x11;

SimUsbIdentity identityOf(const sdk::DeviceSpec& spec, SimAnalyzer::Personality personality)
{
    // The loader shows the ids the spec lists for before the firmware, so the host sees a
    // different USB device once the Running successor is plugged in.
    return wire::identityOf(spec, personality == SimAnalyzer::Personality::Loader ? spec.usbIdsBeforeFirmware
                                                                                  : spec.usbIdsAfterFirmware);
}

// Bytes per reply record: 64 in S2 (two ports), 128 in S4; the ZE3146 records grow with the port count.
std::size_t replySizeOf(const sdk::DeviceSpec& spec)
{
    // The port count alone decides for two-port models, before the ZE3146 trait is looked at. A
    // ZE3146 model with a port count not listed below, such as 4, gets the 128 bytes of S4.
    if (spec.portCount == 2)
        return 64;
    if (!sdk::DeviceTraits(spec).ze3146)
        return 128;
    switch (spec.portCount) {
    case 8:
        return 160;
    case 10:
        return 192;
    case 12:
        return 240;
    case 14:
        return 256;
    case 16:
        return 288;
    default:
        return 128;
    }
}

// The synthesizer word of the family (12 bytes): 48-bit tuning word at 340 MHz, loop multiplier at 6,
// divider exponent in bits 5-6 of byte 7, doubler in bit 6 of byte 8, mixing band in bit 2 of byte 9 with the
// mixing oscillator chosen by bit 7.
double wordFrequency(std::span<const std::uint8_t> w)
{
    // The result is tuning word / 2^48 * 340 MHz * multiplier / 2^exponent. With byte 5 at 0x40
    // and the other tuning bytes 0 the word is 2^46, which gives 85 MHz; a multiplier of 40 makes
    // 3.4 GHz, and exponent 1 halves it to 1.7 GHz.
    std::uint64_t t = 0;
    for (int i = 0; i < 6; ++i)
        t |= std::uint64_t(w[static_cast<std::size_t>(i)]) << (8 * i);
    const int exponent = (w[7] >> 5) & 3;
    double x = static_cast<double>(t) * 340'000'000.0 / 281474976710656.0 * w[6] / double(1 << exponent);
    if (w[8] & 0x40)
        x *= 2;
    // The mixing oscillator is subtracted last, after the divider and the doubler. Doubling after
    // the subtraction would double the offset as well.
    if (w[9] & 0x04)
        x -= (w[9] & 0x80) ? 1'794'444'444.4444447 : 1'792'727'272.7272727;
    return x;
}

// Compares sdk::Model values, not text, and gives false when no code in the list matches.
bool isModel(const sdk::DeviceSpec& spec, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        if (sdk::Model(code) == spec.model)
            return true;
    return false;
}

// The synthesizer word of the hb9146 group (12 bytes): the same tuning word and multiplier, the divider
// exponent 0-3 in bits 5-6 of byte 7 (1 gives the VCO, or twice it with bit 6 of byte 8 set), the mixing
// band in bit 2 of byte 9, where bit 7 chooses mixing frequency B over A. A and B depend on the path choice
// (0 source, 1 LO), the model and its revision.
double wordFrequency9146(std::span<const std::uint8_t> w, int choice, const sdk::DeviceSpec& spec)
{
    std::uint64_t t = 0;
    for (int i = 0; i < 6; ++i)
        t |= std::uint64_t(w[static_cast<std::size_t>(i)]) << (8 * i);
    // This is the VCO frequency, before divider, doubler or mixing.
    const double x = static_cast<double>(t) * 340'000'000.0 / 281474976710656.0 * w[6];
    const int divider = 1 << ((w[7] >> 5) & 3);
    // With divider 1 only the doubler bit counts and the mixing bit is not looked at. For larger
    // dividers it is the other way round: bit 6 of byte 8 has no effect below.
    if (divider == 1)
        return (w[8] & 0x40) ? 2 * x : x;
    double out = x / divider;
    if (w[9] & 0x04) {
        const int r = spec.hardwareRevision;
        const bool pair = isModel(spec, {"hb9146", "hb6814"});
        // This value of A stays for the LO path unless a branch below matches. An hb1836 shows the
        // cases: at revision 2 it takes 1792.727 MHz, but at revision 1 it keeps this value,
        // because it is not one of the pair.
        double a = 1'791'538'461.53846;
        if (choice == 0 || (r == 1 && pair))
            a = 1.79e9;
        else if (r == 2 && isModel(spec, {"hb9146", "hb6814", "hb1836"}))
            a = 1'792'727'272.7272727;
        const double b = (choice == 0 || (r == 1 && pair)) ? 1.79125e9 : 1'794'444'444.4444444;
        out -= (w[9] & 0x80) ? b : a;
    }
    return out;
}

// The IF bandwidth of a point-setup code: mantissa (low byte) times ten to the exponent (high byte, signed:
// 0xFF for bandwidths from 1 Hz to below 10 Hz).
double ifBandwidthOf(std::uint16_t code)
{
    // Code 0x0301 gives 1 * 10^3 = 1000 Hz, and 0xFF32 gives 50 * 10^-1 = 5 Hz. Without the signed
    // cast the high byte 0xFF would count as 255 and not as -1.
    return (code & 0xFF) * std::pow(10.0, static_cast<std::int8_t>(code >> 8));
}

// Trace noise of 0.001 dB as a relative amplitude, per component (as the direct simulation's).
const double kTraceSigma = std::log(10.0) / 20.0 * 0.001 / std::sqrt(2.0);

} // namespace

// A revision above 0 must match exactly, while 0 or less takes the latest revision of the model. A
// model or revision the registry does not know throws, so the caller never gets a null pointer.
std::shared_ptr<SimAnalyzer> SimAnalyzer::create(const char* model, std::uint32_t serial,
                                                 Personality personality, int revision)
{
    const auto& registry = sdk::deviceSpecRegistry();
    const sdk::DeviceSpec* spec =
        revision > 0 ? registry.findByModelAndRevision(sdk::Model(model), static_cast<std::uint8_t>(revision))
                     : registry.findLatestByModel(sdk::Model(model));
    if (!spec)
        throw std::invalid_argument(std::string("no such analyzer model: ") + model);
    return std::make_shared<SimAnalyzer>(*spec, serial, personality);
}

// The object keeps the address of the spec, not a copy, so the spec must outlive it; create passes
// an entry of the registry. Two ports select the S2 record layouts everywhere, any other count the
// S4 ones. ADC tables are written only where the memory reaches 2048 bytes plus 2048 per port,
// which is 10240 for four ports.
SimAnalyzer::SimAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial, Personality personality)
    : SimUsbFunction(identityOf(spec, personality), replySizeOf(spec)), m_spec(&spec), m_serial(serial),
      m_personality(personality), m_s2(spec.portCount == 2), m_memory(SimMemoryImage::forModel(spec, serial)),
      m_flash(m_memory, m_areas, SimFlashPort::protectionOf(spec)), m_fileTarget(0x5E550000u ^ serial),
      m_model(std::make_shared<const sim::SignalModel>(static_cast<int>(spec.portCount)))
{
    // The families with ADC linearization carry their tables from the factory.
    if (sdk::DeviceTraits(spec).adcLinearizer && spec.memoryTop >= 2048 + 1024 * 2 * spec.portCount)
        writeAdcLinearization(m_memory, spec.memoryTop, neutralAdcLinearization(static_cast<int>(spec.portCount)));
}

// The model pointer is swapped under the mutex, but the cached waves are not guarded by it, so on
// a bus they are cleared by a task on the bus context. The cache must go because its key holds
// only frequency and port, and old entries would answer for the new model. The captured self keeps
// the object alive until the task runs.
void SimAnalyzer::setSignalModel(std::shared_ptr<const sim::SignalModel> model)
{
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
    SimUsbBus* bus = this->bus();
    if (!bus)
        m_cache.clear();
    else
        asio::post(bus->context(), [self = std::static_pointer_cast<SimAnalyzer>(shared_from_this())] {
            self->m_cache.clear();
        });
}

std::shared_ptr<const sim::SignalModel> SimAnalyzer::signalModel() const
{
    // The caller gets its own shared pointer, so a model in use stays alive when setSignalModel
    // replaces it.
    std::lock_guard lock(m_mutex);
    return m_model;
}

// Does nothing while the device is not on a bus. Otherwise the release runs later on the bus
// context, so it cannot be relied on to have happened when this returns.
void SimAnalyzer::trigger()
{
    SimUsbBus* bus = this->bus();
    if (!bus)
        return;
    asio::post(bus->context(),
               [self = std::static_pointer_cast<SimAnalyzer>(shared_from_this())] { self->release(); });
}

void SimAnalyzer::release()
{
    // In mode 0 one event opens the whole sweep until the trigger is set again or an end record
    // comes. In mode 1 each event adds one credit, good for one point. In any other mode the event
    // changes neither.
    if (m_triggerMode == 0)
        m_sweepArmed = true;
    else if (m_triggerMode == 1)
        ++m_pointCredits;
    // What waited goes through in order; it waits again where the trigger still holds it.
    auto held = std::exchange(m_held, {});
    // m_held has to be empty before this loop, since handleRecord puts every record back while
    // something is held. With one credit and point, point, marker waiting, the first point is
    // measured, the second is held again, and the marker queues behind it.
    for (const auto& record : held)
        handleRecord(record);
}

// Each call moves the device's one random sequence on, so the noise of a point depends on how many
// points were measured before it.
double SimAnalyzer::normal()
{
    return m_normal(m_random);
}

// The number given here is what the low byte of wIndex must name in a temperature request. A
// sensor that was never set answers with a stall.
void SimAnalyzer::setSensorTemperature(std::uint8_t sensor, float celsius)
{
    std::lock_guard lock(m_mutex);
    m_sensors[sensor] = celsius;
}

// Puts a temperature record among the replies without a request from the host.
void SimAnalyzer::sendTemperatures(double rf, double lo)
{
    queueReplies(temperatureReply(rf, lo));
}

// Hands a set of ready reply records to refill, which sends it count times. A replay still running
// is replaced, because all of its state is overwritten in one task. Needs a bus; without one the
// records are discarded.
void SimAnalyzer::replay(std::vector<std::uint8_t> records, std::uint64_t count, bool endRecord)
{
    SimUsbBus* bus = this->bus();
    if (!bus)
        return;
    asio::post(bus->context(), [self = std::static_pointer_cast<SimAnalyzer>(shared_from_this()),
                                r = std::move(records), count, endRecord]() mutable {
        self->m_replayRecords = std::move(r);
        self->m_replayOffset = 0;
        // An empty set counts as nothing left to send. refill divides by the size of the set, and
        // this zero makes it return before that; no end record is sent then either.
        self->m_replayLeft = self->m_replayRecords.empty() ? 0 : count;
        self->m_replayEnd = endRecord;
        self->pump();
    });
}

std::vector<std::uint8_t> SimAnalyzer::receivedImage(int which) const
{
    std::lock_guard lock(m_mutex);
    // Images 0 and 1 are the preloads, 2 the main image. Any other number gives an empty vector,
    // the same as an image not yet begun.
    return which >= 0 && which < 3 ? m_images[which] : std::vector<std::uint8_t>{};
}

SimAnalyzer::ReceivedSettings SimAnalyzer::received() const
{
    // Returns a copy taken under the lock, so its fields belong together even while records keep
    // coming in.
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::shared_ptr<SimAnalyzer> SimAnalyzer::successor() const
{
    // Null until the loader has received its whole main image and left the bus.
    std::lock_guard lock(m_mutex);
    return m_successor;
}

// The marker stands at byte 4 in both layouts, although the S2 request carries it at byte 2. Only
// the width of the leading code differs.
std::vector<std::uint8_t> SimAnalyzer::markerReply(std::uint16_t marker) const
{
    std::vector<std::uint8_t> record(replyRecordSize(), 0);
    if (m_s2)
        putLe(record, 0, 0xFFFB, 2);
    else
        putLe(record, 0, 0xFFFFFFFB, 4);
    putLe(record, 4, marker, 2);
    return record;
}

std::vector<std::uint8_t> SimAnalyzer::endReply() const
{
    std::vector<std::uint8_t> record(replyRecordSize(), 0);
    // The code is all ones, 16 bits wide in S2 and 32 bits in S4. The rest of the record stays
    // zero.
    putLe(record, 0, m_s2 ? 0xFFFF : 0xFFFFFFFF, m_s2 ? 2 : 4);
    return record;
}

std::vector<std::uint8_t> SimAnalyzer::temperatureReply(double rf, double lo) const
{
    std::vector<std::uint8_t> record(replyRecordSize(), 0);
    putLe(record, 0, m_s2 ? 0xFFF4 : 0xFFFFFFF4, m_s2 ? 2 : 4);
    auto put88 = [&record](std::size_t at, double celsius) {
        // Temperatures go out in units of 1/256 degree: 25.5 gives 6528 = 0x1980, sent as 0x19
        // then 0x80. Values below zero become 0, and values from 256 up stop at 65535.
        const auto value = static_cast<std::uint16_t>(std::clamp(std::lround(celsius * 256.0), 0L, 65535L));
        record[at] = static_cast<std::uint8_t>(value >> 8); // big-endian
        record[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    };
    put88(4, rf);
    put88(8, lo);
    return record;
}

std::vector<std::uint8_t> SimAnalyzer::dataReply(std::uint32_t point, std::uint8_t port,
                                                 std::uint8_t subIndex,
                                                 std::span<const std::complex<float>> samples) const
{
    std::vector<std::uint8_t> record(replyRecordSize(), 0);
    // The 24-bit point index is split in S2: its low byte shares the first word with port and
    // sub-index, the upper 16 bits follow at byte 2. Point 300 at port 1 with sub-index 0 gives
    // the words 0x012C and 0x0001.
    if (m_s2) {
        putLe(record, 0,
              (point & 0xFF) | (std::uint32_t(port & 0xF) << 8) | (std::uint32_t(subIndex & 0xF) << 12), 2);
        putLe(record, 2, (point >> 8) & 0xFFFF, 2);
    } else {
        // Here all 24 bits of the index fit into one word, with the port in bits 24-27 and the
        // sub-index in bits 28-31.
        putLe(record, 0,
              (point & 0xFFFFFF) | (std::uint32_t(port & 0xF) << 24) | (std::uint32_t(subIndex & 0xF) << 28),
              4);
    }
    // The layouts have room for 4 or 8 complex samples; what a caller passes beyond that is left
    // out.
    const std::size_t count = std::min<std::size_t>(samples.size(), m_s2 ? 4 : 8);
    // Each sample takes two 32-bit floats from byte 4 on. Four samples end at byte 36 and eight at
    // byte 68, which keeps clear of the level words at 44 and 76.
    for (std::size_t i = 0; i < count; ++i) {
        const float parts[2] = {samples[i].real(), samples[i].imag()};
        std::memcpy(record.data() + 4 + 8 * i, parts, 8);
    }
    // Level words: bit 0 of each receiver's status set for a reading in range.
    const std::size_t levels = m_s2 ? 44 : 76;
    // Ten words from byte 44 end at 64, and 26 words from byte 76 end at 128, exactly the S2 and
    // S4 record sizes. In the longer ZE3146 records everything after byte 128 stays zero.
    for (std::size_t i = 0; i < (m_s2 ? 10u : 26u); ++i)
        putLe(record, levels + 2 * i, 0x8001, 2);
    return record;
}

// Only vendor requests (type 2) are answered. The flash port is asked first, then the file target
// if present, and the switch sees just what both declined. In the checks below direction 0 goes
// with a reply to the host and 1 with a transfer to the device.
SimUsbFunction::ControlAnswer SimAnalyzer::control(const sdk::usb::ControlRequest& setup,
                                                   std::span<const std::uint8_t> data,
                                                   std::span<std::uint8_t> reply)
{
    if (setup.type != 2)
        return {TransferStatus::Stall};
    if (m_personality == Personality::Loader)
        return loaderRequest(setup, data);
    if (const auto answer = m_flash.control(setup, data, reply))
        return {answer->status, answer->length};
    if (m_fileTargetPresent)
        if (const auto answer = m_fileTarget.control(setup, data, reply))
            return {answer->status, answer->length};
    switch (setup.request) {
    case kResetStream:
        if (setup.direction != 1)
            return {TransferStatus::Stall};
        // Everything in flight is discarded together. If a partial record stayed, the first bytes
        // after the reset would be joined to it and every later record would be cut at the wrong
        // place. The trigger mode and the stored settings are kept.
        dropReplies();
        m_partial.clear();
        m_held.clear();
        return {};
    case kTemperature: {
        if (setup.direction != 0 || reply.size() < 8)
            return {TransferStatus::Stall};
        float celsius = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_sensors.find(static_cast<std::uint8_t>(setup.index));
            if (found == m_sensors.end())
                return {TransferStatus::Stall};
            celsius = found->second;
        }
        // The reading is a 32-bit float in bytes 4 to 7, after four zero bytes.
        std::fill(reply.begin(), reply.begin() + 8, 0);
        std::memcpy(reply.data() + 4, &celsius, 4);
        return {TransferStatus::Completed, 8};
    }
    case kHostLink:
        if (setup.direction != 0 || reply.empty())
            return {TransferStatus::Stall};
        reply[0] = 0;
        return {TransferStatus::Completed, 1};
    case kIdentity: {
        // Item 2: the serial number as decimal text after the 32-bit item code, ended by a zero byte.
        if (setup.direction != 0 || setup.index != kSerialItem || reply.size() < 4)
            return {TransferStatus::Stall};
        // Clearing the whole buffer first also supplies the zero after the digits. Serial 12345 in
        // a 16-byte reply gives four bytes of item code, five digits and seven zeros. Digits that
        // do not fit are cut off, and the reported length is the full buffer.
        std::fill(reply.begin(), reply.end(), 0);
        const std::uint32_t item = kSerialItem;
        std::memcpy(reply.data(), &item, 4);
        const std::string text = std::to_string(m_serial);
        std::copy_n(text.begin(), std::min(text.size(), reply.size() - 4), reply.begin() + 4);
        return {TransferStatus::Completed, reply.size()};
    }
    case kKeepAlive:
        if (setup.direction != 1)
            return {TransferStatus::Stall};
        ++m_keepAlives;
        return {};
    default:
        return {TransferStatus::Stall};
    }
}

// Collects the three firmware images. It holds the mutex throughout, since receivedImage may read
// the images at the same time.
SimUsbFunction::ControlAnswer SimAnalyzer::loaderRequest(const sdk::usb::ControlRequest& setup,
                                                         std::span<const std::uint8_t> data)
{
    if (setup.direction != 1)
        return {TransferStatus::Stall};
    std::lock_guard lock(m_mutex);
    if (setup.request == kPreload1 || setup.request == kPreload2) {
        const int which = setup.request == kPreload1 ? 0 : 1;
        const sdk::ImageData expected = which == 0 ? m_spec->preloadImage1 : m_spec->preloadImage2;
        auto& image = m_images[which];
        const bool first = (setup.value & 0xFF) == 1;
        // The first-chunk flag must be set exactly when the image is still empty. This turns away
        // a download begun in the middle as well as a second first chunk.
        if (first != image.empty() || data.size() > 4096)
            return {TransferStatus::Stall};
        image.insert(image.end(), data.begin(), data.end());
        const bool last = (setup.index & 0xFF) == 1;
        // The last-chunk flag must come with the chunk that completes the expected size, neither
        // earlier nor later. For 10000 bytes in chunks of 4096, 4096 and 1808, only the third may
        // carry it.
        if (last != (image.size() >= expected.size))
            return {TransferStatus::Stall};
        return {};
    }
    if (setup.request == kMainImage) {
        auto& image = m_images[2];
        // wIndex repeats the length of the chunk and wValue the low 16 bits of the offset reached
        // so far. After 64 chunks of 1024 bytes the offset is 65536, so the next chunk must give
        // wValue 0 again.
        if (setup.index != data.size() || setup.value != (image.size() & 0xFFFF) || data.size() > 1024)
            return {TransferStatus::Stall};
        image.insert(image.end(), data.begin(), data.end());
        // The main image has no last-chunk flag, so its size alone ends the download. Without a
        // bus the bytes are kept but the device does not change over.
        if (image.size() >= m_spec->firmwareImage.size) {
            SimUsbBus* bus = this->bus();
            if (bus) {
                // The reply to the last chunk goes out first; then the loader leaves the bus.
                asio::post(bus->context(), [self = std::static_pointer_cast<SimAnalyzer>(
                                                shared_from_this())] { self->reenumerate(); });
            }
        }
        return {};
    }
    return {TransferStatus::Stall};
}

// Replaces the loader by a new object for the same spec and serial. Memory, areas, files and the
// signal model are carried over; sensor temperatures and received settings are not.
void SimAnalyzer::reenumerate()
{
    SimUsbBus* bus = this->bus();
    if (!bus)
        return;
    // This reference keeps the loader alive through its own unplugging, whatever the bus releases
    // meanwhile.
    auto self = std::static_pointer_cast<SimAnalyzer>(shared_from_this());
    auto next = std::make_shared<SimAnalyzer>(*m_spec, m_serial, Personality::Running);
    next->m_memory = m_memory;
    next->m_areas = m_areas;
    next->m_fileTargetPresent = m_fileTargetPresent.load();
    for (auto& file : m_fileTarget.files())
        next->m_fileTarget.putFile(file.name, std::move(file.data));
    // signalModel takes the mutex itself, so it is called before the lock below and not inside it.
    next->m_model = signalModel();
    {
        std::lock_guard lock(m_mutex);
        m_successor = next;
    }
    // The successor is stored before the loader leaves, so whoever notices the unplugging can
    // already ask for it.
    bus->unplug(self);
    // The device stays away for one second scaled by the bus's speed factor; a factor of 0.1 makes
    // it 100 ms.
    const auto delay = std::chrono::duration<double, std::milli>(1000.0 * bus->speedFactor());
    auto timer = std::make_shared<asio::steady_timer>(bus->context());
    timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay));
    // The handler holds the timer, because destroying the timer at the end of this function would
    // cancel the wait. It also holds the successor until the bus takes it.
    timer->async_wait([bus, next, timer](const std::error_code&) { bus->plug(next); });
}

// Transfers need not end on record borders. With transfers of 40 and 24 bytes, the first gives one
// record and leaves 8 bytes, which the second completes to another 32.
void SimAnalyzer::receive(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t kRecord = 32;
    std::size_t at = 0;
    if (!m_partial.empty()) {
        const std::size_t need = kRecord - m_partial.size();
        const std::size_t n = std::min(need, bytes.size());
        m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + n);
        at = n;
        // Still too short for a record: everything received so far stays in m_partial for the next
        // transfer.
        if (m_partial.size() < kRecord)
            return;
        std::vector<std::uint8_t> record;
        // The swap empties m_partial before the record is handled, so the record is not joined to
        // later bytes.
        record.swap(m_partial);
        handleRecord(record);
    }
    for (; at + kRecord <= bytes.size(); at += kRecord)
        handleRecord(bytes.subspan(at, kRecord));
    // Keeps the 0 to 31 bytes after the last whole record; a transfer that ends on a border leaves
    // it empty.
    m_partial.assign(bytes.begin() + at, bytes.end());
}

// Sorts each record into held, point or control. Points go on to handlePoint, control records set
// state or are answered at once.
void SimAnalyzer::handleRecord(std::span<const std::uint8_t> record)
{
    const std::uint32_t code = m_s2 ? readLe(record, 0, 2) : readLe(record, 0, 4);
    // Control codes share the first word with the point header. In S2 a value from 0xFF00 up means
    // port and sub-index fields of 15, and in S4 the upper 24 bits must all be ones, so 0xFFFFFFFB
    // is a marker and not a point.
    const bool control = m_s2 ? code >= 0xFF00 : (code & 0xFFFFFF00u) == 0xFFFFFF00u;
    // With the trigger input on, points (and what follows them) wait for the bench's trigger event.
    const bool open = m_triggerMode < 0 || (m_triggerMode == 0 && m_sweepArmed) ||
                      (m_triggerMode == 1 && m_pointCredits > 0);
    // A control record passes a closed trigger, but once a point waits, everything after it waits
    // too. Otherwise a marker or end record would be answered before the points sent ahead of it.
    if (!m_held.empty() || (!control && !open)) {
        m_held.emplace_back(record.begin(), record.end());
        return;
    }
    // When not measuring, points are only counted and nothing is logged, yet control records still
    // take effect and markers are still answered.
    if (!m_measuring) {
        if (!control) {
            ++m_points;
            return;
        }
    } else {
        SimUsbLogEntry entry{SimUsbLogEntry::Kind::Record};
        entry.data.assign(record.begin(), record.end());
        appendLogEntry(std::move(entry));
    }

    if (!control) {
        ++m_points;
        handlePoint(record);
        // A point reaches this line in mode 1 only with a credit in hand, so the count cannot fall
        // below zero.
        if (m_triggerMode == 1)
            --m_pointCredits;
        return;
    }
    const std::uint8_t low = static_cast<std::uint8_t>(code & 0xFF);
    // Fault rules match the low byte of the code. A dropped record has no effect at all: no reply
    // and no stored setting.
    const auto fault = faults().match(FaultRule::Target::RequestRecord, low);
    if (fault && fault->action == FaultRule::Action::Drop)
        return;
    switch (low) {
    case 0xFB: {
        std::uint16_t marker = static_cast<std::uint16_t>(readLe(record, m_s2 ? 2 : 4, 2));
        // Garbling applies to markers only and needs two bytes of fault data, read low byte first;
        // with fewer the true marker is sent.
        if (fault && fault->action == FaultRule::Action::Garble && fault->data.size() >= 2)
            marker = static_cast<std::uint16_t>(fault->data[0] | fault->data[1] << 8);
        sendReplies(markerReply(marker));
        return;
    }
    case 0xFF:
        if (m_measuring) // otherwise the replay sends the end record after its records
            sendReplies(endReply());
        // The end record also switches the trigger input off, so the next sweep runs freely unless
        // a new 0xF3 record comes first.
        m_triggerMode = -1;
        m_sweepArmed = false;
        m_pointCredits = 0;
        return;
    case 0xFE:
        m_started = true;
        // The power tables are read again from the memory image at the next point, so changes made
        // to it between sweeps take effect.
        m_sourceLevel.reset();
        return;
    case 0xF2: // mode / RF output: 0 leaves the receivers with noise only
        m_rfOn = record[m_s2 ? 2 : 4] != 0;
        storeSetting(low, record);
        return;
    case 0xFC:
        handleSetup(record);
        return;
    case 0xF3: // trigger input: event 0 the sweep waits, 1 each point waits
        storeSetting(low, record);
        // Any event value other than 0 means that each point waits.
        m_triggerMode = record[m_s2 ? 2 : 4] == 0 ? 0 : 1;
        // Setting the trigger anew cancels earlier arming and unused credits, so events from
        // before this record do not release points after it.
        m_sweepArmed = false;
        m_pointCredits = 0;
        return;
    case 0xF8:
    case 0xFA:
    case 0xF1:
    case 0xEF:
    case 0xEE:
    case 0xF5:
    case 0xF6:
    case 0xF7:
        storeSetting(low, record);
        return; // stored and logged
    default:
        // Unknown control codes are counted and get no answer.
        ++m_ignored;
        return;
    }
}

void SimAnalyzer::handleSetup(std::span<const std::uint8_t> record)
{
    // S2: settle count at 2, source port at 6, IF-bandwidth code at 8, extra settle at 10; S4: settle at 4,
    // port mask at 8, 3 at 9, code at 10, extra settle at 12.
    const auto code = static_cast<std::uint16_t>(readLe(record, m_s2 ? 8 : 10, 2));
    // The bandwidth set here scales the receiver noise of all later points in measurePoint.
    m_ifbw = ifBandwidthOf(code);
    std::lock_guard lock(m_mutex);
    m_received.settleCount = readLe(record, m_s2 ? 2 : 4, 4);
    m_received.ifCode = code;
    m_received.setupPort = record[m_s2 ? 6 : 8];
    m_received.extraSettle = readLe(record, m_s2 ? 10 : 12, 4);
    ++m_received.setupRecords;
}

void SimAnalyzer::storeSetting(std::uint8_t low, std::span<const std::uint8_t> record)
{
    // The payload begins right after the control code, at byte 2 in S2 and byte 4 in S4.
    const std::size_t at = m_s2 ? 2 : 4;
    std::lock_guard lock(m_mutex);
    ReceivedSettings& r = m_received;
    switch (low) {
    case 0xF2:
        r.mode = record[at];
        break;
    case 0xF8: // S2 option
    case 0xFA: // S4 option
        // True for 0xF8 on S2 and for 0xFA on S4. The code of the other layout is passed over and
        // leaves the stored option unchanged.
        if ((low == 0xF8) == m_s2)
            r.option = record[at];
        break;
    case 0xF1:
        r.frequencyAdjust = record[at];
        break;
    case 0xEF:
        r.fractionsValue = record[at];
        // Four 32-bit words follow the value byte and one byte that is not read. In S4 they start
        // at bytes 6, 10, 14 and 18.
        for (std::size_t i = 0; i < 4; ++i)
            r.fractionWords[i] = readLe(record, at + 2 + 4 * i, 4);
        break;
    case 0xEE:
        r.calibrationMode = record[at] != 0;
        r.calibrationSelector = record[at + 1];
        break;
    case 0xF3:
        // Three single bytes, then one not read, then the 32-bit delay.
        r.triggerIn = {record[at], record[at + 1], record[at + 2]};
        r.triggerInDelay = readLe(record, at + 4, 4);
        break;
    case 0xF5:
        r.referenceIn = {record[at], record[at + 1]};
        break;
    case 0xF6: // S4 trigger output
    case 0xF7: // S2 trigger output
        if ((low == 0xF7) == m_s2)
            r.triggerOut = {record[at], record[at + 1], record[at + 2]};
        break;
    default:
        break;
    }
}

// Decodes a point record into index, ports, two frequencies and a level, then has it measured. The
// ports are taken as sent; measurePoint deals with a source port the model lacks.
void SimAnalyzer::handlePoint(std::span<const std::uint8_t> record)
{
    std::uint32_t point = 0;
    int source = 0;
    int receiver = 0;
    std::size_t lo = 0;
    if (m_s2) {
        const std::uint32_t head = readLe(record, 0, 2);
        // The upper 16 bits of the index come from the end of the S2 record. Point 300 arrives as
        // 0x2C in the first byte and 1 at byte 30.
        point = (head & 0xFF) | (readLe(record, 30, 2) << 8);
        source = static_cast<int>((head >> 8) & 0xF);
        receiver = static_cast<int>((head >> 12) & 0xF);
        lo = 2;
    } else {
        const std::uint32_t head = readLe(record, 0, 4);
        point = head & 0xFFFFFF;
        source = static_cast<int>((head >> 24) & 0xF);
        receiver = static_cast<int>((head >> 28) & 0xF);
        lo = 4;
    }
    // The LO word, then (after its DAC code) the RF word.
    const bool j9146 = isModel(*m_spec, {"hb9146", "hb6814", "hb2693", "hb7513", "hb3167", "hb1836"});
    // The choice argument, 1 for LO and 0 for source, selects the mixing frequencies. Swapping the
    // two would shift one of the words whenever its mixing bit is set.
    const double loFrequency = j9146 ? wordFrequency9146(record.subspan(lo, 12), 1, *m_spec)
                                     : wordFrequency(record.subspan(lo, 12));
    const double rfFrequency = j9146 ? wordFrequency9146(record.subspan(lo + 12, 12), 0, *m_spec)
                                     : wordFrequency(record.subspan(lo + 12, 12));
    // The DAC code and the level code after the RF word: the level through the factory power tables.
    if (!m_sourceLevel)
        m_sourceLevel = SimSourceLevel::fromMemory(m_memory, static_cast<int>(m_spec->portCount));
    // The frequency functions read a word only up to byte 9, so bytes 10 and 11 of the RF word are
    // free for the DAC code. In S2 that is byte 24, with the level code at 26.
    const auto level = m_sourceLevel->level(source, static_cast<std::uint16_t>(readLe(record, lo + 22, 2)),
                                            static_cast<std::uint16_t>(readLe(record, lo + 24, 2)));
    {
        std::lock_guard lock(m_mutex);
        m_received.sourceLevel = level;
    }
    // Where the tables give no level, received() shows none, but the measurement still runs at the
    // nominal source power.
    measurePoint(point, source, receiver, rfFrequency, loFrequency, level.value_or(kSourcePowerDbm));
}

void SimAnalyzer::measurePoint(std::uint32_t point, int sourcePort, int receiverPort, double rf, double lo,
                               double level)
{
    // One pointer is kept for the whole point, so a model set meanwhile does not mix with this
    // one.
    const auto model = signalModel();
    const int ports = static_cast<int>(m_spec->portCount);
    // The generator starts again when the seed of the model changes, not at each sweep. Mixing in
    // the serial number gives two devices on the same model different noise.
    if (!m_seeded || m_seededWith != model->settings().seed) {
        m_random.seed(model->settings().seed ^ m_serial);
        m_seeded = true;
        m_seededWith = model->settings().seed;
    }
    std::vector<std::complex<float>> samples(static_cast<std::size_t>(2 * ports));
    // The receivers see the source only when the LO runs one IF above it (an IF shift stays within 1.5 MHz).
    const bool signal =
        m_rfOn.load() && sourcePort < ports && std::abs(lo - rf - m_spec->intermediateFrequency) < 1.5e6;
    const Waves* waves = nullptr;
    if (signal) {
        // The key uses the exact bits of the frequency, so values that differ only in rounding are
        // solved separately.
        const std::uint64_t key =
            std::bit_cast<std::uint64_t>(rf) * 31 + static_cast<std::uint64_t>(sourcePort);
        auto found = m_cache.find(key);
        if (found == m_cache.end()) {
            // The cache is emptied as a whole once it passes a million entries. This happens
            // before the new entry goes in, so the iterator taken below stays valid.
            if (m_cache.size() > 1'000'000)
                m_cache.clear();
            std::vector<sim::ErrorBox> boxes;
            sim::SMatrix network;
            sim::SignalModel::Waves solved;
            std::vector<std::complex<double>> scratch;
            // Its own error boxes: the bench's couplers without the bench's test cables.
            model->errorBoxes(rf, boxes, sim::Cables::Short);
            model->connectedNetwork(rf, network);
            model->solve(sourcePort, boxes, network, solved, scratch);
            Waves w;
            for (int k = 0; k < ports; ++k) {
                const auto uk = static_cast<std::size_t>(k);
                // Waves are stored without source level and noise, which are applied per point. A
                // repeated frequency at another power can therefore use the same entry.
                w.reference.push_back(boxes[uk].referenceGain * solved.a0[uk]);
                w.test.push_back(boxes[uk].testGain * solved.b0[uk]);
            }
            found = m_cache.emplace(key, std::move(w)).first;
        }
        waves = &found->second;
    }
    const bool noise = model->settings().noiseEnabled;
    // Converts dBm into the square root of watts: -10 dBm is 10^-4 W and gives 0.01. Without a
    // signal it is 0.
    const double amplitude =
        signal ? std::sqrt(std::pow(10.0, (level + model->sourcePowerError(sourcePort, rf) - 30.0) /
                                              10.0))
               : 0.0;
    // The noise floor is -140 dBm per hertz, shared equally by real and imaginary part. At 1000 Hz
    // that is 10^-14 W and a sigma of about 7.1e-8. Bandwidths below 1 Hz count as 1 Hz.
    const double sigma = std::sqrt(std::pow(10.0, (-140.0 - 30.0) / 10.0) * std::max(m_ifbw, 1.0) / 2.0);
    for (int k = 0; k < ports; ++k) {
        std::complex<double> r;
        std::complex<double> t;
        if (waves) {
            r = waves->reference[static_cast<std::size_t>(k)] * amplitude;
            t = waves->test[static_cast<std::size_t>(k)] * amplitude;
        }
        if (noise) {
            // The first factor is trace noise, which grows with the signal; the added term is the
            // floor, which does not. With no signal only the floor remains.
            r = r * std::complex<double>(1.0 + kTraceSigma * normal(), kTraceSigma * normal()) +
                sigma * std::complex<double>(normal(), normal());
            t = t * std::complex<double>(1.0 + kTraceSigma * normal(), kTraceSigma * normal()) +
                sigma * std::complex<double>(normal(), normal());
        }
        const std::complex<float> rf32(static_cast<float>(r.real()), static_cast<float>(r.imag()));
        const std::complex<float> tf32(static_cast<float>(t.real()), static_cast<float>(t.imag()));
        if (m_s2) {
            // Wire order: test 0, test 1, reference 0, reference 1.
            samples[static_cast<std::size_t>(k)] = tf32;
            samples[static_cast<std::size_t>(ports + k)] = rf32;
        } else {
            // Here each port's test and reference lie side by side, so port 1 fills samples 2 and
            // 3.
            samples[static_cast<std::size_t>(2 * k)] = tf32;
            samples[static_cast<std::size_t>(2 * k + 1)] = rf32;
        }
    }
    // What the source puts out reaches a power sensor at its port whatever the LO does.
    const bool output = m_rfOn.load() && sourcePort < ports;
    // The port is checked before the power error is asked for, so the model is not asked about a
    // port the device does not have.
    reportSource(*model, rf, sourcePort,
                 output ? std::sqrt(std::pow(10.0, (level + model->sourcePowerError(sourcePort, rf) - 30.0) / 10.0))
                        : 0.0);
    auto reply = dataReply(point, static_cast<std::uint8_t>(sourcePort),
                           static_cast<std::uint8_t>(receiverPort), samples);
    // Faults are looked up only after the measurement, so a dropped record has used up its random
    // numbers and the noise of later points stays the same.
    const auto fault = faults().match(FaultRule::Target::DataRecord);
    if (fault && fault->action == FaultRule::Action::Drop)
        return;
    if (fault && fault->action == FaultRule::Action::Hang) {
        silence();
        return;
    }
    if (fault && fault->action == FaultRule::Action::Garble) {
        // Overwrites the record from byte fault->bytes on and stops at its end, so the length
        // never changes.
        for (std::size_t i = 0; i < fault->data.size() && fault->bytes + i < reply.size(); ++i)
            reply[fault->bytes + i] = fault->data[i];
    }
    ++m_dataRecords;
    sendReplies(reply);
    // The record is handed over before the device is unplugged, so the fault strikes after this
    // point and not instead of it.
    if (fault && fault->action == FaultRule::Action::Unplug) {
        if (SimUsbBus* bus = this->bus())
            bus->unplug(shared_from_this(), fault->servicesFirst ? SimUsbBus::UnplugOrder::ServicesFirst
                                                                 : SimUsbBus::UnplugOrder::TransfersFirst);
    }
}

// Supplies the next piece of a replay and returns at once when none is left.
void SimAnalyzer::refill()
{
    if (m_replayLeft == 0)
        return;
    // About 64 KiB at a time: whole copies of a short set, or the next piece of a long one.
    constexpr std::size_t kPiece = 65536;
    // This counts bytes, not records.
    const std::size_t records = m_replayRecords.size();
    std::vector<std::uint8_t> chunk;
    // A short set is packed several times into one chunk: 640 bytes fit 102 times, giving 65280
    // bytes. The number of copies still due limits this.
    if (records <= kPiece) {
        const std::uint64_t copies =
            std::min<std::uint64_t>(m_replayLeft, std::max<std::size_t>(1, kPiece / records));
        chunk.reserve(copies * records + replyRecordSize());
        for (std::uint64_t i = 0; i < copies; ++i)
            chunk.insert(chunk.end(), m_replayRecords.begin(), m_replayRecords.end());
        m_replayLeft -= copies;
    } else {
        // The piece is rounded down to whole reply records, so no record is split between two
        // chunks. For 240-byte records that is 273 records or 65520 bytes.
        const std::size_t piece = std::max(kPiece / replyRecordSize(), std::size_t{1}) * replyRecordSize();
        const std::size_t n = std::min(piece, records - m_replayOffset);
        const auto from = m_replayRecords.begin() + static_cast<std::ptrdiff_t>(m_replayOffset);
        chunk.assign(from, from + static_cast<std::ptrdiff_t>(n));
        m_replayOffset += n;
        // One pass over the set is complete: the next piece starts at its beginning, and one copy
        // less is due.
        if (m_replayOffset >= records) {
            m_replayOffset = 0;
            --m_replayLeft;
        }
    }
    // The end record travels with the last piece. It cannot be sent twice, because with nothing
    // left the next call returns at the top.
    if (m_replayLeft == 0 && m_replayEnd) {
        const auto end = endReply();
        chunk.insert(chunk.end(), end.begin(), end.end());
    }
    // Appended directly: sendReplies would serve reads from inside this refill.
    appendReplies(chunk);
}

} // namespace dud::devices::simusb
