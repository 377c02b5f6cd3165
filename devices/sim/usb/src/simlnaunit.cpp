/*
 * Simulates a vendor-class USB device that is driven through control requests alone. The
 * constructor turns the configuration into a 256-byte device block; control() serves that block,
 * the gain and filter tables, the serial number and temperatures, and accepts settings. Table
 * lengths come from the count bytes inside the block, so a block variant changes what the table
 * requests answer too. Accepted settings are stored with the time of acceptance for the getters to
 * read. The block, its variant and the settings are shared between callers and are guarded by
 * m_mutex.
 */
#include <dud/devices/simusb/simlnaunit.h>

#include <sdk/usbvendors.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;

namespace {

// Offsets of the device block.
constexpr std::size_t kLnaModelAt = 18;
// Each name list has 60 bytes, and its count byte follows directly: 80 to 139 with the count at
// 140, 141 to 200 with the count at 201. The count offset therefore doubles as the limit passed to
// putLnaNames.
constexpr std::size_t kLnaGainNamesAt = 80;
constexpr std::size_t kLnaGainCountAt = 140;
constexpr std::size_t kLnaFilterNamesAt = 141;
constexpr std::size_t kLnaFilterCountAt = 201;

// Writes the low byte first, so 0x0102 with size 2 becomes 02 01. There is no bounds check: the
// caller must leave `size` bytes of room from `at`, and size may be at most 8.
void putLnaLe(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Names joined by ",", cut so that the text and its NUL end before `limit`.
void putLnaNames(std::span<std::uint8_t> out, std::size_t at, std::size_t limit,
                 const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) {
        // Comparing addresses rather than text finds the first element, so a later name equal to
        // the first still gets its comma. The default gains give "10 dB,0 dB,20 dB".
        if (&name != &names.front())
            text += ',';
        text += name;
    }
    // The gain list keeps at most 140 - 80 - 1 = 59 characters, and a cut may fall inside a name.
    // `limit` must be greater than `at`, or the unsigned subtraction wraps.
    text.resize(std::min(text.size(), limit - at - 1));
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    out[at + text.size()] = 0;
}

} // namespace

SimLnaUnit::Config SimLnaUnit::defaultConfig()
{
    Config config;
    // The gains are not in ascending order. Position ties the data together: the name at index i
    // in the block belongs to entry i of each table served by control(), so the lists must keep
    // one order.
    config.gains = {{"10 dB", 10, 10.0F, 0x21}, {"0 dB", 0, 0.0F, 0x20}, {"20 dB", 20, 20.0F, 0x22}};
    config.filters = {{"1 GHz", 1'000'000'000, 1}, {"2 GHz", 2'000'000'000, 2}, {"4 GHz", 4'000'000'000, 3}};
    return config;
}

// The base is initialised before m_config, so productId is read before config is moved from. The
// block is built in the body because writeBlock() reads m_config.
SimLnaUnit::SimLnaUnit(Config config)
    : SimUsbFunction(SimUsbIdentity{.vendorId = sdk::kVendorId1,
                                    .productId = config.productId,
                                    .bcdDevice = 0x0100,
                                    .deviceClass = 0xFF,
                                    .outEndpoint = 0,
                                    .inEndpoint = 0}),
      m_config(std::move(config))
{
    m_block = writeBlock();
}

// Builds the block from m_config and m_variant, starting from zeros so that unused bytes read as
// 0. It takes no lock itself, since setBlockVariant() calls it with m_mutex held.
std::array<std::uint8_t, 256> SimLnaUnit::writeBlock() const
{
    std::array<std::uint8_t, 256> block{};
    putLnaLe(block, kLnaModelAt, m_config.modelId, 2);
    std::vector<std::string> gainNames;
    for (const auto& gain : m_config.gains)
        gainNames.push_back(gain.name);
    std::vector<std::string> filterNames;
    for (const auto& filter : m_config.filters)
        filterNames.push_back(filter.name);
    // Just the name goes; the count byte still comes from the configuration. The default block
    // then says 3 filters but lists "1 GHz,2 GHz".
    if (m_variant == BlockVariant::FilterNameMissing && !filterNames.empty())
        filterNames.pop_back();
    putLnaNames(block, kLnaGainNamesAt, kLnaGainCountAt, gainNames);
    // The count is a single byte, so it can express at most 255 gains. With NoGainCount the names
    // stay while the count reads 0, which also makes control() expect empty gain tables.
    block[kLnaGainCountAt] =
        m_variant == BlockVariant::NoGainCount ? 0 : static_cast<std::uint8_t>(m_config.gains.size());
    putLnaNames(block, kLnaFilterNamesAt, kLnaFilterCountAt, filterNames);
    block[kLnaFilterCountAt] = static_cast<std::uint8_t>(m_config.filters.size());
    // Runs last because it overwrites the terminators written above. From offset 80 to the end
    // every zero becomes a space, padding included, so a reader finds no NUL to stop at. The model
    // id at 18 lies before that range and stays intact.
    if (m_variant == BlockVariant::NoNul)
        std::replace(block.begin() + kLnaGainNamesAt, block.end(), std::uint8_t{0}, std::uint8_t{' '});
    return block;
}

std::array<std::uint8_t, 256> SimLnaUnit::deviceBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_block;
}

// The variant and the block change under one lock, so a concurrent request sees either the old
// block or the complete new one.
void SimLnaUnit::setBlockVariant(BlockVariant variant)
{
    std::lock_guard lock(m_mutex);
    m_variant = variant;
    m_block = writeBlock();
}

// Returns a copy of the last accepted code with its time. A request that stalls leaves both as
// they were.
SimLnaUnit::Setting<int> SimLnaUnit::gainCode() const
{
    std::lock_guard lock(m_mutex);
    return m_gain;
}

SimLnaUnit::Setting<int> SimLnaUnit::filterCode() const
{
    std::lock_guard lock(m_mutex);
    return m_filter;
}

SimLnaUnit::Setting<bool> SimLnaUnit::externalPower() const
{
    std::lock_guard lock(m_mutex);
    return m_power;
}

// Registers a fault rule for the request code alone, without wValue or wIndex, so for 0x0D it does
// not tell the three gain tables apart. control() itself does not look at these rules.
void SimLnaUnit::stallRequest(std::uint8_t request, int nth)
{
    faults().add({.target = FaultRule::Target::Control,
                  .code = request,
                  .when = FaultRule::When::Nth,
                  .n = nth,
                  .action = FaultRule::Action::Stall});
}

// Same rule as stallRequest(), but the transfer ends in a timeout instead of a stall.
void SimLnaUnit::timeOutRequest(std::uint8_t request, int nth)
{
    faults().add({.target = FaultRule::Target::Control,
                  .code = request,
                  .when = FaultRule::When::Nth,
                  .n = nth,
                  .action = FaultRule::Action::TimeOut});
}

// Checks the request type first, then picks a case by request code. Each case tests wValue and
// wIndex where it needs to and finishes through `answer` for reads or `setting` for writes;
// whatever does not match exactly stalls. The mutex is held throughout, so one reply cannot mix
// two block variants.
SimUsbFunction::ControlAnswer SimLnaUnit::control(const sdk::usb::ControlRequest& setup,
                                                  std::span<const std::uint8_t> data,
                                                  std::span<std::uint8_t> reply)
{
    constexpr ControlAnswer kStall{TransferStatus::Stall, 0};
    // Type 2 is a vendor request and recipient 0 is the device, as in the USB setup packet.
    if (setup.type != 2 || setup.recipient != 0)
        return kStall;
    // In this structure direction 0 means device to host, the reverse of the direction bit on the
    // wire.
    const bool in = setup.direction == 0;
    std::lock_guard lock(m_mutex);
    // Taken from the block and not from the configuration, so the table sizes agree with what the
    // host has read there.
    const std::size_t n = m_block[kLnaGainCountAt];
    const std::size_t m = m_block[kLnaFilterCountAt];
    // An IN request whose data stage has exactly `size` bytes, filled by `fill`.
    const auto answer = [&](std::size_t size, auto&& fill) -> ControlAnswer {
        // The length must match exactly: with three gains the float table needs a 12-byte read,
        // and 11 or 16 bytes stall instead of giving a short reply.
        if (!in || reply.size() != size)
            return kStall;
        // Clearing first gives defined zeros wherever `fill` writes less than the full size.
        std::fill(reply.begin(), reply.end(), std::uint8_t{0});
        fill();
        return {TransferStatus::Completed, size};
    };
    // An OUT request without data stage and with wIndex 0.
    const auto setting = [&](auto&& apply) -> ControlAnswer {
        if (in || !data.empty() || setup.index != 0)
            return kStall;
        // `apply` stores the value and returns true, or returns false without touching the state,
        // which becomes a stall.
        return apply() ? ControlAnswer{TransferStatus::Completed, 0} : kStall;
    };
    switch (setup.request) {
    case 0xA4:
        if (setup.value != 0x8000 || setup.index != 0x0003)
            return kStall;
        return answer(m_block.size(), [&] { std::copy(m_block.begin(), m_block.end(), reply.begin()); });
    case 0x02:
        if (setup.value != 0 || setup.index != 0x0040)
            return kStall;
        // A serial shorter than 8 bytes is padded with zeros, a longer one is cut to 8.
        return answer(8, [&] {
            std::copy_n(m_config.serial.begin(), std::min<std::size_t>(8, m_config.serial.size()),
                        reply.begin());
        });
    case 0x01:
        if (setup.value != 0)
            return kStall;
        if (setup.index == 1) {
            return answer(2, [&] {
                // Signed fixed point with 8 fraction bits: 25.5 gives 6528 = 0x1980, sent as 80
                // 19; -1.5 gives -384 = 0xFE80, sent as 80 FE. The value must lie from -128 to
                // just under 128 to fit.
                const auto word = static_cast<std::uint16_t>(
                    static_cast<std::int16_t>(std::lround(m_temperature.load() * 256.0)));
                putLnaLe(reply, 0, word, 2);
            });
        }
        if (setup.index == 2 && m_externalSensor) {
            // The float goes out as its raw bit pattern, low byte first: 25.0 is 0x41C80000, sent
            // as 00 00 C8 41. Without an external sensor this index stalls.
            return answer(4, [&] {
                putLnaLe(reply, 0, std::bit_cast<std::uint32_t>(static_cast<float>(m_externalTemperature)),
                         4);
            });
        }
        return kStall;
    case 0x0D: { // gain tables: values, floats, codes
        // The reply size follows the block's count, but the loops must not run past the configured
        // gains, so they use the smaller number.
        const std::size_t count = std::min(n, m_config.gains.size());
        if (setup.value != 0)
            return kStall;
        if (setup.index == 2)
            return answer(n, [&] {
                for (std::size_t i = 0; i < count; ++i)
                    reply[i] = m_config.gains[i].value;
            });
        if (setup.index == 3)
            return answer(4 * n, [&] {
                for (std::size_t i = 0; i < count; ++i)
                    putLnaLe(reply, 4 * i, std::bit_cast<std::uint32_t>(m_config.gains[i].level), 4);
            });
        if (setup.index == 4)
            return answer(n, [&] {
                for (std::size_t i = 0; i < count; ++i)
                    reply[i] = m_config.gains[i].code;
            });
        return kStall;
    }
    case 0x0E: { // filter tables: frequencies, codes
        const std::size_t count = std::min(m, m_config.filters.size());
        if (setup.value != 0)
            return kStall;
        // Eight bytes per frequency, since 64 bits are sent: 1 GHz is 0x3B9ACA00 and goes out as
        // 00 CA 9A 3B followed by four zeros.
        if (setup.index == 2)
            return answer(8 * m, [&] {
                for (std::size_t i = 0; i < count; ++i)
                    putLnaLe(reply, 8 * i, m_config.filters[i].frequency, 8);
            });
        if (setup.index == 4)
            return answer(m, [&] {
                for (std::size_t i = 0; i < count; ++i)
                    reply[i] = m_config.filters[i].code;
            });
        return kStall;
    }
    case 0x05:
        return setting([&] {
            // wValue is matched against the gain's code, not its index or dB value: by default
            // 0x21 selects 10 dB, while 10 stalls. Sending the current code again still renews the
            // time.
            const bool known = std::any_of(m_config.gains.begin(), m_config.gains.end(),
                                           [&](const Gain& g) { return g.code == setup.value; });
            if (known)
                m_gain = {setup.value, Clock::now()};
            return known;
        });
    case 0x0C:
        return setting([&] {
            const bool known = std::any_of(m_config.filters.begin(), m_config.filters.end(),
                                           [&](const Filter& f) { return f.code == setup.value; });
            if (known)
                m_filter = {setup.value, Clock::now()};
            return known;
        });
    case 0x1B:
        return setting([&] {
            // Just 0 and 1 are accepted; a larger value stalls and keeps the previous state.
            if (setup.value > 1)
                return false;
            m_power = {setup.value == 1, Clock::now()};
            return true;
        });
    default:
        return kStall;
    }
}

} // namespace dud::devices::simusb
