// The Vi4817 power module's correction files: receiver corrections, power files, system terms and IF-switch
// coefficients read from the file memory into the module's four stores, and what the module answers from them.
#include "asio_worker.h"
#include "vi4817correctionfiles.h"

#include <sdk/familypowermodules.h>
#include <sdk/ifswcorrections.h>
#include <sdk/stimulus.h>
#include <sdk/vi4817ddsdetector.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace sdk;
using namespace sdk::testing;

namespace {

using C = std::complex<double>;

std::error_code readInto(Vi4817PowerModule& module, IVnaFileMemory& memory)
{
    dud::test::Worker worker;
    return worker.run(module.readConfiguration(&memory));
}

// All four steps failing: the result is the IF-switch step's failure (the last), every store stays empty and
// the module answers its neutral values.
TEST(Vi4817CorrectionFiles, AllFourStepsFailingReturnTheIfSwitchFailure)
{
    FileMemoryInMemory memory;
    memory.failLists = true;
    Vi4817PowerModule module(static_cast<IVi4817DdsDetector*>(nullptr));
    const auto result = readInto(module, memory);
    ASSERT_GE(memory.listErrors.size(), 4u);
    EXPECT_EQ(result, memory.listErrors.back());
    EXPECT_EQ(module.availabilityMask(), 0);
    EXPECT_TRUE(module.hasChanged());
    C er, ed, es;
    module.portTerms(0, 1e9, er, ed, es);
    EXPECT_EQ(er, C(1.0));
    EXPECT_EQ(ed, C(0.0));
    EXPECT_EQ(module.referenceScale(0, 1e9), 1.0);
    EXPECT_EQ(module.ifSwitchCoefficient(0, 0, 0), C(1.0));
}

// The binary-memory calibration read and the configuration document succeed at once and move no byte.
TEST(Vi4817CorrectionFiles, CalibrationReadAndDocumentSucceedWithoutData)
{
    Vi4817PowerModule module(static_cast<IVi4817DdsDetector*>(nullptr));
    dud::test::Worker worker;
    EXPECT_EQ(worker.run(module.readCalibration(nullptr)), std::error_code());
    std::ostringstream out;
    EXPECT_EQ(module.writeConfiguration(out), std::error_code());
    EXPECT_TRUE(out.str().empty());
    std::istringstream in("anything");
    EXPECT_EQ(module.readConfiguration(in), std::error_code());
    EXPECT_EQ(module.availabilityMask(), 0);
}

// Receiver files that parse but give no table (a repeated frequency) make the result invalid_argument.
TEST(Vi4817CorrectionFiles, ReceiverFilesWithoutATableGiveInvalidArgument)
{
    FileMemoryInMemory memory;
    memory.files["receiver_port_1.bin"] = receiverFileBytes({{1e9, 1e9, 3}}, {0.5, 0.5, 0.5});
    putVi4817CorrectionFiles(memory, false, true);
    Vi4817PowerModule module(static_cast<IVi4817DdsDetector*>(nullptr));
    EXPECT_EQ(readInto(module, memory), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(module.availabilityMask() & 8, 0);
}

// Without a power file the other three stores are filled (mask 4 | 8 | 64) and the power step's failure is
// the result.
TEST(Vi4817CorrectionFiles, MissingPowerFileIsTheResultAndTheOthersAreRead)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, true, false);
    Vi4817PowerModule module(static_cast<IVi4817DdsDetector*>(nullptr));
    EXPECT_EQ(readInto(module, memory), std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(module.availabilityMask(), 4 | 8 | 64);
    EXPECT_EQ(module.sourceCodes(0, 2e9, -2.0), PowerCodes{});
}

// All four kinds of files present: success, mask 4 | 8 | 16 | 64, and the lookups answer from the files.
TEST(Vi4817CorrectionFiles, FilledStoresAnswerTheLookups)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, true, true);
    Vi4817PowerModule module(static_cast<IVi4817DdsDetector*>(nullptr));
    EXPECT_EQ(readInto(module, memory), std::error_code());
    EXPECT_EQ(module.availabilityMask(), 4 | 8 | 16 | 64);
    // The factory power tables give the table codes (DAC word and level step) the table modes take.
    const auto codes = module.sourceCodes(0, 2e9, -2.0);
    EXPECT_NE(codes.dac, 0);
    // With the tables switched off their codes are 0; switched on again they come back.
    EXPECT_FALSE(module.hasChanged());
    module.setPowerTableEnabled(false);
    EXPECT_TRUE(module.hasChanged());
    EXPECT_EQ(module.sourceCodes(0, 2e9, -2.0), PowerCodes{});
    module.setPowerTableEnabled(true);
    EXPECT_EQ(module.sourceCodes(0, 2e9, -2.0), codes);

    const double f = 2e9; // a point of the files' axis
    C er, ed, es;
    module.portTerms(0, f, er, ed, es);
    EXPECT_NEAR(std::abs(er - kVi4817Er), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(ed - kVi4817Ed), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(es - kVi4817Es), 0.0, 1e-12);
    C other = 7.0;
    module.portTerms(1, f, other, ed, es);
    EXPECT_EQ(other, C(1.0));
    C et;
    module.auxiliaryTerm(0, 1, f, et);
    EXPECT_NEAR(std::abs(et - kVi4817Et), 0.0, 1e-12);
    module.auxiliaryTerm(1, 0, f, et);
    EXPECT_EQ(et, C(1.0));
    EXPECT_NEAR(module.referenceScale(0, f), kVi4817Receiver, 1e-12);
    // receiverTerm (1, f) uses port 0's receiver correction.
    EXPECT_NEAR(std::abs(module.testFactor(0, f) - kVi4817Receiver * kVi4817Er), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(module.testFactor(1, f) - kVi4817Receiver * kVi4817Et), 0.0, 1e-12);
    EXPECT_EQ(module.testFactor(2, f), C(1.0));
    // IF selector 0 is 12.9 MHz (IF code 0), 1 is 18.6 MHz (code 2), any other 18.5 MHz (code 3; 300 counts as
    // 255); an even column is the test receiver of port column / 2, an odd one its reference receiver.
    struct IfswCase
    {
        int selector;
        int column;
        double want;
    };
    for (const auto& c : {IfswCase{0, 0, 2.0}, IfswCase{0, 1, 3.0}, IfswCase{1, 0, 0.5}, IfswCase{2, 0, 0.25},
                          IfswCase{300, 0, 0.25}, IfswCase{0, 2, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << "selector " << c.selector << " column " << c.column);
        EXPECT_NEAR(std::abs(module.ifSwitchCoefficient(0, c.selector, c.column) - C(c.want)), 0.0, 1e-12);
    }

    // The stimulus corrections carry the terms, scaled by the receiver terms over the receiver correction.
    LinearStimulus::Params params;
    params.points = 3;
    params.start = 1e9;
    params.stop = 3e9;
    const LinearStimulus stimulus(params);
    const auto corrections = module.portCorrections(stimulus, true);
    ASSERT_EQ(corrections.terms.size(), 1u);
    EXPECT_EQ(corrections.terms[0].kind, 6);
    EXPECT_NEAR(std::abs(corrections.terms[0].terms.er(0)[1] - kVi4817Er * kVi4817Er), 0.0, 1e-9);
    EXPECT_NEAR(corrections.scales[0].first[1], kVi4817Receiver, 1e-12);

    // A second read after the files are gone empties the stores again.
    memory.files.clear();
    EXPECT_TRUE(readInto(module, memory));
    EXPECT_EQ(module.availabilityMask(), 0);
}

} // namespace
