/*
 * Simulates a USB test-and-measurement instrument that exchanges text commands over two bulk
 * endpoints. receive() reassembles messages from the incoming bytes, message() has the engine
 * execute them, and deliver() sends a reply once it is ready and the host has asked for it. Those
 * two conditions may be met in either order, so deliver() is tried after each. control() answers
 * descriptor and class requests. A clear or a replug drops the whole exchange through
 * dropExchange().
 */
#include <dud/devices/simusb/simpowersensor.h>

#include <dud/devices/simusb/simusbbus.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dud::devices::simusb {

namespace {

using sdk::usb::TransferStatus;

constexpr std::uint8_t kOutEndpoint = 0x02;
constexpr std::uint8_t kInEndpoint = 0x81;
// Length of the header before each bulk message: type, tag, inverted tag, a reserved byte, a
// 4-byte size, flags and three reserved bytes.
constexpr std::size_t kHeader = 12;

// Class requests of the test-and-measurement class (recipient interface).
constexpr std::uint8_t kInitiateClear = 5;
constexpr std::uint8_t kCheckClearStatus = 6;
constexpr std::uint8_t kGetCapabilities = 7;

// Reads low byte first and needs four bytes from `at`. The top byte is widened before the shift so
// that it does not reach the sign bit of an int.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Characters become UTF-16 units with a zero high byte, which suits plain ASCII. The length is one
// byte, so the text may have at most 126 characters; "SimBench" gives 18.
std::vector<std::uint8_t> stringDescriptor(std::string_view text)
{
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

// Ignores leading white space and letter case and compares just the first five characters, so "
// *idn?\n" matches and so does a longer line that starts with the query.
bool isIdentityQuery(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text.size() >= 5 && std::equal(text.begin(), text.begin() + 5, "*IDN?", [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

SimPowerSensor::SimPowerSensor(Personality personality, std::string serialNumber)
    : SimUsbFunction(SimUsbIdentity{.vendorId = kVendorId,
                                    .productId = personality == Personality::PowerSensor ? kSensorProductId
                                                                                         : kInstrumentProductId,
                                    .bcdDevice = 0x0100,
                                    .deviceClass = 0,
                                    .outEndpoint = kOutEndpoint,
                                    .inEndpoint = kInEndpoint},
                     4),
      m_personality(personality)
{
    // Must be set before the identity text is built. The same serial also appears in the resource
    // string and in string descriptor 3, so a host can match them.
    m_serial = !serialNumber.empty() ? std::move(serialNumber)
               : personality == Personality::PowerSensor ? "100001"
                                                         : "200001";
    const std::string identity = personality == Personality::PowerSensor
                                     ? "SimBench,NRP-SIM Power Sensor," + m_serial + ",1.00"
                                     : "SimBench,Bench Multimeter," + m_serial + ",1.00";
    m_engine = std::make_shared<SensorScpiEngine>(identity, personality == Personality::PowerSensor);
}

SimPowerSensor::~SimPowerSensor() = default;

std::string SimPowerSensor::resourceDescriptor() const
{
    char ids[32];
    std::snprintf(ids, sizeof ids, "::0x%04X::0x%04X::", identity().vendorId, identity().productId);
    return "USB0" + std::string(ids) + m_serial + "::INSTR";
}

// Each of the next n identity replies makes message() add one stall on the bulk IN endpoint. A new
// call replaces the number still left.
void SimPowerSensor::haltAtNextIdentities(int n)
{
    m_haltIdentities = n;
}

void SimPowerSensor::setRecording(bool on)
{
    SimUsbFunction::setRecording(on);
    m_engine->setRecording(on);
}

// The high byte of `value` is the descriptor type and the low byte its index. An empty result
// means there is no such descriptor, which control() turns into a stall.
std::vector<std::uint8_t> SimPowerSensor::descriptor(std::uint16_t value) const
{
    const std::uint8_t type = value >> 8;
    const std::uint8_t index = value & 0xFF;
    const auto& id = identity();
    // USB 2.0 device descriptor of 18 bytes. Class 0 leaves the class to the interface, and the 1,
    // 2, 3 near the end are the string indexes answered below.
    if (type == 1)
        return {18,   1,    0x00, 0x02, 0, 0, 0, 64, static_cast<std::uint8_t>(id.vendorId),
                static_cast<std::uint8_t>(id.vendorId >> 8), static_cast<std::uint8_t>(id.productId),
                static_cast<std::uint8_t>(id.productId >> 8), static_cast<std::uint8_t>(id.bcdDevice),
                static_cast<std::uint8_t>(id.bcdDevice >> 8), 1, 2, 3, 1};
    // The total length 32 is 9 + 9 + 7 + 7 and must change together with the parts.
    if (type == 2 && index == 0)
        return {9, 2, 32, 0, 1, 1, 0, 0x80, 50,                  // configuration
                9, 4, 0, 0, 2, 0xFE, 0x03, 0x01, 0,              // interface: test and measurement, USB488
                7, 5, kOutEndpoint, 0x02, 64, 0, 0,              // bulk out
                7, 5, kInEndpoint, 0x02, 64, 0, 0};              // bulk in
    if (type == 3) {
        switch (index) {
        case 0:
            return {4, 3, 0x09, 0x04};
        case 1:
            return stringDescriptor("SimBench");
        case 2:
            return stringDescriptor(m_personality == Personality::PowerSensor ? "Power Sensor" : "Multimeter");
        case 3:
            return stringDescriptor(m_serial);
        default:
            break;
        }
    }
    return {};
}

SimUsbFunction::ControlAnswer SimPowerSensor::control(const sdk::usb::ControlRequest& setup,
                                                      std::span<const std::uint8_t>, std::span<std::uint8_t> reply)
{
    // A reply is cut to the host's buffer and still completes: a host that first asks for 9 bytes
    // of the configuration gets 9 and learns the total length from them.
    const auto answer = [&](std::vector<std::uint8_t> bytes) {
        const std::size_t n = std::min(bytes.size(), reply.size());
        std::copy_n(bytes.begin(), n, reply.begin());
        return ControlAnswer{TransferStatus::Completed, n};
    };
    if (setup.type == 0 && setup.direction == 0 && setup.request == 6) { // GET_DESCRIPTOR
        auto bytes = descriptor(setup.value);
        if (bytes.empty())
            return {TransferStatus::Stall, 0};
        return answer(std::move(bytes));
    }
    // Direction 1 is host to device here. The request is acknowledged for the two existing
    // endpoints and stalls for others.
    if (setup.type == 0 && setup.recipient == 2 && setup.direction == 1 && setup.request == 1 &&
        setup.value == 0) { // CLEAR_FEATURE(ENDPOINT_HALT)
        if (setup.index != kOutEndpoint && setup.index != kInEndpoint)
            return {TransferStatus::Stall, 0};
        return {TransferStatus::Completed, 0};
    }
    if (setup.type == 1 && setup.recipient == 1 && setup.direction == 0 && setup.index == 0) {
        switch (setup.request) {
        case kInitiateClear:
            // Everything held for the host goes: the message being received, the reply, the request.
            dropExchange();
            return answer({0x01});
        // Success with no clear pending: the exchange was already dropped when the clear was
        // initiated, so the host need not poll again.
        case kCheckClearStatus:
            return answer({0x01, 0x00});
        // The capabilities reply has a fixed size of 24 bytes; the unused ones are zero.
        case kGetCapabilities:
            return answer({0x01, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0,
                           0,    0, 0,    0,    0, 0, 0, 0});
        default:
            break;
        }
    }
    return {TransferStatus::Stall, 0};
}

void SimPowerSensor::plugged()
{
    // Nothing of an exchange cut by the unplug survives.
    dropExchange();
}

// Destroying the timer cancels its wait. Should its handler already be queued, it finds no reply
// in deliver() and returns. m_replySent needs no reset, as message() sets it for each new reply.
void SimPowerSensor::dropExchange()
{
    m_input.clear();
    m_message.clear();
    m_reply.reset();
    m_replyRequest.reset();
    m_replyTimer.reset();
    dropReplies();
}

// Transfers may split or join messages anywhere, so bytes collect in m_input and the loop takes
// out complete messages. A partial header or body stays for the next call.
void SimPowerSensor::receive(std::span<const std::uint8_t> bytes)
{
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    while (m_input.size() >= kHeader) {
        const std::span<const std::uint8_t> in(m_input);
        // The inverted tag serves as a check on the header. The cast is needed because ~ yields an
        // int, which would not equal a byte.
        if (in[2] != static_cast<std::uint8_t>(~in[1]) || (in[0] != 1 && in[0] != 2)) {
            m_input.clear(); // not a message of this class: nothing of it is taken
            return;
        }
        if (in[0] == 2) { // REQUEST_DEV_DEP_MSG_IN
            // Keeps the tag and the most bytes the host will take. A newer request replaces an
            // unanswered one. Both are read before the erase, since `in` points into m_input.
            m_replyRequest = std::make_pair(in[1], u32(in, 4));
            m_input.erase(m_input.begin(), m_input.begin() + kHeader);
            deliver();
            continue;
        }
        const std::uint32_t size = u32(in, 4);
        // The body is padded to a multiple of 4: a size of 5 takes 12 + 8 = 20 bytes. Widening
        // first keeps a huge size from wrapping where size_t is 64 bits.
        const std::size_t total = kHeader + (static_cast<std::size_t>(size) + 3) / 4 * 4;
        // More than 1 MiB is refused at once, and the buffered input is dropped, instead of
        // waiting for such a body to arrive.
        if (size > (1u << 20)) {
            m_input.clear();
            return;
        }
        if (m_input.size() < total)
            return;
        // Appends the text without its padding. A command may span several messages and is
        // executed when one has the end-of-message bit set.
        m_message.append(reinterpret_cast<const char*>(in.data()) + kHeader, size);
        const bool end = (in[8] & 1) != 0;
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(total));
        if (end) {
            std::string text;
            // Empties m_message before execution, so the next command starts fresh.
            text.swap(m_message);
            message(text);
        }
    }
}

// A command without a reply leaves an earlier unsent reply in place; a new reply replaces it and
// starts again from its first byte.
void SimPowerSensor::message(std::string_view text)
{
    const bool identity = isIdentityQuery(text);
    auto reply = m_engine->execute(text);
    if (!reply)
        return;
    m_reply = std::move(reply);
    m_reply->text += '\n';
    m_replySent = 0;
    // The stall rule is added before deliver() so that it is in place when this reply goes out.
    if (identity && m_haltIdentities.load() > 0) {
        --m_haltIdentities;
        FaultRule halt;
        halt.target = FaultRule::Target::BulkIn;
        halt.action = FaultRule::Action::Stall;
        faults().add(halt);
    }
    deliver();
}

// Does nothing until both a reply and a host request exist. It is called after a message, after a
// request and when the timer expires, and sends at most one block per request.
void SimPowerSensor::deliver()
{
    if (!m_reply || !m_replyRequest)
        return;
    const auto now = SensorScpiEngine::Clock::now();
    if (m_reply->readyAt > now) {
        // Busy (a reading or a zeroing): the reply goes out when it is done.
        if (!m_replyTimer && bus()) {
            // One timer at a time is enough, because its handler checks readyAt again through
            // deliver(). The weak pointer keeps the wait from prolonging the sensor's life.
            m_replyTimer = std::make_unique<asio::steady_timer>(bus()->context());
            m_replyTimer->expires_at(m_reply->readyAt);
            m_replyTimer->async_wait([self = std::weak_ptr(std::static_pointer_cast<SimPowerSensor>(shared_from_this()))](
                                         const asio::error_code& error) {
                if (error)
                    return;
                if (auto sensor = self.lock()) {
                    // Cleared first so that deliver() can arm a new timer if a later reply has
                    // replaced the one waited for.
                    sensor->m_replyTimer.reset();
                    sensor->deliver();
                }
            });
        }
        return;
    }
    // Copied out before the request is reset, as both values are still needed.
    const auto [tag, most] = *m_replyRequest;
    m_replyRequest.reset();
    const std::size_t rest = m_reply->text.size() - m_replySent;
    // A long reply goes out in parts, one per request: 100 bytes with a limit of 64 give 64
    // without the end flag, then 36 with it.
    const std::size_t n = std::min<std::size_t>(rest, most);
    const bool end = n == rest;
    std::vector<std::uint8_t> out{2, tag, static_cast<std::uint8_t>(~tag), 0};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.push_back(end ? 1 : 0);
    out.insert(out.end(), 3, 0);
    out.insert(out.end(), m_reply->text.begin() + static_cast<std::ptrdiff_t>(m_replySent),
               m_reply->text.begin() + static_cast<std::ptrdiff_t>(m_replySent + n));
    // Pads the block to a multiple of 4, so 12 + 6 = 18 becomes 20. The size field above still
    // says 6, which lets the host drop the padding.
    out.resize((out.size() + 3) / 4 * 4, 0);
    m_replySent += n;
    // An unfinished reply is kept, with m_replySent marking where the next request continues.
    if (end)
        m_reply.reset();
    sendReplies(out);
}

} // namespace dud::devices::simusb
