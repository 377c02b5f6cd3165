// The multiport power module's factory calibration read back from memory images written by the emulated
// instruments' image writer (from the memory layout, not from the reader).
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/familypowermodules.h>
#include <sdk/powermodule.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <dud/devices/simusb/factorypowerimage.h>

#include <asio_worker.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace sdk;
using dud::devices::simusb::FactoryPowerImage;
using dud::devices::simusb::SimMemoryImage;

namespace {

// Upper bound of the emulated address space. It sizes the image, limits what read() accepts, and
// goes into the spec as memoryTop, so the expected addresses counted down from the top agree with
// the image.
constexpr std::uint32_t kMemoryTop = 0x100000;
constexpr std::uint32_t kTermBase = 0x80000;

// The binary memory of an instrument over an image: logs every request (address and length).
class ImageMemory : public IVnaBinaryMemory
{
public:
    SimMemoryImage memory{kMemoryTop};
    // 64 KiB covers each offset a 16-bit readArea() call can name, though a length running past
    // the end is not checked here.
    SimMemoryImage area2{0x10000};
    struct Request
    {
        std::uint32_t address;
        std::uint32_t size;
        bool area;
    };
    // Kept in the order of arrival and never trimmed by this class. load() clears it, so
    // assertions see the requests of the latest load.
    std::vector<Request> requests;

    // The power module only reads its memory.
    asio::awaitable<std::error_code> write(std::uint32_t, std::span<const std::uint8_t>,
                                           utils::IProgressReport*) override
    {
        // Writing answers with an error and leaves the image untouched, so a load cannot alter
        // what it is being compared with.
        co_return makeGeneralErrorCode(6);
    }
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport*) override
    {
        // Logged before the range check below, so a refused request still counts in highestByte().
        requests.push_back({address, static_cast<std::uint32_t>(buffer.size()), false});
        // The sum is taken in 64 bits. In 32 bits, address 0xFFFFFF00 plus 0x200 bytes would wrap
        // to 0x100 and pass as in range.
        if (std::uint64_t{address} + buffer.size() > kMemoryTop)
            co_return makeGeneralErrorCode(2); // never asked for: the test fails on it
        memory.read(address, buffer);
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> readArea(std::uint16_t area, std::uint16_t offset,
                                              std::span<std::uint8_t> buffer) override
    {
        // The offset is relative to its area and would look like a low main-memory address, hence
        // the area flag that the three query methods filter on.
        requests.push_back({offset, static_cast<std::uint32_t>(buffer.size()), true});
        // Area 2 is the one backed by data. Another area reads as 0xFF bytes and still reports
        // success, so a wrong area number shows up as bad content and not as a read error.
        if (area == 2)
            area2.read(offset, buffer);
        else
            std::fill(buffer.begin(), buffer.end(), std::uint8_t(0xFF));
        co_return std::error_code{};
    }
    // Takes the payload size and adds the four checksum bytes stored behind each block:
    // wasRead(146, 8) looks for a 12-byte request at 146. The match is exact, so a larger read
    // that merely covers the block does not count.
    bool wasRead(std::uint32_t address, std::uint32_t size) const
    {
        return std::any_of(requests.begin(), requests.end(), [&](const Request& r) {
            return !r.area && r.address == address && r.size == size + 4;
        });
    }
    // Counts requests that overlap the half-open range [from, to), even by one byte. A 12-byte
    // request at 100 ends at 112, so it touches [111, 120) but not [112, 120).
    int readsInside(std::uint32_t from, std::uint32_t to) const
    {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
            return !r.area && r.address < to && r.address + r.size > from;
        }));
    }
    // Returns the address one past the last byte requested from main memory, or 0 with no such
    // request. A read ending exactly at the top therefore gives kMemoryTop, which is why callers
    // compare with less-or-equal.
    std::uint32_t highestByte() const
    {
        std::uint32_t top = 0;
        for (const auto& r : requests)
            if (!r.area)
                top = std::max(top, r.address + r.size);
        return top;
    }
};

// Starts from the registry entry when there is one and from a default DeviceSpec otherwise, then
// overwrites the fields the tests lean on, so those hold in both cases.
DeviceSpec memorySpec(const char* model = "hb6382", int revision = 2)
{
    const DeviceSpec* s =
        deviceSpecRegistry().findByModelAndRevision(Model(model), static_cast<std::uint8_t>(revision));
    DeviceSpec copy;
    if (s)
        copy = *s;
    copy.model = Model(model);
    copy.hardwareRevision = revision;
    // The IF-switch header is expected at a fixed distance below this value. It has to equal the
    // image size, or the reader would look outside the image or in the wrong place.
    copy.memoryTop = kMemoryTop;
    copy.maxPower = 20.0;
    return copy;
}

// An image of N ports: K step rows, the DAC steps, every row of port p holding a value that names it.
// Plain rows (version 2 and below) hold 10 * (row + 1) + p thousandths; scaled rows hold bounds -10 and +10
// dB and the raw value 2000 * (row + 1) + p, which decodes to (2000 (row + 1) + p) * 20 / 64000 dB.
FactoryPowerImage imageOf(int ports, std::uint16_t version, std::uint16_t steps,
                          std::vector<std::int16_t> dacSteps, std::uint16_t plan = 1,
                          std::uint32_t points = 200)
{
    FactoryPowerImage image;
    image.portCount = ports;
    image.algorithmVersion = version;
    image.powerPlan = plan;
    image.powerPoints = points;
    // Stored in MHz and read back in Hz: 6000 becomes 6e9.
    image.maxFrequencyMHz = 6000;
    image.maxPowerMilli = 5000; // 5 dBm
    image.steps = steps;
    image.dacReference = 16384;
    // Set before the port loop because rowCount() is asked there, and the number of rows depends
    // on the version and on both step counts.
    image.dacSteps = std::move(dacSteps);
    image.termBase = kTermBase;
    image.termVersion = 1;
    image.termPlan = 1;
    image.termPoints = 200;
    image.frequencyAdjust = -3;
    for (int p = 0; p < ports; ++p) {
        FactoryPowerImage::Port port;
        // Temperatures carry the port number, with separate hundreds for power and terms, so a
        // mix-up of ports or of the two sections gives a wrong value.
        port.powerTemperature = static_cast<std::uint16_t>(300 + p);
        port.termTemperature = static_cast<std::uint16_t>(400 + p);
        // Read back in this order as x01, x02, x1 and x2. The first one names the port.
        port.x = {static_cast<std::uint16_t>(100 + p), 200, 300, 400};
        for (std::uint32_t r = 0; r < image.rowCount(); ++r) {
            std::vector<std::int16_t> row;
            if (version <= 2) {
                row.assign(points, static_cast<std::int16_t>(10 * (r + 1) + p));
            } else {
                // resize() keeps the two bounds already in place and appends copies of the raw
                // value up to points + 2 entries. The raw value must fit 16 signed bits: 16 rows
                // reach 32000 + p, while a 17th would need 34000 and overflow.
                row = {-1000, 1000};
                row.resize(points + 2, static_cast<std::int16_t>(2000 * (r + 1) + p));
            }
            port.rows.push_back(row);
        }
        // The four values come back as er, ed, es and et in that order. They are exact binary
        // fractions, so widening float to double loses nothing and the tests can compare with
        // plain equality.
        for (std::uint32_t i = 0; i < image.termPoints; ++i)
            port.termValues.push_back({std::complex<float>(1.0f + p, 0.5f),
                                       std::complex<float>(0.25f, -0.25f), std::complex<float>(0.0f, 0.125f),
                                       std::complex<float>(2.0f, 1.0f)});
        // Two complex numbers per point: the first pair comes back as tSens, the second as rSens.
        // They are filled in for each image, while the section itself is switched on separately
        // through sensitivitySection.
        for (std::uint32_t i = 0; i < image.termPoints; ++i)
            port.sensitivities.push_back({1.5f, 0.5f, 2.5f, -0.5f});
        image.ports.push_back(port);
    }
    return image;
}

// Expected value of a plain row, with the index running through the step rows, then P1, then P2.
// Row 42 of port 1 holds 431 thousandths, so 0.431.
double plainRow(int row, int port)
{
    return (10 * (row + 1) + port) / 1000.0;
}

// Expected value of a scaled row. The bounds lie symmetrically around zero, so no offset is added:
// row 0 of port 1 gives 2001 * 20 / 64000 = 0.6253125.
double scaledRow(int row, int port)
{
    return (2000.0 * (row + 1) + port) * 20.0 / 64000.0;
}

template <int N> struct Loaded
{
    std::error_code error;
    std::unique_ptr<PowerModule<N>> module;
    ImageMemory memory;
};

// Writes the image, then runs the reader to completion on the worker and returns its error. The
// caller owns module and memory, so a test can load twice into one module and see what survives,
// or inspect the request log afterwards.
template <int N>
std::error_code load(dud::test::Worker& worker, PowerModule<N>& module, ImageMemory& memory,
                     const FactoryPowerImage& image)
{
    image.writeTo(memory.memory, memory.area2);
    // Cleared between writing and reading, so that a reused memory does not carry requests over
    // from an earlier load.
    memory.requests.clear();
    return worker.run(module.readCalibration(&memory));
}

} // namespace

// The spec lives in the fixture because the modules are given its address. Modules are locals of
// the test bodies and are gone before the fixture is destroyed.
class PowerModuleMemory : public ::testing::Test
{
protected:
    dud::test::Worker worker;
    DeviceSpec spec = memorySpec();
};

// Addresses are written as literal numbers and not taken from the image's helpers, so the layout
// is pinned independently. The 46 rows are 40 step rows plus three P1 and three P2 rows.
TEST_F(PowerModuleMemory, TwoPortsVersionTwoLayout)
{
    // K = 40, D = 3, n = 200: rows of 200 values, stride 404, S = 404 * 46 + 12 = 18596; port 0 at
    // 64 + 68 + 4 + 6 + 4 = 146, port 1 at 18742.
    ImageMemory memory;
    PowerModule<2> module(&spec);
    const auto image = imageOf(2, 2, 40, {0, 10, 20});
    ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
    EXPECT_TRUE(memory.wasRead(146, 8));
    EXPECT_TRUE(memory.wasRead(18742, 8));
    // The first row follows the port's 8-byte header and its 4 checksum bytes, hence + 12. Its
    // payload is 200 values of two bytes.
    EXPECT_TRUE(memory.wasRead(146 + 12, 400));
    // The last row, index 45, of the last port: an error in the stride or in the port size adds up
    // to its largest offset here.
    EXPECT_TRUE(memory.wasRead(18742 + 12 + 404 * 45, 400));
    EXPECT_TRUE(memory.wasRead(64 + 68 + 4, 6)); // the DAC steps

    const auto& c = module.configuration();
    EXPECT_EQ(c.algorithmVersion, 2);
    EXPECT_EQ(c.powerFreqPlanVer, 1);
    EXPECT_EQ(c.maxFrequency, 6e9);
    EXPECT_EQ(c.maxPower, 5.0);
    EXPECT_EQ(c.numSteps, 40);
    EXPECT_EQ(c.numDAC, 3);
    EXPECT_EQ(c.DACRef, 16384);
    EXPECT_EQ(c.DACSteps, (std::vector<std::int32_t>{0, 10, 20}));
    ASSERT_EQ(c.powerFreqPlan.size(), 200u);
    ASSERT_EQ(c.ports.size(), 2u);
    // Both ports are checked with values that contain p, so reading port 0 twice would fail on the
    // second pass.
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const auto& port = c.ports[static_cast<std::size_t>(p)];
        EXPECT_TRUE(port.powerValid);
        EXPECT_EQ(port.powerCalTemper, 300 + p);
        EXPECT_EQ(port.x01, 100 + p);
        EXPECT_EQ(port.x02, 200);
        EXPECT_EQ(port.x1, 300);
        EXPECT_EQ(port.x2, 400);
        ASSERT_EQ(port.stepPower.size(), 40u);
        ASSERT_EQ(port.stepPower[39].size(), 200u);
        // For version 2 a step row holds a reduction from the maximum power: 5.0 - 0.010 = 4.990
        // at row 0 of port 0. P1 and P2 below are taken over without that subtraction.
        EXPECT_DOUBLE_EQ(port.stepPower[0][0], 5.0 - plainRow(0, p));
        EXPECT_DOUBLE_EQ(port.stepPower[39][199], 5.0 - plainRow(39, p));
        // P1 takes rows 40 to 42 and P2 rows 43 to 45, so these three checks touch the end of P1
        // and both ends of P2.
        EXPECT_DOUBLE_EQ(port.P1[2][100], plainRow(42, p));
        EXPECT_DOUBLE_EQ(port.P2[0][0], plainRow(43, p));
        EXPECT_DOUBLE_EQ(port.P2[2][0], plainRow(45, p));
        // Version 2 has neither P3 nor corR rows. P3 still has an entry per DAC step, each left
        // empty, so indexing it by step stays valid.
        EXPECT_TRUE(port.P3[0].empty() && port.P3[2].empty());
        EXPECT_FALSE(port.corRValid);
        EXPECT_TRUE(port.corR.empty());
        // Term version 1: four terms per point.
        EXPECT_TRUE(port.termValid);
        EXPECT_EQ(port.termCalTemper, 400 + p);
        ASSERT_EQ(port.et.size(), 200u);
        EXPECT_EQ(port.er[5], std::complex<double>(1.0 + p, 0.5));
        EXPECT_EQ(port.ed[5], std::complex<double>(0.25, -0.25));
        EXPECT_EQ(port.es[5], std::complex<double>(0.0, 0.125));
        EXPECT_EQ(port.et[5], std::complex<double>(2.0, 1.0));
    }
    // The two-port term header is 58 bytes; the first term block follows at T + 62.
    EXPECT_TRUE(memory.wasRead(kTermBase, 58));
    // A complex value takes 8 bytes, so four terms at 200 points make 6400. With its 4 checksum
    // bytes a block is 6404 long, which is the distance to the next port's block.
    EXPECT_TRUE(memory.wasRead(kTermBase + 62, 8 * 4 * 200));
    EXPECT_TRUE(memory.wasRead(kTermBase + 62 + 6404, 8 * 4 * 200));
    EXPECT_EQ(module.frequencyAdjust(), -3);
}

// From version 3 the rows run: K step rows, D rows of P1, D rows of P2, one corR row at K + 2D,
// then the P3 rows. For K = 4 and D = 3 corR is row 10 and P3 starts at row 11.
TEST_F(PowerModuleMemory, AlgorithmVersionsReadTheirRows)
{
    struct Case
    {
        std::uint16_t version;
        std::vector<std::int16_t> dacSteps;
        bool corR;
        // for each calibrated step, the row its P3 comes from (-1: none)
        std::vector<int> p3Rows;
    };
    const int K = 4;
    // The tables differ in how many P3 rows follow corR. For version 5 with D = 2, corR is row 8,
    // so the two steps use rows 9 and 10, written as K + 5 and K + 6.
    for (const Case& c : std::vector<Case>{{3, {0, 10, 20}, true, {-1, -1, -1}},
                                           // version 4: one P3 row (K + 2D + 1) read for every step
                                           {4, {0, 10, 20}, true, {K + 7, K + 7, K + 7}},
                                           {4, {0}, true, {-1}},
                                           // version 5: one P3 row a step; none for D = 1
                                           {5, {0, 10}, true, {K + 5, K + 6}},
                                           {5, {0}, true, {-1}}}) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " D " << c.dacSteps.size());
        ImageMemory memory;
        PowerModule<2> module(&spec);
        const auto image = imageOf(2, c.version, K, c.dacSteps);
        ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
        // Port 1 is checked because its position depends on the full size of port 0, including the
        // rows that are stored but not read.
        const auto& port = module.configuration().ports[1];
        const int d = static_cast<int>(c.dacSteps.size());
        ASSERT_EQ(port.stepPower[0].size(), 200u); // n values from n + 2 stored
        // Scaled step rows are already power values, so unlike version 2 nothing is subtracted
        // from the maximum power.
        EXPECT_DOUBLE_EQ(port.stepPower[K - 1][7], scaledRow(K - 1, 1));
        EXPECT_DOUBLE_EQ(port.P1[0][7], scaledRow(K, 1));
        EXPECT_DOUBLE_EQ(port.P2[d - 1][7], scaledRow(K + 2 * d - 1, 1));
        EXPECT_EQ(port.corRValid, c.corR);
        EXPECT_DOUBLE_EQ(port.corR[3], scaledRow(K + 2 * d, 1));
        for (int a = 0; a < d; ++a) {
            SCOPED_TRACE(a);
            const int row = c.p3Rows[static_cast<std::size_t>(a)];
            if (row < 0) {
                EXPECT_TRUE(port.P3[static_cast<std::size_t>(a)].empty());
            } else {
                ASSERT_EQ(port.P3[static_cast<std::size_t>(a)].size(), 200u);
                EXPECT_DOUBLE_EQ(port.P3[static_cast<std::size_t>(a)][0], scaledRow(row, 1));
            }
        }
        // Version 5 with D = 1 reserves a P3 row that is never asked for.
        if (c.version == 5 && d == 1) {
            // With D = 1 corR is row K + 2, so the reserved row is K + 3. The 12 bytes skip the
            // port header and its checksum.
            const std::uint32_t p3 = image.portBase(1) + 12 + image.rowStride() * (K + 3);
            EXPECT_EQ(memory.readsInside(p3, p3 + image.rowStride()), 0);
        }
    }
}

TEST_F(PowerModuleMemory, ScaledRowsDecodeBetweenTheirBounds)
{
    ImageMemory memory;
    PowerModule<2> module(&spec);
    // An empty DAC step list is also loaded here: with D = 0 there are no P1 or P2 rows, just one
    // step row and the corR row.
    auto image = imageOf(2, 3, 1, {});
    // bounds -1000 and 1000 (-10 and +10 dB): 32000 is 10 dB, 0 is 0 dB, -16000 is -5 dB.
    image.ports[0].rows[0] = {-1000, 1000, 32000, 0, -16000};
    ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
    // The two bounds are stripped, so index 0 is the third stored value: 32000 * 20 / 64000 = 10.
    const auto& row = module.configuration().ports[0].stepPower[0];
    EXPECT_EQ(row[0], 10.0);
    EXPECT_EQ(row[1], 0.0);
    EXPECT_EQ(row[2], -5.0);
    EXPECT_EQ(row[3], 0.0); // padded zeros
}

// A port can lack its power tables or its terms independently. Its space stays reserved in the
// image, so later ports keep their addresses, and its temperature is still reported.
TEST_F(PowerModuleMemory, PortWithoutTablesIsNotRead)
{
    ImageMemory memory;
    PowerModule<4> module(&spec);
    auto image = imageOf(4, 3, 5, {0, 10});
    image.ports[1].power = false;
    image.ports[2].terms = false;
    ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
    const auto& c = module.configuration();
    ASSERT_EQ(c.ports.size(), 4u);
    const auto& empty = c.ports[1];
    EXPECT_FALSE(empty.powerValid);
    EXPECT_EQ(empty.powerCalTemper, 301);
    // The outer vectors keep their sizes, 5 steps and 2 DAC steps, with empty rows inside. Code
    // that indexes by step before testing powerValid must still check for an empty row.
    EXPECT_EQ(empty.stepPower.size(), 5u);
    EXPECT_EQ(empty.P1.size(), 2u);
    EXPECT_TRUE(empty.stepPower[0].empty() && empty.P1[0].empty() && empty.P3[1].empty());
    EXPECT_EQ(memory.readsInside(image.portBase(1), image.portBase(2)), 0);
    // The next port is read at its own place.
    EXPECT_TRUE(memory.wasRead(image.portBase(2), 8));
    // Port 2 lacks terms but has power tables, which shows that the two validity flags do not
    // affect each other.
    EXPECT_TRUE(c.ports[2].powerValid);
    // A port without terms: no term block read, the temperature kept, termValid false.
    EXPECT_FALSE(c.ports[2].termValid);
    EXPECT_EQ(c.ports[2].termCalTemper, 402);
    EXPECT_TRUE(c.ports[2].er.empty());
    EXPECT_EQ(memory.readsInside(image.termBlock(2), image.termBlock(3)), 0);
    EXPECT_TRUE(memory.wasRead(image.termBlock(3), image.termRowBytes()));
    // The module answers the uncalibrated default for the empty port and a calibrated code for the others.
    EXPECT_EQ(module.sourceCodes(1, 1e9, 0.0), (PowerCodes{10, 16384}));
}

TEST_F(PowerModuleMemory, TermVersionTwoHasThreeTerms)
{
    ImageMemory memory;
    PowerModule<2> module(&spec);
    auto image = imageOf(2, 3, 2, {0});
    // The image still supplies 2 + 1i as the fourth term. Reading back 1 + 0i therefore shows that
    // et is filled in by the module and not taken from the image.
    image.termVersion = 2;
    ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
    const auto& port = module.configuration().ports[0];
    ASSERT_EQ(port.et.size(), 200u);
    for (const auto& et : port.et)
        EXPECT_EQ(et, std::complex<double>(1.0, 0.0));
    EXPECT_EQ(port.es[0], std::complex<double>(0.0, 0.125));
    EXPECT_TRUE(memory.wasRead(kTermBase + 62, 8 * 3 * 200));
}

// Three loads cover the capability flags: all sections present, then a second IF-switch version
// into the same module, then a module without flags over the same image.
TEST_F(PowerModuleMemory, OptionalSections)
{
    DeviceCapabilities caps(spec);
    caps.hasDynamicCorrection = true;
    caps.hasVoltageCalibration = true;
    caps.hasIfswCalibration = true;
    ImageMemory memory;
    PowerModule<2> module(&spec, &caps);
    auto image = imageOf(2, 3, 2, {0});
    image.sensitivitySection = true;
    image.sensitivityTemperature = 777;
    // Four pairs with one value per port, in the order slope1V, slope10V, zero1V, zero10V.
    // Distinct numbers reveal a swapped pair or port.
    image.voltage = std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    FactoryPowerImage::IfSwitch ifsw;
    ifsw.temperature = 555;
    // Coefficient i holds i - i·j, so a value names its own position in the table.
    for (int i = 0; i < 24; ++i)
        ifsw.coefficients.emplace_back(i, -i);
    image.ifSwitch = ifsw;
    ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
    const auto& c = module.configuration();
    // The sensitivity section at T + 70 + 2B (B = 6400).
    EXPECT_TRUE(memory.wasRead(kTermBase + 70 + 2 * 6400, 26));
    // The address above follows from the term section: 62 bytes of header with checksum plus two
    // blocks of B + 4 gives 70 + 2B.
    EXPECT_TRUE(c.validDynCorr);
    EXPECT_EQ(c.dynCorrCalTemper, 777);
    EXPECT_EQ(c.ports[1].tSens[3], std::complex<double>(1.5, 0.5));
    EXPECT_EQ(c.ports[1].rSens[3], std::complex<double>(2.5, -0.5));
    EXPECT_EQ(module.referenceSensitivity(1, 1e9), std::complex<double>(2.5, -0.5));
    EXPECT_TRUE(c.validVolt);
    EXPECT_EQ(c.slope1V, (std::array<double, 2>{1, 2}));
    EXPECT_EQ(c.slope10V, (std::array<double, 2>{3, 4}));
    EXPECT_EQ(c.zero1V, (std::array<double, 2>{5, 6}));
    EXPECT_EQ(c.zero10V, (std::array<double, 2>{7, 8}));
    // Two ports: the IF-switch header 6144 bytes below the top.
    EXPECT_TRUE(memory.wasRead(kMemoryTop - 6144, 28));
    // The table follows the 28-byte header and its 4 checksum bytes: 24 coefficients of 16 bytes
    // make 384.
    EXPECT_TRUE(memory.wasRead(kMemoryTop - 6144 + 32, 384));
    EXPECT_TRUE(c.validIfswCorr);
    EXPECT_EQ(c.ifswCalTemper, 555);
    // Indices 1, 2, 3 address the last of the 24 entries: 1 * 12 + 2 * 4 + 3 = 23.
    EXPECT_EQ(module.ifSwitchCoefficient(1, 2, 3), std::complex<double>(23, -23));

    // Version 2 of the IF-switch header: every coefficient 1 + 0i, temperature 0, no table read.
    ImageMemory second;
    image.ifSwitch->version = 2;
    // Loading into the same module matters: the valid flag, the temperature 555 and the table from
    // the first load all have to be replaced.
    ASSERT_EQ(load(worker, module, second, image), std::error_code{});
    EXPECT_FALSE(module.configuration().validIfswCorr);
    EXPECT_EQ(module.configuration().ifswCalTemper, 0);
    EXPECT_EQ(module.ifSwitchCoefficient(1, 2, 3), std::complex<double>(1, 0));
    EXPECT_FALSE(second.wasRead(kMemoryTop - 6144 + 32, 384));

    // A model without the three flags reads none of the sections.
    ImageMemory third;
    PowerModule<2> plain(&spec);
    ASSERT_EQ(load(worker, plain, third, image), std::error_code{});
    EXPECT_FALSE(plain.configuration().validDynCorr);
    EXPECT_FALSE(plain.configuration().validVolt);
    EXPECT_EQ(third.readsInside(kMemoryTop - 0x9400, kMemoryTop), 0);
    // Area requests are counted separately because readsInside() leaves them out.
    EXPECT_EQ(
        std::count_if(third.requests.begin(), third.requests.end(), [](const auto& r) { return r.area; }), 0);
}

TEST_F(PowerModuleMemory, SixPortsIfSwitchSectionAndOtherPortCounts)
{
    DeviceCapabilities caps(spec);
    caps.hasIfswCalibration = true;
    {
        ImageMemory memory;
        PowerModule<6> module(&spec, &caps);
        auto image = imageOf(6, 3, 2, {0});
        FactoryPowerImage::IfSwitch ifsw;
        // 72 coefficients for six ports against 24 for two, so 12 per port. At 16 bytes each they
        // fill the 1152 bytes checked below.
        ifsw.coefficients.assign(72, {0.5, 0.25});
        image.ifSwitch = ifsw;
        ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
        EXPECT_TRUE(memory.wasRead(kMemoryTop - 17408, 28));
        EXPECT_TRUE(memory.wasRead(kMemoryTop - 17408 + 32, 1152));
        EXPECT_EQ(module.ifSwitchCoefficient(1, 2, 11), std::complex<double>(0.5, 0.25));
        // Power header 168 bytes: the DAC steps at 236.
        EXPECT_TRUE(memory.wasRead(236, 2));
    }
    // The port count is a template argument of PowerModule, so it is passed as the type of an
    // integral_constant from which the lambda deduces N.
    auto loads = [&]<int N>(std::integral_constant<int, N>) {
        SCOPED_TRACE(N);
        ImageMemory memory;
        PowerModule<N> module(&spec);
        ASSERT_EQ(load(worker, module, memory, imageOf(N, 5, 3, {0, 10})), std::error_code{});
        ASSERT_EQ(module.configuration().ports.size(), static_cast<std::size_t>(N));
        // Row 9 is the second P3 row: 3 step rows, 4 rows of P1 and P2, one corR row, then one P3
        // row before it. Checking the last port exercises the stride over all the ports before it.
        EXPECT_DOUBLE_EQ(module.configuration().ports[N - 1].P3[1][0], scaledRow(3 + 4 + 1 + 1, N - 1));
        EXPECT_TRUE(module.configuration().ports[N - 1].termValid);
    };
    loads(std::integral_constant<int, 4>{});
    loads(std::integral_constant<int, 8>{});
    loads(std::integral_constant<int, 16>{});
}

TEST_F(PowerModuleMemory, DamagedBlocks)
{
    DeviceCapabilities caps(spec);
    caps.hasDynamicCorrection = true;
    caps.hasVoltageCalibration = true;
    caps.hasIfswCalibration = true;
    // Version 4 with K = 2 and D = 2 puts corR at row 6 and the shared P3 row at 7, the row
    // damaged below.
    auto image = imageOf(2, 4, 2, {0, 10});
    image.sensitivitySection = true;
    image.voltage = std::array<float, 8>{};
    image.ifSwitch = FactoryPowerImage::IfSwitch{};
    const std::uint32_t sens = kTermBase + image.termLength();
    struct Case
    {
        const char* name;
        std::uint32_t block;
        std::error_code expected;
    };
    const std::error_code crc = utils::crc::make_error_code(1);
    // Each entry names a block by its start address. The frequency adjustment is the one block
    // whose damage does not fail the load; the others must return the checksum error. The
    // sensitivity block starts 30 bytes on, behind a 26-byte header and its checksum.
    for (const Case& c : std::vector<Case>{{"frequency adjustment", 14, {}},
                                           {"directory", 0, crc},
                                           {"power header", 64, crc},
                                           {"DAC steps", 64 + 68 + 4, crc},
                                           {"port block", image.portBase(1), crc},
                                           {"step row", image.portBase(1) + 12, crc},
                                           {"P3 row", image.portBase(0) + 12 + image.rowStride() * 7, crc},
                                           {"term header", kTermBase, crc},
                                           {"term block", image.termBlock(1), crc},
                                           {"sensitivity header", sens, crc},
                                           {"sensitivity block", sens + 30, crc},
                                           {"voltage", 0x2000000, crc},
                                           {"IF-switch header", kMemoryTop - 6144, crc}}) {
        SCOPED_TRACE(c.name);
        ImageMemory memory;
        PowerModule<2> module(&spec, &caps);
        // Copied for each case so that exactly one block is damaged at a time.
        auto damaged = image;
        damaged.damaged = {c.block};
        EXPECT_EQ(load(worker, module, memory, damaged), c.expected);
        // A damaged adjustment keeps what the module held before.
        EXPECT_FALSE(module.frequencyAdjust());
    }
    // Held across a reload with a damaged adjustment.
    ImageMemory memory;
    PowerModule<2> module(&spec, &caps);
    ASSERT_EQ(load(worker, module, memory, image), std::error_code{});
    EXPECT_EQ(module.frequencyAdjust(), -3);
    auto damaged = image;
    damaged.damaged = {14};
    // A value other than -3, so the final check can tell the kept adjustment from the one in the
    // new image.
    damaged.frequencyAdjust = 7;
    ImageMemory again;
    ASSERT_EQ(load(worker, module, again, damaged), std::error_code{});
    EXPECT_EQ(module.frequencyAdjust(), -3);
}

// Impossible counts, plans or addresses must end in error 2 and not in a read past the top. With
// 408 bytes per row, 65535 step rows would need over 26 million bytes in a 1 MiB memory.
TEST_F(PowerModuleMemory, HeaderCountsAreCheckedAgainstTheMemory)
{
    const std::error_code header = makeGeneralErrorCode(2);
    struct Case
    {
        const char* name;
        // An empty optional leaves the header with the image's real count. A value replaces the
        // count that the header announces.
        std::optional<std::uint16_t> steps;
        std::optional<std::uint16_t> dacSteps;
        std::uint16_t powerPlan;
        std::uint16_t termPlan;
        std::uint32_t termBase;
    };
    for (const Case& c :
         std::vector<Case>{{"65535 steps", 65535, std::nullopt, 1, 1, kTermBase},
                           {"65535 DAC steps", std::nullopt, 65535, 1, 1, kTermBase},
                           {"power plan 0", std::nullopt, std::nullopt, 0, 1, kTermBase},
                           {"power plan 66", std::nullopt, std::nullopt, 66, 1, kTermBase},
                           {"term plan 0", std::nullopt, std::nullopt, 1, 0, kTermBase},
                           {"term plan 66", std::nullopt, std::nullopt, 1, 66, kTermBase},
                           {"term section past the top", std::nullopt, std::nullopt, 1, 1, kMemoryTop - 100},
                           {"term address past the top", std::nullopt, std::nullopt, 1, 1, 0xFFFFFF00}}) {
        SCOPED_TRACE(c.name);
        ImageMemory memory;
        PowerModule<2> module(&spec);
        auto image = imageOf(2, 3, 2, {0});
        image.headerSteps = c.steps;
        image.headerDacSteps = c.dacSteps;
        image.powerPlan = c.powerPlan;
        image.termPlan = c.termPlan;
        // The writer lays the term section at its usual place; a test address gets a copy of its header where
        // the header fits, and the directory points there.
        image.termBase = kTermBase;
        // Written here and not through load(), because the directory may have to be changed
        // between writing and reading.
        image.writeTo(memory.memory, memory.area2);
        if (c.termBase != kTermBase) {
            // A header is copied just where its 58 bytes and checksum fit: at kMemoryTop - 100 it
            // does, and the port blocks behind it do not. The 64-bit sum keeps 0xFFFFFF00 from
            // wrapping.
            if (std::uint64_t{c.termBase} + 62 <= kMemoryTop) {
                std::vector<std::uint8_t> copy(62);
                memory.memory.read(kTermBase, copy);
                memory.memory.write(c.termBase, copy);
            }
            // Four zero bytes, then the term address with its low byte first: 0xFFF9C becomes 9C
            // FF 0F 00.
            std::vector<std::uint8_t> directory{0, 0, 0, 0};
            for (int i = 0; i < 4; ++i)
                directory.push_back(static_cast<std::uint8_t>(c.termBase >> (8 * i)));
            // Written with a fresh checksum, so the load gets past the directory and fails on the
            // address and not on a checksum error.
            memory.memory.writeCrcBlock(0, directory);
        }
        memory.requests.clear();
        EXPECT_EQ(worker.run(module.readCalibration(&memory)), header);
        // read() also answers error 2 for an address out of range, so the code alone does not show
        // who refused. This check shows that no such request was made.
        EXPECT_LE(memory.highestByte(), kMemoryTop);
    }
}
