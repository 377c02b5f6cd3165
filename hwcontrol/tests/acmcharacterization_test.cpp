// User characterizations through the calibration-module device object on the simulated bus: written into a
// slot, read back through the device and from the module's flash with the test's own reader, refused,
// failed part way and erased.
#include "accessory_fixture.h"

#include <cmath>
#include <map>

namespace sdk::testing {
namespace {

using S = AcmPortState;
using State = IAcm::State;

class AcmUserSlots : public ManagerTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool fourPort() const { return GetParam(); }
    void SetUp() override
    {
        ManagerTest::SetUp();
        // The simulated flash answers busy for a number of polls, not for a time: a page write times out
        // whenever its 10 s deadline, scaled, passes before those polls, as when the machine holds the
        // polling thread back. Scaled to 1 s, the deadline stays far behind any such pause.
        setTimeScale(0.1);
        manager = startManager();
        module = std::make_shared<SimAcmModule>(fourPort() ? SimAcmModule::fourPortModel()
                                                           : SimAcmModule::twoPortModel());
        bus.plug(module);
        ASSERT_TRUE(listed(*manager, 1));
        acm = manager->createAcm({Model(fourPort() ? "acm7362" : "acm4815"), 0, 0});
        ASSERT_TRUE(acm);
        ASSERT_TRUE(eventually([&] { return acm->state() == State::Attached; }));
        ASSERT_EQ(completionOf([&](auto cb) { acm->connect(cb); }), std::error_code{});
    }
    void TearDown() override
    {
        acm.reset();
        manager.reset();
        ManagerTest::TearDown();
    }

    std::uint8_t ports() const { return fourPort() ? 4 : 2; }
    std::uint32_t slotBase(std::uint32_t slot) const
    {
        return module->model().userBase + slot * module->model().userStride;
    }
    // Eleven points in two segments, a standard of its own for every block the model stores.
    AcmCharacterization characterization(double seed) const
    {
        AcmCharacterization data;
        data.info.time = 17'092'080'000'000'000; // 2024-02-29 12:00:00 UTC in 100 ns ticks
        data.info.analyzerName = "Bench analyzer";
        data.info.locationName = "Lab 2";
        data.info.operatorName = "Operator";
        data.info.temperature = 23.5;
        data.info.connectors[0] =
            AcmPortConnector{AcmConnectorType::N50, AcmConnectorGender::Female, "N female"};
        data.info.connectors[1] =
            AcmPortConnector{AcmConnectorType::Mm3_5, AcmConnectorGender::Male, "3.5 male"};
        data.info.segments = {{6, 1e6, 1e8}, {5, 2e8, 1e9}};
        const auto points = [&](double k) {
            AcmPoints p;
            for (int i = 0; i < 11; ++i)
                p.push_back(std::polar(0.05 + 0.9 * std::abs(std::sin(seed * k + i)), 0.3 * i - k));
            return p;
        };
        double k = 1.0;
        for (std::uint8_t port = 0; port < ports(); ++port)
            for (const S state : {S::Reflection0, S::Reflection1, S::Reflection3})
                data.reflections.push_back({port, state, points(k += 1.0)});
        for (std::uint8_t a = 0; a < ports(); ++a) {
            for (std::uint8_t b = a + 1; b < ports(); ++b) {
                AcmThruStandard thru{a, b, {}};
                for (std::uint8_t r = 0; r < 2; ++r)
                    for (std::uint8_t s = 0; s < 2; ++s)
                        thru.points[PortDirection(r, s)] = points(k += 1.0);
                data.thrus.push_back(thru);
            }
        }
        for (std::uint8_t r = 0; r < ports(); ++r)
            for (std::uint8_t s = 0; s < ports(); ++s)
                data.checks[PortDirection(r, s)] = points(k += 1.0);
        return data;
    }
    // Block index of each standard, in the module's allocation.
    std::vector<std::pair<int, const AcmPoints*>> blocks(const AcmCharacterization& data) const
    {
        std::vector<std::pair<int, const AcmPoints*>> out;
        const std::map<S, int> reflect =
            fourPort() ? std::map<S, int>{{S::Reflection0, 0}, {S::Reflection1, 1}, {S::Reflection3, 2}}
                       : std::map<S, int>{{S::Reflection0, 0}, {S::Reflection1, 2}, {S::Reflection3, 4}};
        for (const auto& r : data.reflections)
            out.emplace_back(fourPort() ? 5 * r.port + reflect.at(r.state) : r.port + reflect.at(r.state),
                             &r.points);
        const std::map<std::pair<int, int>, int> pairIndex{{{0, 1}, 0}, {{0, 2}, 1}, {{0, 3}, 2},
                                                           {{1, 2}, 3}, {{1, 3}, 4}, {{2, 3}, 5}};
        for (const auto& t : data.thrus)
            for (const auto& [d, p] : t.points)
                out.emplace_back((fourPort() ? 20 + 4 * pairIndex.at({t.portA, t.portB}) : 6) +
                                     d.receiverPort + 2 * d.sourcePort,
                                 &p);
        for (const auto& [d, p] : data.checks)
            out.emplace_back(fourPort() ? 44 + d.receiverPort + 4 * d.sourcePort
                                        : 10 + d.receiverPort + 2 * d.sourcePort,
                             &p);
        return out;
    }
    std::error_code write(std::uint32_t slot, const AcmCharacterization& data,
                          std::vector<std::pair<unsigned, unsigned>>* progress = nullptr)
    {
        return completionOf([&](auto cb) {
            std::function<void(unsigned, unsigned)> report;
            if (progress)
                report = [progress](unsigned done, unsigned total) { progress->emplace_back(done, total); };
            acm->writeCharacterization(AcmUserData{slot}, data, std::move(report), cb);
        });
    }
    Answer<AcmCharacterizationInfo> info(std::uint32_t slot)
    {
        return answerOf<AcmCharacterizationInfo>(
            [&](auto cb) { acm->characterizationInfo(AcmUserData{slot}, cb); });
    }

    std::unique_ptr<DeviceManager> manager;
    std::shared_ptr<SimAcmModule> module;
    std::unique_ptr<IAcm> acm;
};

TEST_P(AcmUserSlots, AWrittenCharacterizationReadsBackThroughTheDeviceAndFromTheFlash)
{
    const AcmCharacterization data = characterization(1.0);
    std::vector<std::pair<unsigned, unsigned>> progress;
    ASSERT_EQ(write(2, data, &progress), std::error_code{});
    const auto plan = blocks(data);
    const unsigned total = static_cast<unsigned>(plan.size() + 1);
    ASSERT_EQ(progress.size(), total);
    for (unsigned i = 0; i < total; ++i)
        EXPECT_EQ(progress[i], std::make_pair(i + 1, total));

    const auto header = info(2);
    ASSERT_EQ(header.error, std::error_code{});
    EXPECT_EQ(header.value.time, data.info.time);
    EXPECT_EQ(header.value.analyzerName, data.info.analyzerName);
    EXPECT_EQ(header.value.locationName, data.info.locationName);
    EXPECT_EQ(header.value.operatorName, data.info.operatorName);
    EXPECT_EQ(header.value.temperature, data.info.temperature);
    EXPECT_EQ(header.value.connectors, data.info.connectors);
    EXPECT_EQ(header.value.segments, data.info.segments);

    for (const auto& r : data.reflections) {
        SCOPED_TRACE(::testing::Message() << "reflection " << int(r.port) << " " << int(r.state));
        const auto read = answerOf<AcmPoints>(
            [&](auto cb) { acm->reflectStd(AcmUserData{2}, r.port, r.state, IAcm::StdMode::Stored, cb); });
        ASSERT_EQ(read.error, std::error_code{});
        expectPointsNear(read.value, r.points);
    }
    for (const auto& t : data.thrus) {
        SCOPED_TRACE(::testing::Message() << "thru " << int(t.portA) << "-" << int(t.portB));
        const auto read = answerOf<AcmStandardSet>(
            [&](auto cb) { acm->thruStd(AcmUserData{2}, t.portA, t.portB, IAcm::StdMode::Stored, cb); });
        ASSERT_EQ(read.error, std::error_code{});
        ASSERT_EQ(read.value.size(), 4u);
        for (const auto& [d, p] : t.points)
            expectPointsNear(read.value.at(d), p);
    }
    const auto checks =
        answerOf<AcmStandardSet>([&](auto cb) { acm->checkStd(AcmUserData{2}, IAcm::StdMode::Stored, cb); });
    ASSERT_EQ(checks.error, std::error_code{});
    ASSERT_EQ(checks.value.size(), data.checks.size());
    for (const auto& [d, p] : data.checks)
        expectPointsNear(checks.value.at(d), p);

    // The module's flash, read with the test's own reader: the header and its CRC at the slot base, block i
    // at 302 + i * (6n + 8) behind its own CRC.
    const std::size_t n = 11;
    const auto stored = module->flash(slotBase(2), 302);
    EXPECT_TRUE(crcHolds(stored, 298));
    EXPECT_EQ(readLe(stored, 198, 2), 2u); // segment table: mode 2, two entries
    EXPECT_EQ(readLe(stored, 200, 2), 2u);
    for (const auto& [index, points] : plan) {
        SCOPED_TRACE(::testing::Message() << "block " << index);
        const auto block =
            module->flash(slotBase(2) + 302 + static_cast<std::uint32_t>(index * (6 * n + 8)), 6 * n + 8);
        ASSERT_TRUE(crcHolds(block, 6 * n + 4));
        expectPointsNear(readPointBlock(block, n), *points);
    }
}

TEST_P(AcmUserSlots, RefusedWritesTouchNothing)
{
    struct Case
    {
        const char* label;
        std::function<void(AcmCharacterization&)> damage;
        std::uint32_t slot;
        std::error_code error;
    };
    const std::vector<Case> cases{
        {"slot 3 of three", [](AcmCharacterization&) {}, 3, acmCode(4)},
        {"one segment of one point",
         [](AcmCharacterization& d) {
             d.info.segments = {{1, 1e6, 1e6}};
         },
         0, acmCode(9)},
        {"six segments",
         [](AcmCharacterization& d) {
             d.info.segments.assign(6, AcmFrequencySegment{2, 1e6, 2e6});
         },
         0, acmCode(9)},
        {"no segments", [](AcmCharacterization& d) { d.info.segments.clear(); }, 0, acmCode(9)},
        {"more points than the model keeps",
         [](AcmCharacterization& d) {
             d.info.segments = {{4000, 1e6, 1e9}};
         },
         0, acmCode(9)},
        {"a standard of another length", [](AcmCharacterization& d) { d.checks.begin()->second.pop_back(); },
         0, acmCode(9)},
        {"a state without a block",
         [](AcmCharacterization& d) {
             d.reflections.push_back({0, S::Reflection2, d.reflections[0].points});
         },
         0, acmCode(3)},
        {"a port outside the module",
         [](AcmCharacterization& d) {
             d.reflections.push_back({4, S::Reflection0, d.reflections[0].points});
         },
         0, acmCode(1)},
        {"a thru of one port", [](AcmCharacterization& d) { d.thrus[0].portB = d.thrus[0].portA; }, 0,
         acmCode(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AcmCharacterization data = characterization(2.0);
        c.damage(data);
        module->clearLog();
        EXPECT_EQ(write(c.slot, data), c.error);
        const auto log = module->log(SimUsbLogEntry::Kind::Control);
        EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& e) { return e.request == 3; }));
        EXPECT_TRUE(eventually([&] { return acm->state() == State::Connected; }));
    }
}

TEST_P(AcmUserSlots, FlashFailuresOfAWrite)
{
    const std::size_t n = 11;
    module->corruptWriteAt(slotBase(1) + 302 + 2 * (6 * n + 8) + 10);
    EXPECT_EQ(write(1, characterization(3.0)), acmCode(8));
    EXPECT_EQ(info(1).error, acmCode(11));

    // A flash that stays busy past the deadline, which needs not be long to pass for certain.
    setTimeScale(0.01);
    module->setBusyForever(true);
    EXPECT_EQ(write(1, characterization(3.0)), acmCode(7));
}

TEST_P(AcmUserSlots, AWriteThatFailsPartWayLeavesNoValidHeader)
{
    ASSERT_EQ(write(0, characterization(4.0)), std::error_code{});
    ASSERT_EQ(info(0).error, std::error_code{});
    const std::size_t n = 11;
    // The fourth block of the write is refused by the flash.
    const AcmCharacterization next = characterization(5.0);
    const int fourth = blocks(next).at(3).first;
    module->stallWritesAt(slotBase(0) + 302 + static_cast<std::uint32_t>(fourth * (6 * n + 8)));
    std::vector<std::pair<unsigned, unsigned>> progress;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(write(0, next, &progress), makeUsbErrorCode(1));
    ::testing::internal::GetCapturedStderr();
    // The first three blocks were written; the slot no longer reads as the old characterization.
    EXPECT_EQ(progress.size(), 3u);
    ASSERT_TRUE(eventually([&] { return acm->state() == State::Connected; }));
    EXPECT_EQ(info(0).error, acmCode(11));
    // A complete write brings it back.
    ASSERT_EQ(write(0, characterization(5.0)), std::error_code{});
    EXPECT_EQ(info(0).error, std::error_code{});
}

TEST_P(AcmUserSlots, EraseLeavesTheSlotUnreadable)
{
    ASSERT_EQ(write(2, characterization(6.0)), std::error_code{});
    ASSERT_EQ(info(2).error, std::error_code{});
    EXPECT_EQ(completionOf([&](auto cb) { acm->eraseCharacterization(AcmUserData{2}, cb); }),
              std::error_code{});
    EXPECT_EQ(info(2).error, acmCode(11));
    const auto stored = module->flash(slotBase(2), 302);
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; }));
    module->clearLog();
    EXPECT_EQ(completionOf([&](auto cb) { acm->eraseCharacterization(AcmUserData{3}, cb); }), acmCode(4));
    const auto log = module->log(SimUsbLogEntry::Kind::Control);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const auto& e) { return e.request == 3; }));
}

TEST_P(AcmUserSlots, DamagedHeadersAreReadErrors)
{
    // A header in table mode whose entry count is above five, behind a valid CRC.
    std::vector<std::uint8_t> header(302, 0);
    const std::string date = "2024/01/15", time = "10:00:00";
    std::copy(date.begin(), date.end(), header.begin());
    std::copy(time.begin(), time.end(), header.begin() + 12);
    header[198] = 2;
    header[200] = 6;
    const std::uint32_t crc = SimAcmModule::crc32(std::span(header.data(), 298));
    for (int i = 0; i < 4; ++i)
        header[298 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    module->setFlash(slotBase(0), header);
    EXPECT_EQ(info(0).error, makeGeneralErrorCode(2));

    // A date piece without digits.
    header[198] = 0;
    header[200] = 0;
    header[5] = '/';
    const std::uint32_t crc2 = SimAcmModule::crc32(std::span(header.data(), 298));
    for (int i = 0; i < 4; ++i)
        header[298 + i] = static_cast<std::uint8_t>(crc2 >> (8 * i));
    module->setFlash(slotBase(0), header);
    EXPECT_EQ(info(0).error, makeGeneralErrorCode(2));

    // A factory block whose CRC no longer holds.
    auto block = module->flash(128 + 302, 8);
    block[6] ^= 0xFF;
    module->setFlash(128 + 302, block);
    const auto read = answerOf<AcmPoints>(
        [&](auto cb) { acm->reflectStd(AcmFactoryData{}, 0, S::Reflection0, IAcm::StdMode::Stored, cb); });
    EXPECT_TRUE(read.error);
    EXPECT_TRUE(read.value.empty());
    EXPECT_EQ(acm->state(), State::Connected);
}

INSTANTIATE_TEST_SUITE_P(Ports, AcmUserSlots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FourPort" : "TwoPort"; });

} // namespace
} // namespace sdk::testing
