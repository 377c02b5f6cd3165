/*
 * Simulates a USB calibration module with a switch matrix and a flash image that describes its
 * standards. The constructor fills the flash through writeImage(); after that the host works
 * through control(), which reports the temperature, reads and writes pages, sets the switches and
 * polls the flash. Standards are numbered as blocks: standard() gives a block's value, and
 * reflectionBlock(), thruBlock() and checkBlock() must stay its inverse. presented() adds ageing
 * and drift, so it can depart from the stored data. m_mutex guards the flash, switch code and
 * listener, and is released before the listener runs.
 */
#include <dud/devices/simusb/simacmmodule.h>

#include <sdk/usbvendors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;

namespace {

// Sizes without the four CRC bytes that putCrcBlock() appends; with them the data blocks start at
// 302 and, for thermocompensation, at 80.
constexpr std::size_t kHeaderSize = 298;
constexpr std::size_t kThermoHeaderSize = 76;

// {wValue, wIndex} of switch codes 0 to 25.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 26> kSwitchPairs{{
    {0x0009, 0x0009}, {0x0012, 0x0012}, {0x1200, 0x1200}, {0x0024, 0x0024}, {0x0900, 0x0900},
    {0x0208, 0x0009}, {0x1001, 0x0009}, {0x000C, 0x0009}, {0x0021, 0x0009}, {0x0009, 0x000C},
    {0x0009, 0x0021}, {0x001B, 0x0000}, {0x001C, 0x0000}, {0x001D, 0x0000}, {0x001E, 0x0000},
    {0x0019, 0x0000}, {0x001A, 0x0000}, {0x001F, 0x0000}, {0x0020, 0x0000}, {0x0040, 0x0000},
    {0x4000, 0x0000}, {0xC000, 0x0000}, {0x0000, 0x4000}, {0x0000, 0xC000}, {0x0000, 0x0040},
    {0x0080, 0x0000},
}};

// The state of ports 0 to 3 that each switch code sets (-1: the code leaves the port undefined).
constexpr std::array<std::array<int, 4>, 26> kCodePortStates{{
    {0, 0, 0, 0},   {1, 1, 1, 1},   {2, 2, 2, 2},   {3, 3, 3, 3},   {4, 4, 4, 4},   {2, 0, 0, 0},
    {0, 2, 0, 0},   {3, 0, 0, 0},   {0, 3, 0, 0},   {0, 0, 3, 0},   {0, 0, 0, 3},   {2, 3, 3, 3},
    {3, 2, 3, 3},   {1, 3, -1, -1}, {3, 1, -1, -1}, {3, 4, -1, -1}, {4, 3, -1, -1}, {4, 1, -1, -1},
    {1, 4, -1, -1}, {5, 5, -1, -1}, {5, -1, 5, -1}, {5, -1, -1, 5}, {-1, 5, 5, -1}, {-1, 5, -1, 5},
    {-1, -1, 5, 5}, {6, 6, 6, 6},
}};

bool covers(std::int64_t address, std::uint32_t start, std::size_t size)
{
    return address >= start && address < static_cast<std::int64_t>(start + size);
}

// Stores the low size bytes, least significant first, whatever the host's byte order. out must
// already be large enough.
void putAcmLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putDouble(std::vector<std::uint8_t>& out, std::size_t at, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putAcmLe(out, at, bits, 8);
}

void putText(std::vector<std::uint8_t>& out, std::size_t at, std::string_view text)
{
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// A coefficient table of n equal values between the bounds -1.00 and 1.00.
std::vector<std::uint8_t> constantTable(int n, double value)
{
    std::vector<std::uint8_t> table(2 * static_cast<std::size_t>(n) + 4, 0);
    putAcmLe(table, 0, static_cast<std::uint16_t>(-100), 2);
    putAcmLe(table, 2, 100, 2);
    // The span of 2.0 between the bounds is divided into 65535 steps, so 0.5 is stored as 16384.
    // The value must lie strictly between the bounds, as 1.0 would round to 32768 and not fit.
    const auto q = static_cast<std::int16_t>(std::lround(value * 65535.0 / 2.0));
    for (int i = 0; i < n; ++i)
        putAcmLe(table, 4 + 2 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(q), 2);
    return table;
}

std::complex<double> delayed(double magnitude, double frequency, double delay)
{
    return std::polar(magnitude, -2.0 * std::numbers::pi * frequency * delay);
}

} // namespace

SimAcmModule::Model SimAcmModule::twoPortModel()
{
    return {0, 2, 400000, 0x100000, 174762};
}

SimAcmModule::Model SimAcmModule::fourPortModel()
{
    return {4, 4, 1500000, 0x200000, 611660};
}

// The whole flash starts as 0xFF, the erased state, and writeImage() then fills only its own
// areas, so everything else reads as erased.
SimAcmModule::SimAcmModule(Model model, std::uint16_t productId, std::string serial)
    : SimUsbFunction(SimUsbIdentity{.vendorId = sdk::kVendorId1,
                                    .productId = productId,
                                    .bcdDevice = 0x0100,
                                    .deviceClass = 0xFF,
                                    .outEndpoint = 0,
                                    .inEndpoint = 0}),
      m_model(model), m_flash(kFlashSize, 0xFF)
{
    writeImage(serial);
}

std::vector<double> SimAcmModule::factoryFrequencies()
{
    // 1 GHz ends the first segment and starts the second, so it appears twice among the 1002
    // points. writeImage() repeats the counts and limits as literals in the header; both have to
    // change together.
    std::vector<double> f;
    for (int i = 0; i < 201; ++i)
        f.push_back(100e3 + (1e9 - 100e3) / 200.0 * i);
    for (int i = 0; i < 801; ++i)
        f.push_back(1e9 + (9e9 - 1e9) / 800.0 * i);
    return f;
}

std::complex<double> SimAcmModule::standard(int block, double frequency) const
{
    // Reflection states 0 to 4: short, open, second open, load, second load, behind 15 ps a port.
    static constexpr std::array<double, 5> kReflections{-1.0, 1.0, 0.95, 0.01, 0.05};
    const auto reflection = [&](int port, int state) {
        return kReflections[static_cast<std::size_t>(state)] * delayed(0.999, frequency, 30e-12 * (port + 1));
    };
    const auto thru = [&](int r, int s) {
        return r == s ? delayed(0.02, frequency, 40e-12 * (r + 1)) : delayed(0.9, frequency, 120e-12);
    };
    const auto check = [&](int r, int s) { return delayed(0.3 + 0.05 * r + 0.02 * s, frequency, 300e-12); };
    // Two-port blocks: 0 to 5 hold states 0, 1 and 3 with the ports alternating, 6 to 9 the thru,
    // 10 to 13 the check network, 14 and 15 state 4, 16 and 17 state 2. Block 17 is thus port 1 in
    // state 2, as reflectionBlock(1, 2) returns.
    if (m_model.ports == 2) {
        if (block < 6)
            return reflection(block % 2, std::array{0, 1, 3}[static_cast<std::size_t>(block / 2)]);
        if (block < 10)
            return thru((block - 6) % 2, (block - 6) / 2);
        if (block < 14)
            return check((block - 10) % 2, (block - 10) / 2);
        return reflection(block % 2, block < 16 ? 4 : 2);
    }
    // Four-port blocks come five to a port, the fifth being zero, so block 12 is port 2 in state
    // 3. Blocks 20 to 43 are six thrus of four values each, and from 44 on comes the 4 by 4 check
    // matrix.
    if (block < 20)
        return block % 5 == 4 ? std::complex<double>{}
                              : reflection(block / 5, std::array{0, 1, 3, 2}[block % 5]);
    if (block < 44)
        return thru((block - 20) % 2, ((block - 20) % 4) / 2);
    return check((block - 44) % 4, (block - 44) / 4);
}

std::uint32_t SimAcmModule::crc32(std::span<const std::uint8_t> bytes)
{
    // The common reflected CRC-32: start with all ones, final inversion. The mask 0u - (crc & 1u)
    // is all ones when the low bit is set and zero otherwise, so the polynomial is applied without
    // a branch.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<std::uint8_t> SimAcmModule::pointBlock(const std::vector<std::complex<double>>& points)
{
    // Level bounds in 0.01 dB, then per point a 24-bit level code between them and a 24-bit phase code.
    std::vector<double> levels;
    // A zero point would have a level of minus infinity and is held at -200 dB instead. points
    // must not be empty, since the lowest and highest level are dereferenced below.
    for (const auto& z : points)
        levels.push_back(std::abs(z) <= 1e-12 ? -200.0 : 20.0 * std::log10(std::abs(z)));
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    const int lower = static_cast<int>(std::floor(*low * 100.0));
    // The bounds are at least 0.01 dB apart, or equal levels could divide by a zero range. For a
    // constant 0.9, about -0.915 dB, they are -92 and -91.
    const int upper = std::max(lower + 1, static_cast<int>(std::ceil(*high * 100.0)));
    std::vector<std::uint8_t> block(6 * points.size() + 4, 0);
    putAcmLe(block, 0, static_cast<std::uint16_t>(lower), 2);
    putAcmLe(block, 2, static_cast<std::uint16_t>(upper), 2);
    const double middle = (lower + upper) / 200.0;
    const double range = (upper - lower) / 100.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Codes count from the middle of the bounds. A level exactly at the upper bound rounds to
        // 8388608, which in 24 bits would read as the most negative code, hence the clamp.
        const double c =
            std::clamp(std::round((levels[i] - middle) / range * 16777215.0), -8388608.0, 8388607.0);
        const double p = std::round(std::arg(points[i]) / std::numbers::pi * 8388607.0);
        putAcmLe(block, 4 + 6 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(c)), 3);
        putAcmLe(block, 7 + 6 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(p)), 3);
    }
    return block;
}

void SimAcmModule::putCrcBlock(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    // There is no lock and no range check here; the block and its CRC must fit at address, and
    // callers that place blocks in a row have to count the four extra bytes in their stride.
    std::copy(bytes.begin(), bytes.end(), m_flash.begin() + address);
    const std::uint32_t crc = crc32(bytes);
    for (std::size_t i = 0; i < 4; ++i)
        m_flash[address + bytes.size() + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

void SimAcmModule::writeImage(const std::string& serial)
{
    // Identity block: 124 bytes, the serial's eight digits at 64, the model id at 72.
    std::vector<std::uint8_t> identity(124, 0);
    putText(identity, 64, serial.substr(0, 8));
    putAcmLe(identity, 72, m_model.modelId, 2);
    std::copy(identity.begin(), identity.end(), m_flash.begin());

    // Factory characterization: two segments (table mode), 3.5 mm female on every port, 25 degrees.
    const std::vector<double> frequencies = factoryFrequencies();
    std::vector<std::uint8_t> header(kHeaderSize, 0);
    putText(header, 0, "2024/01/15");
    putText(header, 12, "10:00:00");
    putText(header, 22, "hb6382");
    putText(header, 42, "Factory");
    putText(header, 62, "Bench");
    putAcmLe(header, 98, frequencies.size(), 4);
    putDouble(header, 102, 25.0);
    for (std::size_t port = 0; port < 4; ++port) {
        const bool present = static_cast<int>(port) < m_model.ports;
        putAcmLe(header, 110 + 2 * port, present ? 2 : 0xFFFF, 2);
        if (present)
            putText(header, 118 + 20 * port, "3.5 mm F");
    }
    putAcmLe(header, 198, 2, 2);
    putAcmLe(header, 200, 2, 2);
    putAcmLe(header, 202, 201, 2);
    putDouble(header, 204, 100e3);
    putDouble(header, 212, 1e9);
    putAcmLe(header, 220, 801, 2);
    putDouble(header, 222, 1e9);
    putDouble(header, 230, 9e9);
    putCrcBlock(kFactoryAddress, header);
    const std::size_t n = frequencies.size();
    for (int block = 0; block < blockCount(); ++block) {
        std::vector<std::complex<double>> points;
        // Values come from standard(), not presented(), so the stored data describes the unaged
        // module at 25 degrees whatever setAged() or setDrift() do later.
        for (const double f : frequencies)
            points.push_back(standard(block, f));
        // With 1002 points a block has 6016 bytes plus 4 of CRC, which gives the stride of 6020.
        putCrcBlock(static_cast<std::uint32_t>(kFactoryAddress + 302 + block * (6 * n + 8)),
                    pointBlock(points));
    }

    // Thermocompensation: one segment of 51 points, a magnitude and a phase table per block.
    std::vector<std::uint8_t> thermo(kThermoHeaderSize, 0);
    putText(thermo, 0, "2024/01/16");
    putText(thermo, 12, "09:30:00");
    putDouble(thermo, 22, 100e3);
    putDouble(thermo, 30, 9e9);
    putAcmLe(thermo, 38, kThermoPoints, 4);
    putText(thermo, 46, "Bench");
    putCrcBlock(m_model.thermocompensationAddress, thermo);
    const std::size_t t = kThermoPoints;
    for (int block = 0; block < blockCount(); ++block) {
        // With 51 points each table takes 106 bytes and a CRC, 110 together, so a block advances
        // by 220 and its phase table begins 110 bytes in.
        const auto at =
            static_cast<std::uint32_t>(m_model.thermocompensationAddress + 80 + block * (4 * t + 16));
        putCrcBlock(at, constantTable(kThermoPoints, kMagnitudeSlope));
        putCrcBlock(static_cast<std::uint32_t>(at + 2 * t + 8), constantTable(kThermoPoints, kPhaseSlope));
    }
    // User slots stay erased.
}

// Returns a copy, cut at the end of the flash and empty beyond it. A write that is still pending
// does not show yet.
std::vector<std::uint8_t> SimAcmModule::flash(std::uint32_t address, std::size_t size) const
{
    std::lock_guard lock(m_mutex);
    if (address >= m_flash.size())
        return {};
    size = std::min(size, m_flash.size() - address);
    return {m_flash.begin() + address, m_flash.begin() + address + static_cast<std::ptrdiff_t>(size)};
}

void SimAcmModule::setFlash(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    // The bytes change at once, bypassing the page and busy rules of control(). Those past the end
    // are ignored, and no CRC is updated.
    if (address < m_flash.size())
        std::copy_n(bytes.begin(), std::min(bytes.size(), m_flash.size() - address),
                    m_flash.begin() + address);
}

std::optional<int> SimAcmModule::switchCode() const
{
    std::lock_guard lock(m_mutex);
    return m_switchCode;
}

std::optional<int> SimAcmModule::reflectionBlock(int port, int state) const
{
    if (port < 0 || port >= m_model.ports)
        return std::nullopt;
    if (m_model.ports == 2) {
        static constexpr std::array<int, 5> kOffset{0, 2, 16, 4, 14}; // states 0 to 4
        if (state < 0 || state > 4)
            return std::nullopt;
        return port + kOffset[static_cast<std::size_t>(state)];
    }
    static constexpr std::array<int, 4> kOffset{0, 1, 3, 2}; // states 0 to 3
    if (state < 0 || state > 3)
        return std::nullopt;
    return 5 * port + kOffset[static_cast<std::size_t>(state)];
}

std::optional<int> SimAcmModule::thruBlock(int portA, int portB, int receive, int source) const
{
    if (portA == portB || portA < 0 || portB < 0 || portA >= m_model.ports || portB >= m_model.ports ||
        receive < 0 || receive > 1 || source < 0 || source > 1)
        return std::nullopt;
    // Blocks exist only for ascending port pairs, so swapping the ports swaps receive and source
    // too. Ports 3 and 1 with receive 0 and source 1 become ports 1 and 3 with 1 and 0: pair 4,
    // block 20 + 16 + 1 = 37.
    if (portA > portB) {
        std::swap(portA, portB);
        receive = 1 - receive;
        source = 1 - source;
    }
    if (m_model.ports == 2)
        return 6 + receive + 2 * source;
    static constexpr std::array<std::array<int, 4>, 4> kPair{
        {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}}};
    return 20 + 4 * kPair[static_cast<std::size_t>(portA)][static_cast<std::size_t>(portB)] + receive +
           2 * source;
}

std::optional<int> SimAcmModule::checkBlock(int receive, int source) const
{
    if (receive < 0 || source < 0 || receive >= m_model.ports || source >= m_model.ports)
        return std::nullopt;
    return m_model.ports == 2 ? 10 + receive + 2 * source : 44 + receive + 4 * source;
}

bool SimAcmModule::isTransmission(int block) const
{
    if (m_model.ports == 2) {
        // True where receive and source differ. The remainder by 4 lets one formula serve the thru
        // at 6 to 9 and the check network at 10 to 13; 7, 8, 11 and 12 qualify.
        if (block >= 6 && block < 14)
            return (block - 6) % 2 != ((block - 6) % 4) / 2;
        return false;
    }
    if (block >= 20 && block < 44)
        return (block - 20) % 2 != ((block - 20) % 4) / 2;
    if (block >= 44)
        return (block - 44) % 4 != (block - 44) / 4;
    return false;
}

std::complex<double> SimAcmModule::presented(int block, double frequency) const
{
    std::complex<double> value = standard(block, frequency);
    if (m_aged.load())
        value *= isTransmission(block) ? std::complex<double>(0.995) : std::polar(0.99, 0.01);
    if (m_drift.load()) {
        // The slopes are the ones writeImage() stores in the tables, in dB and in degrees of phase
        // per degree of temperature, so the tables describe this drift. At 25 degrees the factor
        // is 1.
        const double dT = m_temperature.load() - 25.0;
        value *= std::polar(std::pow(10.0, kMagnitudeSlope * dT / 20.0), kPhaseSlope * dT * std::numbers::pi / 180.0);
    }
    return value;
}

// The listener is copied under the lock and called after its release, because the one set by
// SimAcmCoupling calls portStates(), which takes the same mutex.
void SimAcmModule::steer() const
{
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_switchListener;
    }
    if (listener)
        listener();
}

void SimAcmModule::setAged(bool aged)
{
    m_aged = aged;
    steer();
}

void SimAcmModule::setDrift(bool drift)
{
    m_drift = drift;
    steer();
}

void SimAcmModule::setTemperature(double celsius)
{
    m_temperature = celsius;
    if (m_drift.load())
        steer();
}

void SimAcmModule::setSwitchListener(std::function<void()> listener)
{
    std::lock_guard lock(m_mutex);
    m_switchListener = std::move(listener);
}

std::vector<std::optional<int>> SimAcmModule::portStates() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::optional<int>> states(static_cast<std::size_t>(m_model.ports));
    if (!m_switchCode)
        return states;
    // A two-port module uses the first two columns. Code 20 puts ports 0 and 2 of a four-port
    // module in the thru state and leaves 1 and 3 empty.
    for (int port = 0; port < m_model.ports && port < 4; ++port) {
        const int state =
            kCodePortStates[static_cast<std::size_t>(*m_switchCode)][static_cast<std::size_t>(port)];
        if (state >= 0)
            states[static_cast<std::size_t>(port)] = state;
    }
    return states;
}

SimUsbFunction::ControlAnswer SimAcmModule::control(const sdk::usb::ControlRequest& setup,
                                                    std::span<const std::uint8_t> data,
                                                    std::span<std::uint8_t> reply)
{
    constexpr ControlAnswer kStall{TransferStatus::Stall, 0};
    if (setup.type != 2 || setup.recipient != 0)
        return kStall;
    // wValue is the upper half, so 0x0010 with 0x0000 is address 0x100000. Request 5 reads the
    // same two fields as its switch pair instead.
    const std::uint32_t address = std::uint32_t(setup.value) << 16 | setup.index;
    const bool in = setup.direction == 0;
    std::unique_lock lock(m_mutex);
    switch (setup.request) {
    case 1: { // temperature, signed 8.8
        if (!in)
            return kStall;
        // 25 degrees is 6400, sent as 0x00, 0x19; -0.5 is sent as 0x80, 0xFF.
        const auto word =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(m_temperature * 256.0)));
        const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(word),
                                                static_cast<std::uint8_t>(word >> 8)};
        const std::size_t n = std::min<std::size_t>(2, reply.size());
        std::copy_n(bytes.begin(), n, reply.begin());
        return {TransferStatus::Completed, n};
    }
    case 2: { // memory read within one 4096-byte page
        const std::size_t n = reply.size();
        if (!in || n > kPage || address % kPage + n > kPage || address + n > m_flash.size())
            return kStall;
        std::copy_n(m_flash.begin() + address, n, reply.begin());
        return {TransferStatus::Completed, n};
    }
    case 3: { // page write, programmed after the busy period
        const std::size_t n = data.size();
        // While a write is pending another one stalls, so between pages the host has to poll
        // request 6 until it reports ready.
        if (in || n == 0 || n > kPage || address % kPage + n > kPage || address + n > m_flash.size() ||
            m_pendingWrite)
            return kStall;
        // Fires once and comes before the corruptions, so those stay armed for a repeated write.
        if (covers(m_stallAt.load(), address, n)) {
            m_stallAt = kNoAddress;
            return kStall;
        }
        std::vector<std::uint8_t> bytes(data.begin(), data.end());
        if (m_corruptNextWrite.exchange(false))
            bytes[bytes.size() / 2] ^= 0x5A;
        if (const std::int64_t at = m_corruptAt.load(); covers(at, address, n)) {
            m_corruptAt = kNoAddress;
            bytes[static_cast<std::size_t>(at - address)] ^= 0x5A;
        }
        // The flash is still unchanged here. The next kBusyPolls status polls answer busy and the
        // one after them programs the data; without polling it is not written at all.
        m_pendingWrite.emplace(address, std::move(bytes));
        m_busyPolls = kBusyPolls;
        return {TransferStatus::Completed, n};
    }
    case 5: { // switch matrix
        if (in || !data.empty())
            return kStall;
        // The position in the table is the switch code: {0x4000, 0x0000} is code 20. An unknown
        // pair stalls and leaves the switches as they were.
        const auto pair =
            std::find(kSwitchPairs.begin(), kSwitchPairs.end(), std::pair{setup.value, setup.index});
        if (pair == kSwitchPairs.end())
            return kStall;
        m_switchCode = static_cast<int>(pair - kSwitchPairs.begin());
        const std::function<void()> listener = m_switchListener;
        // The listener needs the mutex free, as in steer(). It finishes before the transfer is
        // answered, so the host sees completion only after the listener has reacted to the new
        // state.
        lock.unlock();
        if (listener)
            listener();
        return {TransferStatus::Completed, 0};
    }
    case 6: { // flash status: 0 ready, 1 busy
        if (!in)
            return kStall;
        std::uint16_t status = 0;
        if (m_busyForever) {
            status = 1;
        } else if (m_pendingWrite && m_busyPolls > 0) {
            --m_busyPolls;
            status = 1;
        } else if (m_pendingWrite) {
            // The bytes are replaced outright, with no erase needed first. Their range was checked
            // when the write was accepted.
            std::copy(m_pendingWrite->second.begin(), m_pendingWrite->second.end(),
                      m_flash.begin() + m_pendingWrite->first);
            m_pendingWrite.reset();
        }
        const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(status),
                                                static_cast<std::uint8_t>(status >> 8)};
        const std::size_t n = std::min<std::size_t>(2, reply.size());
        std::copy_n(bytes.begin(), n, reply.begin());
        return {TransferStatus::Completed, n};
    }
    default:
        return kStall;
    }
}

} // namespace dud::devices::simusb
