// The VU371 power module's correction files: receiver corrections, the power table and the system terms read
// from the file memory, and the one-port corrections the module answers from them.
#include "asio_worker.h"
#include "vi4817correctionfiles.h"

#include <sdk/familypowermodules.h>
#include <sdk/stimulus.h>
#include <sdk/vu371powercalibration.h>

#include <gtest/gtest.h>

using namespace sdk;
using namespace sdk::testing;

namespace {

using C = std::complex<double>;

std::error_code loadVu371(VU371ReflectPowerModule& module, IVnaFileMemory& memory)
{
    dud::test::Worker worker;
    return worker.run(module.readConfiguration(&memory));
}

// The "POWERS" file of a two-code table (4095 at 5 dBm, 0 at −35 dBm) from 1 to 20 GHz.
void putVu371PowerFile(FileMemoryInMemory& memory)
{
    auto plan = corrections::FrequencyAxis::fromSegments({{1e9, 20e9, 2}});
    ASSERT_TRUE(plan);
    auto table = VU371PowerCalibration::make({21.5f, 1700000000}, *plan, {4095, 0}, {5.0f, -35.0f, 5.0f, -35.0f});
    ASSERT_TRUE(table);
    const auto bytes = vu371::serializePowerCalibration(*table);
    ASSERT_TRUE(bytes);
    memory.files["power_port_1.bin"] = std::vector<std::byte>(bytes->begin(), bytes->end());
}

// Receiver, power and terms files: success, flags 8 | 16 | 64, and the module's one-port answers come from
// them: port 0's terms and receiver correction, the test factor 0.5 / er, port 1 neutral.
TEST(VU371CorrectionFiles, AllFilesFillTheStoresAndTheOnePortAnswers)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, true, false);
    putVu371PowerFile(memory);
    VU371ReflectPowerModule module;
    ASSERT_EQ(loadVu371(module, memory), std::error_code());
    EXPECT_EQ(module.dataFlags(), VU371ReflectPowerModule::ReceiverCorrectionsHeld |
                                      VU371ReflectPowerModule::PowerCalibrationHeld |
                                      VU371ReflectPowerModule::SystemTermsHeld);
    const double f = 2e9;
    C er, ed, es;
    module.portTerms(0, f, er, ed, es);
    EXPECT_NEAR(std::abs(er - kVi4817Er), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(ed - kVi4817Ed), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(es - kVi4817Es), 0.0, 1e-12);
    C other = 7.0;
    module.portTerms(1, f, other, ed, es);
    EXPECT_EQ(other, C(1.0));
    EXPECT_NEAR(module.referenceScale(0, f), kVi4817Receiver, 1e-12);
    EXPECT_EQ(module.referenceScale(1, f), 1.0);
    EXPECT_NEAR(std::abs(module.testFactor(0, f) - kVi4817Receiver / kVi4817Er), 0.0, 1e-12);
    EXPECT_EQ(module.testFactor(1, f), C(1.0));

    LinearStimulus::Params params;
    params.points = 3;
    params.start = 1e9;
    params.stop = 3e9;
    const LinearStimulus stimulus(params);
    const auto corrections = module.portCorrections(stimulus, true);
    ASSERT_EQ(corrections.terms.size(), 1u);
    EXPECT_EQ(corrections.terms[0].ports, std::vector<std::int32_t>{0});
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(corrections.scales[0].first[i], kVi4817Receiver, 1e-12);
        EXPECT_NEAR(std::abs(corrections.terms[0].terms.er(0)[i] - 1.0), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(corrections.terms[0].terms.ed(0)[i] - kVi4817Ed / kVi4817Er), 0.0, 1e-12);
    }
}

// Only the terms step failing: its error comes back, the receiver corrections and power table read stay.
TEST(VU371CorrectionFiles, OnlyTheTermsFailing)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, true, false);
    putVu371PowerFile(memory);
    for (auto it = memory.files.begin(); it != memory.files.end();)
        it = it->first.starts_with("terms_") ? memory.files.erase(it) : std::next(it);
    VU371ReflectPowerModule module;
    const auto result = loadVu371(module, memory);
    EXPECT_TRUE(result);
    EXPECT_EQ(module.dataFlags(),
              VU371ReflectPowerModule::ReceiverCorrectionsHeld | VU371ReflectPowerModule::PowerCalibrationHeld);
    EXPECT_TRUE(module.powerCalibration());
    EXPECT_FALSE(module.systemTermsFile());
    C er, ed, es;
    module.portTerms(0, 2e9, er, ed, es);
    EXPECT_EQ(er, C(1.0));
}

// Without "power_port_1.bin": no such file, and the automatic DAC words are (0, 4095).
TEST(VU371CorrectionFiles, MissingPowerFile)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, true, false);
    VU371ReflectPowerModule module;
    EXPECT_EQ(loadVu371(module, memory), std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_FALSE(module.powerCalibration());
    const auto settings = module.pointSettings(5e9, -10.0);
    EXPECT_EQ(settings.dacA, 0);
    EXPECT_EQ(settings.dacB, 4095);
    EXPECT_EQ(module.dataFlags(),
              VU371ReflectPowerModule::ReceiverCorrectionsHeld | VU371ReflectPowerModule::SystemTermsHeld);
}

// Receiver files that give no table: invalid_argument (unless a later step fails), no receiver correction.
TEST(VU371CorrectionFiles, ReceiverFilesWithoutATable)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, false, false);
    memory.files["receiver_port_1.bin"] = receiverFileBytes({{1e9, 1e9, 3}}, {0.5, 0.5, 0.5});
    putVu371PowerFile(memory);
    VU371ReflectPowerModule module;
    EXPECT_EQ(loadVu371(module, memory), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(module.dataFlags() & VU371ReflectPowerModule::ReceiverCorrectionsHeld, 0);
    EXPECT_EQ(module.referenceScale(0, 2e9), 1.0);
}

// Every step failing: the last failure, every store emptied (also those of an earlier load).
TEST(VU371CorrectionFiles, EveryStepFailing)
{
    FileMemoryInMemory memory;
    putVi4817CorrectionFiles(memory, true, false);
    putVu371PowerFile(memory);
    VU371ReflectPowerModule module;
    ASSERT_FALSE(loadVu371(module, memory));
    memory.failLists = true;
    const auto result = loadVu371(module, memory);
    ASSERT_FALSE(memory.listErrors.empty());
    EXPECT_EQ(result, memory.listErrors.back());
    EXPECT_EQ(module.dataFlags(), 0);
    EXPECT_EQ(module.referenceScale(0, 2e9), 1.0);
}

} // namespace
