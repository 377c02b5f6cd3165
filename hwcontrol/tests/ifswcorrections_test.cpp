// The IF-switch corrections read from the file target of the emulated analyzer: file names, records, the
// coefficients and the failures of the files.
#include "filetarget_fixture.h"

#include <sdk/correctionfileerror.h>
#include <sdk/ifswcorrections.h>

#include <cmath>
#include <cstring>

using namespace sdk;
using namespace sdk::testing;
using sdk::corrections::io::CorrectionFileError;

namespace {

// A file typed from the layout: "IFSWCORR", version, opaque64, opaque32, record count, 22-byte records.
struct IfswImage
{
    // The chained calls return a reference to a temporary, so `.bytes` at the end of a chain is
    // copied out before that temporary dies.
    std::vector<std::uint8_t> bytes;
    // Appends the value's bytes as they lie in memory, so the deduced type sets the field's width:
    // an argument of type int would write four bytes where the layout has one or two.
    template <typename T> IfswImage& put(T value)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    // Writes 8 + 4 + 8 + 4 + 4 = 28 bytes. Exactly eight characters of the magic are taken,
    // without its terminating null, so a replacement must be at least that long. The count is
    // written as given, not derived from the records that follow, which lets a test make the two
    // disagree.
    IfswImage& header(std::uint32_t count, std::uint64_t opaque64 = 0x1122334455667788ull,
                      std::uint32_t opaque32 = 0xAABBCCDD, std::uint32_t version = 1, const char* magic = "IFSWCORR")
    {
        bytes.insert(bytes.end(), magic, magic + 8);
        return put(version).put(opaque64).put(opaque32).put(count);
    }
    IfswImage& record(std::uint16_t ifIndex, std::uint8_t port, std::uint16_t receiver, std::complex<double> v)
    {
        // The 0xEE fills the byte after the port. A reader that took the port as 16 bits would get
        // 0xEE01 for port 1 instead of 1. The sum is 2 + 1 + 1 + 2 + 8 + 8 = 22 bytes.
        return put(ifIndex).put(port).put(std::uint8_t{0xEE}).put(receiver).put(v.real()).put(v.imag());
    }
};

class IfswTest : public FileTargetTest
{
protected:
    IfswTest() : FileTargetTest(57) {}

    // Runs the read to its end on the analyzer thread. It sees what the target holds at that
    // moment, so files and faults have to be set up before the call.
    std::expected<IfswCorrections, std::error_code> read()
    {
        return analyzerThread.run(readIfswCorrections(*memory));
    }
};

TEST(IfswFileNames, PortNumbers)
{
    struct Case
    {
        const char* name;
        std::optional<std::uint8_t> port;
    };
    // Leading zeros are accepted and case matters. 256 is one past the port's 8 bits, and the
    // twenty-digit number exceeds even 64 bits, so both must give no port rather than a wrapped
    // one. "3xbin" checks that the dot is matched literally.
    for (const Case& c : std::vector<Case>{{"ifsw_port_3.bin", 3},
                                           {"ifsw_port_03.bin", 3},
                                           {"ifsw_port_255.bin", 255},
                                           {"ifsw_port_0.bin", 0},
                                           {"ifsw_port_256.bin", std::nullopt},
                                           {"ifsw_port_.bin", std::nullopt},
                                           {"ifsw_port_3.bin.old", std::nullopt},
                                           {"IFSW_port_3.bin", std::nullopt},
                                           {"ifsw_port_3xbin", std::nullopt},
                                           {"ifsw_port_99999999999999999999.bin", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ifswPortFromFileName(c.name), c.port);
    }
}

// Readings through IF 1 to 3 on both receivers: six coefficients, those at IF 1 exactly 1 + 0i, the others
// reading(IF 1) / reading(IF n). The record's port byte decides; a second file for the port appends.
TEST_F(IfswTest, CoefficientsFromTheRecords)
{
    // The quotients are easy to check by hand: ref1 / ref2 = 0.5 + 1.5i, ref1 / ref3 = 4, test1 /
    // test2 = -2i and test1 / test3 = -4.
    const std::complex<double> ref1(2, 1), ref2(1, -1), ref3(0.5, 0.25), test1(4, 0), test2(0, 2), test3(-1, 0);
    // The name carries 2, the records port 1.
    target().putFile("ifsw_port_2.bin", IfswImage()
                                            .header(4)
                                            .record(1, 1, 0, ref1)
                                            .record(2, 1, 0, ref2)
                                            .record(1, 1, 7, test1)
                                            .record(2, 1, 1, test2)
                                            .bytes);
    // This file and the next are too short for a header, so the read can succeed only if both are
    // passed over by name.
    target().putFile("notes.bin", {1, 2, 3});
    target().putFile("ifsw_port_256.bin", {0});
    // IF 3 comes without an IF 1 reading of its own, so its coefficients depend on the reference
    // from the other file. The opaque values 5 and 6 differ from the first header's to show which
    // one is kept.
    target().putFile("ifsw_port_1.bin",
                     IfswImage().header(2, 5, 6).record(3, 1, 0, ref3).record(3, 1, 1, test3).bytes);
    const auto corrections = read();
    ASSERT_TRUE(corrections) << corrections.error().message();
    ASSERT_EQ(corrections->portData.size(), 1u);
    const IfswPortData& data = corrections->portData.at(1);
    EXPECT_EQ(data.opaque64, 0x1122334455667788ull); // the first file's header stays
    EXPECT_EQ(data.opaque32, 0xAABBCCDDu);
    ASSERT_EQ(data.values.size(), 6u);
    // This is the record written with receiver code 7: a code other than 0 and 1 is read as Test
    // here.
    EXPECT_EQ(data.values[2].receiver, IfswReceiver::Test);
    // Index 4 is the first record of the second file, after the four of the first.
    EXPECT_EQ(data.values[4].ifIndex, 3);
    ASSERT_EQ(corrections->coefficients.at(1).size(), 6u);
    using R = IfswReceiver;
    EXPECT_EQ(corrections->coefficient(1, 1, R::Reference), std::complex<double>(1, 0));
    EXPECT_EQ(corrections->coefficient(1, 1, R::Test), std::complex<double>(1, 0));
    struct Case
    {
        std::uint16_t ifIndex;
        R receiver;
        std::complex<double> expected;
    };
    for (const Case& c : std::vector<Case>{{2, R::Reference, ref1 / ref2},
                                           {3, R::Reference, ref1 / ref3},
                                           {2, R::Test, test1 / test2},
                                           {3, R::Test, test1 / test3}}) {
        SCOPED_TRACE(c.ifIndex);
        const auto value = corrections->coefficient(c.ifIndex, 1, c.receiver);
        ASSERT_TRUE(value);
        EXPECT_NEAR(std::abs(*value - c.expected), 0, 1e-12);
    }
    // No record has IF 4, and port 2 occurs only in a file name, so neither lookup finds a value.
    EXPECT_FALSE(corrections->coefficient(4, 1, R::Test));
    EXPECT_FALSE(corrections->coefficient(1, 2, R::Test));
}

TEST_F(IfswTest, ZeroAndNanReadingsGiveOne)
{
    // Dividing by zero and dividing by NaN both leave a non-finite quotient, which is replaced by
    // 1.
    for (const std::complex<double> bad : {std::complex<double>(0, 0), std::complex<double>(std::nan(""), 1)}) {
        target().clear();
        target().putFile("ifsw_port_1.bin",
                         IfswImage().header(2).record(1, 0, 0, {1, 1}).record(2, 0, 0, bad).bytes);
        ::testing::internal::CaptureStderr();
        const auto corrections = read();
        // Fetched before the assertion below: an early return with the capture still open would
        // break the next CaptureStderr.
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(corrections);
        EXPECT_EQ(corrections->coefficient(2, 0, IfswReceiver::Reference), std::complex<double>(1, 0));
        // Comparing the whole text also shows that the IF 1 coefficient logs nothing.
        EXPECT_EQ(err, "Non-finite coefficient calculated for port 0, receiver Reference, ifIndex 2. Setting "
                       "coefficient to 1.\n");
    }
    // A test receiver without an IF 1 reading has no coefficients; a port with none has no entry.
    target().clear();
    // The missing divisor is not an error: the read succeeds and merely leaves the coefficient
    // out.
    target().putFile("ifsw_port_1.bin", IfswImage().header(1).record(2, 4, 1, {1, 1}).bytes);
    const auto corrections = read();
    ASSERT_TRUE(corrections);
    EXPECT_FALSE(corrections->coefficient(2, 4, IfswReceiver::Test));
    EXPECT_EQ(corrections->coefficients.count(4), 0u);
}

TEST_F(IfswTest, BadFiles)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::error_code expected;
    };
    auto shortRecords = IfswImage().header(2).record(1, 0, 0, {1, 0}).bytes;
    // Keeps the 28-byte header, one whole record and 8 bytes of the second.
    shortRecords.resize(28 + 30);
    // Each file is well formed apart from the fault its name states. A count of 0 has its own
    // error, while a count larger than the file can fill is an I/O error. For 0xFFFFFFFF the
    // records would take about 94 GB, and a 32-bit product would wrap to 4294967274.
    const std::vector<Case> table{
        {"record count 2 with 30 bytes", shortRecords, std::make_error_code(std::errc::io_error)},
        {"empty file", {}, make_error_code(CorrectionFileError::InvalidHeader)},
        {"wrong magic", IfswImage().header(1, 0, 0, 1, "IFSWCORX").record(1, 0, 0, {1, 0}).bytes,
         make_error_code(CorrectionFileError::InvalidHeader)},
        {"version 2", IfswImage().header(1, 0, 0, 2).record(1, 0, 0, {1, 0}).bytes,
         make_error_code(CorrectionFileError::UnsupportedVersion)},
        {"record count 0", IfswImage().header(0).bytes, make_error_code(CorrectionFileError::NotEnoughData)},
        {"hostile record count", IfswImage().header(0xFFFFFFFFu).record(1, 0, 0, {1, 0}).bytes,
         std::make_error_code(std::errc::io_error)},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        target().clear();
        target().putFile("ifsw_port_1.bin", c.bytes);
        const auto corrections = read();
        ASSERT_FALSE(corrections);
        EXPECT_EQ(corrections.error(), c.expected);
    }
    target().clear();
    // The content is valid, so only the name keeps the file out; with no matching file left the
    // read reports that none exists.
    target().putFile("ifsw_port_256.bin", IfswImage().header(1).record(1, 0, 0, {1, 0}).bytes);
    EXPECT_EQ(read().error(), std::make_error_code(std::errc::no_such_file_or_directory));
    // A failing list ends the read with its error.
    analyzer->faults().add({.target = FaultRule::Target::Control, .code = 0x80, .action = FaultRule::Action::Stall});
    // The target is unchanged since the check above, so the different error comes from the stalled
    // request.
    EXPECT_EQ(read().error(), usbError(1));
}

} // namespace
