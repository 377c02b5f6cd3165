// The characterization session on its own: which setups it admits, the steps it builds and their
// order, the submitted tables and the characterization made of them.
#include <dud/core/acm/acmcharacterizationsession.h>

#include <gtest/gtest.h>

namespace {

using namespace dud;
using namespace dud::core;
using Session = AcmCharacterizationSession;
using Code = Session::ErrorCode;
using devices::acm::PortDirection;
using devices::acm::PortState;
using PS = PortState;

// The order here is not the order of the steps: OpenSecond stands third in this list, yet the
// sessions built from it measure it last, after both loads.
const std::vector<PS> allStates = {PS::Short, PS::OpenFirst, PS::OpenSecond, PS::LoadFirst, PS::LoadSecond};

// Stands for a characterization already in the module. Only its segments are filled, because the
// admission cases compare nothing but the frequency grid.
devices::acm::CharacterizationData writtenOn(std::vector<devices::acm::Segment> segments)
{
    devices::acm::CharacterizationData data;
    data.segments = std::move(segments);
    return data;
}

// The baseline the tests modify: both ports and their one pair, so the path set is full and needs
// no written characterization. Its single segment has 11 points, which is why the value tables
// below hold 11 entries.
Session::Setup twoPortSetup()
{
    Session::Setup setup;
    setup.frequencyPlan.segments = {{1e9, 2e9, 11}};
    setup.pathSet = {{0, 1}, {{0, 1}}};
    setup.portStates = {{0, allStates}, {1, allStates}};
    setup.acmPortCount = 2;
    return setup;
}

// Turns the result of create into one comparable value: nullopt means the setup was admitted,
// otherwise the code of the rule that refused it.
std::optional<Code> admission(const Session::Setup& setup)
{
    const auto session = Session::create(setup);
    return session ? std::nullopt : std::optional<Code>(session.error().value());
}

TEST(AcmCharacterizationSession, AdmissionFollowsTheRulesInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(Session::Setup&)> change;
        std::optional<Code> expected;
    };
    // Several cases break two rules at once, and the expected code then shows which rule is
    // checked first. Reordering the checks in the session would fail them.
    const std::vector<Case> cases = {
        {"full session", {}, std::nullopt},
        {"no ports and no pairs",
         [](auto& s) {
             // The segments go as well, so this setup also has an unrepresentable sweep; the empty
             // path set must be reported before it.
             s.pathSet = {};
             s.frequencyPlan.segments.clear();
         },
         Code::EmptyPathSet},
        {"no segments", [](auto& s) { s.frequencyPlan.segments.clear(); }, Code::UnrepresentableSweep},
        {"segment of no points",
         [](auto& s) {
             // The added segment makes two against a limit of one, so the missing points must be
             // noticed before the segment count.
             s.frequencyPlan.segments.push_back({3e9, 4e9, 0});
             s.limits.maxSegments = 1;
         },
         Code::UnrepresentableSweep},
        {"too many segments before zero span",
         [](auto& s) {
             // Four segments exceed the limit of three, and the first also starts and stops at
             // 1e9. The count is reported, not the zero span.
             s.frequencyPlan.segments = {{1e9, 1e9, 1}, {2e9, 3e9, 2}, {3e9, 4e9, 2}, {4e9, 5e9, 2}};
             s.limits.maxSegments = 3;
         },
         Code::TooManySegments},
        {"zero span",
         [](auto& s) {
             s.frequencyPlan.segments = {{1e9, 1e9, 1}};
         },
         Code::ZeroSpan},
        {"too many points", [](auto& s) { s.limits.maxPoints = 10; }, Code::TooManyPoints},
        {"limits of zero accept anything",
         [](auto& s) {
             // Seven segments of 1000 points make 7000 in all; a limit of zero means no limit, not
             // that nothing fits.
             s.frequencyPlan.segments.assign(7, {1e9, 2e9, 1000});
             s.limits = {0, 0};
         },
         std::nullopt},
        {"full session on another grid",
         [](auto& s) {
             // The stop frequency differs from the plan's, but a full session covers every port
             // and pair and so may change the grid. The partial sessions below must keep the
             // written one.
             s.existingCharacterization = writtenOn({{1e9, 3e9, 11}});
         },
         std::nullopt},
        {"one port on another grid",
         [](auto& s) {
             s.pathSet = {{0}, {}};
             s.existingCharacterization = writtenOn({{1e9, 3e9, 11}});
         },
         Code::GridMismatch},
        {"one port without a written characterization",
         [](auto& s) {
             s.pathSet = {{0}, {}};
         },
         std::nullopt},
        {"one port on the written grid within 1e-12",
         [](auto& s) {
             // The start differs by 1e-4 in 1e9, a relative difference of 1e-13, so it still
             // counts as the same grid.
             s.pathSet = {{0}, {}};
             s.existingCharacterization = writtenOn({{1.0000000000001e9, 2e9, 11}});
         },
         std::nullopt},
        {"zero start does not match a tiny one",
         [](auto& s) {
             s.pathSet = {{0}, {}};
             // The tolerance is relative: 1e-20 against 0 differs by the whole of the larger
             // value, however small the absolute gap is.
             s.frequencyPlan.segments = {{0.0, 2e9, 11}};
             s.existingCharacterization = writtenOn({{1e-20, 2e9, 11}});
         },
         Code::GridMismatch},
        {"thru only without a written characterization",
         [](auto& s) {
             s.pathSet = {{}, {{0, 1}}};
         },
         Code::ThruOnlyWithoutHeader},
        {"thru only on the written grid",
         [](auto& s) {
             s.pathSet = {{}, {{0, 1}}};
             s.existingCharacterization = writtenOn({{1e9, 2e9, 11}});
         },
         std::nullopt},
        {"thru only on another grid",
         [](auto& s) {
             s.pathSet = {{}, {{0, 1}}};
             // The span is identical and only the point count differs, 12 against 11, which is
             // enough for a mismatch.
             s.existingCharacterization = writtenOn({{1e9, 2e9, 12}});
         },
         Code::GridMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh baseline, so changes to limits or segments do not leak
        // into the next one.
        Session::Setup setup = twoPortSetup();
        // The first case has no change, and calling an empty std::function would throw.
        if (c.change)
            c.change(setup);
        EXPECT_EQ(admission(setup), c.expected);
    }
}

// Lists state and port of the reflection steps in session order. Thru and check steps must be
// filtered out before front() is called, because a check step has no ports.
std::vector<std::pair<PS, unsigned>> reflectionSteps(const Session& session)
{
    std::vector<std::pair<PS, unsigned>> steps;
    for (std::size_t i = 0; i < session.stepCount(); ++i) {
        const auto& step = session.step(i);
        if (step.portState != PS::Thru && step.portState != PS::Check)
            steps.push_back({step.portState, step.ports.front()});
    }
    return steps;
}

TEST(AcmCharacterizationSession, StepsComeInTheReflectionStateOrder)
{
    Session::Setup setup = twoPortSetup();
    // Port 1 is given twice and ahead of port 0; the steps must still come once per port, in
    // ascending order within each state.
    setup.pathSet = {{1, 0, 1}, {}};
    setup.portStates = {{0, {PS::Short, PS::OpenFirst, PS::OpenSecond}},
                        {1, {PS::Short, PS::OpenFirst, PS::OpenSecond}}};
    auto three = Session::create(setup);
    ASSERT_TRUE(three);
    EXPECT_EQ(reflectionSteps(*three), (std::vector<std::pair<PS, unsigned>>{{PS::Short, 0},
                                                                             {PS::Short, 1},
                                                                             {PS::OpenFirst, 0},
                                                                             {PS::OpenFirst, 1},
                                                                             {PS::OpenSecond, 0},
                                                                             {PS::OpenSecond, 1}}));

    setup.portStates = {{0, allStates}, {1, allStates}};
    auto all = Session::create(setup);
    ASSERT_TRUE(all);
    EXPECT_EQ(reflectionSteps(*all), (std::vector<std::pair<PS, unsigned>>{{PS::Short, 0},
                                                                           {PS::Short, 1},
                                                                           {PS::OpenFirst, 0},
                                                                           {PS::OpenFirst, 1},
                                                                           {PS::LoadFirst, 0},
                                                                           {PS::LoadFirst, 1},
                                                                           {PS::LoadSecond, 0},
                                                                           {PS::LoadSecond, 1},
                                                                           {PS::OpenSecond, 0},
                                                                           {PS::OpenSecond, 1}}));
    // The standards list port 0 with its five states before port 1.
    for (std::size_t i = 0; i < all->stepCount(); ++i)
        ASSERT_TRUE(all->submitMeasurement(i, {Session::Values(11, {double(i), 0.0})}));
    const auto made = all->makeCharacterization({});
    ASSERT_TRUE(made);
    ASSERT_EQ(made->reflections.size(), 10u);
    const PS order[] = {PS::Short, PS::OpenFirst, PS::LoadFirst, PS::LoadSecond, PS::OpenSecond};
    // The standards are grouped by port while the steps are grouped by state. Standard 7, for
    // example, is port 7 / 5 = 1 with order[7 % 5], LoadFirst.
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made->reflections[i].port, i / 5);
        EXPECT_EQ(made->reflections[i].portState, order[i % 5]);
    }
    EXPECT_EQ(made->reflections[1].data.front(), std::complex<double>(2.0, 0.0)); // port 0, open 1: step 2
    EXPECT_EQ(made->header.segments, setup.frequencyPlan.segments);

    // A port the module lists no states for gets no step and no standard.
    setup.pathSet = {{0, 2}, {}};
    setup.acmPortCount = 3;
    auto missing = Session::create(setup);
    ASSERT_TRUE(missing);
    // Port 0 contributes its five states and port 2 nothing, and the setup is still admitted.
    EXPECT_EQ(missing->stepCount(), 5u);
}

TEST(AcmCharacterizationSession, ThruAndCheckStepsFollowTheNormalizedPairs)
{
    Session::Setup setup = twoPortSetup();
    // The first two entries are the same pair once ordered, and a port paired with itself is
    // dropped, so one thru step remains.
    setup.pathSet = {{}, {{2, 1}, {1, 2}, {3, 3}}};
    setup.existingCharacterization = writtenOn(setup.frequencyPlan.segments);
    auto thru = Session::create(setup);
    ASSERT_TRUE(thru);
    ASSERT_EQ(thru->stepCount(), 1u);
    EXPECT_EQ(thru->step(0).portState, PS::Thru);
    EXPECT_EQ(thru->step(0).ports, (std::vector<unsigned>{1, 2}));
    // Submitted tables must follow this order: first port's reflection, first into second, second
    // into first, second port's reflection.
    EXPECT_EQ(thru->step(0).directions, (std::vector<PortDirection>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));

    setup.pathSet = {{}, {{0, 1}, {2, 0}}};
    setup.checkSupported = true;
    // The pair (1, 0) is ordered to (0, 1) too. Unlike a thru step, the check step lists both
    // reflections of a pair before its two transmissions.
    setup.checkReflectionPairs = {{1, 0}, {0, 2}};
    auto checked = Session::create(setup);
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->stepCount(), 3u);
    const auto& check = checked->step(2);
    EXPECT_EQ(check.portState, PS::Check);
    EXPECT_TRUE(check.ports.empty());
    EXPECT_EQ(check.directions,
              (std::vector<PortDirection>{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {2, 2}, {2, 0}, {0, 2}}));
    // Each value encodes its origin as 10 * step + table, so the 11 expected below can only be
    // step 1, table 1.
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<Session::Values> tables;
        for (int d = 0; d < 4; ++d)
            tables.push_back(Session::Values(11, {double(10 * i + d), 0.0}));
        ASSERT_TRUE(checked->submitMeasurement(i, tables));
    }
    std::vector<Session::Values> checkTables;
    for (int d = 0; d < 8; ++d)
        checkTables.push_back(Session::Values(11, {100.0 + d, 0.0}));
    ASSERT_TRUE(checked->submitMeasurement(2, checkTables));
    const auto made = checked->makeCharacterization({});
    ASSERT_TRUE(made);
    ASSERT_EQ(made->thrus.size(), 2u);
    // The second thru was requested as (2, 0) and is stored as 0 to 2. Its data keys are positions
    // within the pair, whereas the check data is keyed by the port numbers themselves.
    EXPECT_EQ(made->thrus[1].firstPort, 0u);
    EXPECT_EQ(made->thrus[1].secondPort, 2u);
    // (1, 0) holds the transmission from the first port into the second: table 1 of the step.
    EXPECT_EQ(made->thrus[1].data.at({1, 0}).front(), std::complex<double>(11.0, 0.0));
    // Eight tables give seven entries because {0, 0} occurs at tables 0 and 4; 100 is kept and 104
    // is dropped.
    EXPECT_EQ(made->check.size(), 7u);
    EXPECT_EQ(made->check.at({0, 0}).front(), std::complex<double>(100.0, 0.0)); // the first one wins
    EXPECT_EQ(made->check.at({0, 2}).front(), std::complex<double>(107.0, 0.0));

    // Only self-pairs, admitted thanks to the written grid: nothing to measure.
    setup.pathSet = {{}, {{3, 3}}};
    // Admission accepts the self-pair as a non-empty path set, so the lack of steps shows only
    // when the characterization is made.
    auto none = Session::create(setup);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->stepCount(), 0u);
    EXPECT_EQ(none->makeCharacterization({}).error().value(), Code::NoSteps);
}

TEST(AcmCharacterizationSession, SubmissionsAreCheckedAndReplaceable)
{
    Session::Setup setup = twoPortSetup();
    auto session = Session::create(setup);
    ASSERT_TRUE(session);
    // Without a check step the thru comes last, after the ten reflection steps.
    const std::size_t thru = session->stepCount() - 1;
    ASSERT_EQ(session->step(thru).portState, PS::Thru);
    const Session::Values full(11, {1.0, 0.0});
    // An index equal to the step count is the first one out of range.
    EXPECT_EQ(session->submitMeasurement(session->stepCount(), {full}).error().value(),
              Code::StepIndexOutOfRange);
    // A thru step takes four tables, one per direction; three are refused.
    EXPECT_EQ(session->submitMeasurement(thru, {full, full, full}).error().value(),
              Code::ValuesCountMismatch);
    EXPECT_EQ(session->submitMeasurement(0, {Session::Values(10)}).error().value(), Code::PointCountMismatch);
    // The refused submissions above have not completed any step.
    EXPECT_EQ(session->makeCharacterization({}).error().value(), Code::IncompleteMeasurement);
    for (std::size_t i = 0; i < session->stepCount(); ++i)
        ASSERT_TRUE(session->submitMeasurement(
            i, std::vector<Session::Values>(session->step(i).directions.size(), full)));
    // Submitting step 0 again replaces its table, so -1 rather than 1 must appear in the result.
    ASSERT_TRUE(session->submitMeasurement(0, {Session::Values(11, {-1.0, 0.0})}));
    const auto made = session->makeCharacterization({});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->reflections.front().data.front(), std::complex<double>(-1.0, 0.0));
    EXPECT_TRUE(session->makeCharacterization({})); // repeatable

    EXPECT_STREQ(Session::errorCategory().name(), "acm characterization session");
    EXPECT_EQ(Session::errorCategory().message(13),
              "A submitted values table does not match the session point count.");
    EXPECT_EQ(Session::errorCategory().message(14), "Unrecognized error code.");
}

TEST(AcmCharacterizationSession, FullPathSets)
{
    using PathSet = Session::PathSet;
    EXPECT_FALSE((PathSet{{}, {}}.isFull(0)));
    EXPECT_TRUE((PathSet{{1, 0, 1}, {{1, 0}}}.isFull(2)));
    EXPECT_FALSE((PathSet{{0, 1}, {}}.isFull(2)));
    // Three pairs are the right number for three ports, but (1, 3) does not stand in for the
    // missing (1, 2); counting the pairs is not enough.
    EXPECT_FALSE((PathSet{{0, 1, 2}, {{0, 1}, {0, 2}, {1, 3}}}.isFull(3)));
    EXPECT_TRUE((PathSet{{0, 1, 2}, {{0, 1}, {0, 2}, {2, 1}}}.isFull(3)));
    Session::FrequencyPlan plan{{{1, 2, 3}, {4, 5, 6}}};
    // The third number of a segment is its point count: 3 + 6 = 9.
    EXPECT_EQ(plan.pointCount(), 9u);
}

} // namespace
