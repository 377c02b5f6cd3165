// The request stream of whole reflectometer sweeps as the engine makes it: each model's synthesizer and
// request builder over a plan whose IF bandwidth and delay change along the sweep. The bytes are pinned to
// the stream these objects produced when the test was written, so a change of a synthesizer, a builder or
// the stream writer that alters a single bit fails here; the records are also walked by the record table
// (point indices in order and split at 16128, setup records with the IF code of the plan point),
// independently of the builders.
#include "streambytes.h"

#include <sdk/devicespecregistry.h>
#include <sdk/h29requestbuilder.h>
#include <sdk/h703requestbuilder.h>
#include <sdk/sweepplan.h>
#include <sdk/synthesizerh29.h>
#include <sdk/synthesizerh703.h>
#include <sdk/wd73requestbuilder.h>
#include <sdk/wd73synthesizer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using namespace sdk;
using sdk::testing::littleEndianAt;
using sdk::testing::streamHash;

namespace {

using ReflectStream = std::vector<std::uint8_t>;

enum class Family
{
    H29,
    H625,
    H703,
    Wd73
};

struct ReflectStreamCase
{
    const char* name;
    Family family;
    const char* model;
    int revision;
    int points;
    std::size_t bytes;
    std::uint64_t hash;
};

// IF bandwidth in runs of 37 points over three values; a delay on every fifth point and a long one on every
// 97th; the model's default power.
SweepPlan reflectPlan(const DeviceSpec& spec, int n)
{
    SweepPlan plan;
    plan.portCount = 1;
    const double ifbws[] = {1000.0, 10.0, 300e3};
    for (int i = 0; i < n; ++i) {
        const double f = spec.minFrequency + i * (spec.maxFrequency - spec.minFrequency) / (n - 1);
        plan.frequency.push_back(f);
        plan.portFrequency.push_back(f);
        plan.ifbw.push_back(ifbws[(i / 37) % 3]);
        plan.delay.push_back(i % 97 == 0 ? 0.02 : i % 5 == 0 ? 1e-4 : 0.0);
        plan.portPower.push_back(spec.defaultPower);
        plan.powerCodes.push_back({});
    }
    return plan;
}

template <typename Builder> ReflectStream streamOf(const SweepPlan& plan, Builder& builder)
{
    ReflectStream out;
    const std::set<MeasurePath> paths{MeasurePath{}};
    for (const SweepStep& step : buildSweepSteps(plan, paths, builder, {}))
        if (const auto* write = std::get_if<WriteStep>(&step))
            out.insert(out.end(), write->bytes.begin(), write->bytes.end());
    return out;
}

ReflectStream reflectSweepStream(const ReflectStreamCase& c, SweepPlan& plan)
{
    const DeviceSpec* spec =
        deviceSpecRegistry().findByModelAndRevision(Model(c.model), static_cast<std::uint8_t>(c.revision));
    if (!spec)
        throw std::runtime_error(std::string("no record of ") + c.model);
    const DeviceTraits traits(*spec);
    plan = reflectPlan(*spec, c.points);
    switch (c.family) {
    case Family::H29: {
        const SynthesizerH29 synthesizer(&traits);
        plan.portDividers.push_back(synthesizer.synthesize(plan.frequency, false));
        H29RequestBuilder builder(&synthesizer, nullptr, &traits);
        return streamOf(plan, builder);
    }
    case Family::H625: {
        const SynthesizerH625 synthesizer(spec);
        plan.portDividers.push_back(synthesizer.synthesize(plan.frequency, false));
        H625RequestBuilder builder(&traits, &synthesizer, nullptr);
        return streamOf(plan, builder);
    }
    case Family::H703: {
        const SynthesizerH703 synthesizer;
        plan.portDividers.push_back(synthesizer.synthesize(plan.frequency, false));
        H703RequestBuilder builder(&synthesizer, nullptr, &traits);
        return streamOf(plan, builder);
    }
    case Family::Wd73: {
        const Wd73Synthesizer synthesizer(spec);
        plan.portDividers.push_back(synthesizer.synthesize(plan.frequency, false));
        Wd73RequestBuilder builder(&synthesizer, &traits);
        return streamOf(plan, builder);
    }
    }
    return {};
}

const ReflectStreamCase kReflectStreamCases[] = {
    {"Zek29Revision1", Family::H29, "zek29", 1, 401, 18464, 0x54051e7a813aa5c8ull},
    {"Zek29Revision2", Family::H29, "zek29", 2, 401, 18464, 0xa4e961144fdfd9ffull},
    {"Zek29Revision3", Family::H29, "zek29", 3, 401, 20000, 0x3313f9359d4b8f15ull},
    // Past one page of point indices.
    {"Zek29Revision3LongSweep", Family::H29, "zek29", 3, 16200, 752480, 0x87179e790136833dull},
    {"Zek625Revision2", Family::H625, "zek625", 2, 401, 20704, 0x3dedac44a5a0d297ull},
    {"Zek625Revision3", Family::H625, "zek625", 3, 401, 20704, 0x3dedac44a5a0d297ull},
    {"Zek703", Family::H703, "zek703", 2, 401, 18432, 0x65ab7174d15eed7bull},
    {"Zuvi486d", Family::H703, "zuvi486d", 2, 401, 18432, 0x65ab7174d15eed7bull},
    {"Zuvi73", Family::Wd73, "zuvi73", 1, 401, 18528, 0x588ab117f6f134baull},
    {"Zuvi2", Family::Wd73, "zuvi2", 1, 401, 18464, 0x72e314afe0837002ull},
};

class ReflectSweepStream : public ::testing::TestWithParam<ReflectStreamCase>
{
};

TEST_P(ReflectSweepStream, BytesAreThePinnedStream)
{
    const ReflectStreamCase& c = GetParam();
    SweepPlan plan;
    const ReflectStream bytes = reflectSweepStream(c, plan);
    EXPECT_EQ(bytes.size(), c.bytes);
    EXPECT_EQ(streamHash(bytes), c.hash)
        << std::hex << "0x" << streamHash(bytes) << std::dec << " " << bytes.size();
}

// The stream by the record table: 32-byte records opened by the first point's register load (FD FF) and
// closed by stop (FF FF); every
// point once, in order, its index as i mod 16128 at 0 and i div 16128 at 30; every setup record (FC FF) with
// the IF code of the point that follows it and a zero word at 8.
TEST_P(ReflectSweepStream, RecordsFollowTheRecordTable)
{
    const ReflectStreamCase& c = GetParam();
    SweepPlan plan;
    const ReflectStream bytes = reflectSweepStream(c, plan);
    ASSERT_EQ(bytes.size() % 32, 0u);
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(littleEndianAt(bytes, 0, 2), 0xFFFDu);
    EXPECT_EQ(littleEndianAt(bytes, bytes.size() - 32, 2), 0xFFFFu);
    std::uint32_t nextPoint = 0;
    std::uint32_t setups = 0;
    std::optional<std::uint32_t> pendingIfCode;
    // The codes of the plan's three bandwidths by the IF-code table.
    const auto ifCodeOf = [](double ifbw) -> std::uint32_t {
        return ifbw == 1000.0 ? 0x020A : ifbw == 10.0 ? 0x000A : 0x041E;
    };
    for (std::size_t at = 0; at + 32 < bytes.size(); at += 32) {
        const std::uint32_t head = littleEndianAt(bytes, at, 2);
        if (head == 0xFFFC) {
            ++setups;
            pendingIfCode = littleEndianAt(bytes, at + 4, 2);
            EXPECT_EQ(littleEndianAt(bytes, at + 8, 2), 0u) << "setup record at " << at;
            continue;
        }
        if (head >= 0xFF00)
            continue;
        ASSERT_LT(head, 0x3F00u) << "record at " << at;
        const std::uint32_t index = head + 16128 * littleEndianAt(bytes, at + 30, 2);
        ASSERT_EQ(index, nextPoint) << "record at " << at;
        if (pendingIfCode) {
            EXPECT_EQ(*pendingIfCode, ifCodeOf(plan.ifbw[index])) << "point " << index;
            pendingIfCode.reset();
        }
        ++nextPoint;
    }
    EXPECT_EQ(nextPoint, static_cast<std::uint32_t>(c.points));
    // At least one setup record per change of the IF bandwidth.
    EXPECT_GE(setups, static_cast<std::uint32_t>((c.points - 1) / 37));
}

INSTANTIATE_TEST_SUITE_P(Models, ReflectSweepStream, ::testing::ValuesIn(kReflectStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The synthesizers' records over a fine grid, pinned like the streams: every 10 kHz from 50 MHz to 1 GHz for
// the zuvi73 and zuvi2 (every spur of the zuvi73 and the points around it), every 1.37 MHz over the range of
// the others.
struct ReflectGridCase
{
    const char* name;
    Family family;
    const char* model;
    int revision;
    double start;
    double stop;
    double step;
    std::size_t shifted; // zuvi73 and zuvi2: points with the first LO moved
    std::uint64_t hash;
};

class ReflectSynthesisGrid : public ::testing::TestWithParam<ReflectGridCase>
{
};

TEST_P(ReflectSynthesisGrid, RecordsAreThePinnedRecords)
{
    const ReflectGridCase& c = GetParam();
    const DeviceSpec* spec =
        deviceSpecRegistry().findByModelAndRevision(Model(c.model), static_cast<std::uint8_t>(c.revision));
    ASSERT_NE(spec, nullptr);
    const DeviceTraits traits(*spec);
    std::vector<double> grid;
    for (double f = c.start; f <= c.stop; f += c.step)
        grid.push_back(f);
    std::unique_ptr<IDividers> dividers;
    switch (c.family) {
    case Family::H29:
        dividers = SynthesizerH29(&traits).synthesize(grid, false);
        break;
    case Family::H625:
        dividers = SynthesizerH625(spec).synthesize(grid, false);
        break;
    case Family::H703:
        dividers = SynthesizerH703().synthesize(grid, false);
        break;
    case Family::Wd73:
        dividers = Wd73Synthesizer(spec).synthesize(grid, false);
        break;
    }
    ASSERT_NE(dividers, nullptr);
    ASSERT_EQ(dividers->size(), static_cast<int>(grid.size()));
    ReflectStream bytes;
    std::size_t shifted = 0;
    for (int i = 0; i < dividers->size(); ++i) {
        const auto record = dividers->at(i);
        bytes.insert(bytes.end(), record.begin(), record.end());
        if (c.family == Family::Wd73 && record.back() != 0)
            ++shifted;
    }
    EXPECT_EQ(shifted, c.shifted);
    EXPECT_EQ(streamHash(bytes), c.hash)
        << std::hex << "0x" << streamHash(bytes) << std::dec << " " << shifted;
}

const ReflectGridCase kReflectGridCases[] = {
    {"Zuvi73", Family::Wd73, "zuvi73", 1, 50e6, 1e9, 10e3, 505, 0x7c61b3c09f1c3d14ull},
    {"Zuvi2", Family::Wd73, "zuvi2", 1, 50e6, 500e6, 10e3, 0, 0x16fefcff564b2fb2ull},
    {"Zek29Revision1", Family::H29, "zek29", 1, 1e6, 6e9, 1.37e6, 0, 0xfdfcf42d3113a90bull},
    {"Zek29Revision3", Family::H29, "zek29", 3, 1e6, 6e9, 1.37e6, 0, 0x82d4f266f751a5e8ull},
    {"Zek625Revision3", Family::H625, "zek625", 3, 1e6, 6e9, 1.37e6, 0, 0x2cb4f33f4c4a49f8ull},
    {"Zek703", Family::H703, "zek703", 2, 85e6, 14e9, 1.37e6, 0, 0xb1eed3269ec07d8bull},
};

INSTANTIATE_TEST_SUITE_P(Models, ReflectSynthesisGrid, ::testing::ValuesIn(kReflectGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
