// The ACM calibration kit and the kit pool: the frequency plan, the standards built from module
// records, and the pool's reads from the simulated modules (order, thermocompensation retry,
// completion of port records, bad module data) with its signals and kits.
#include "acm_fixture.h"

#include <dud/core/acm/acmcalibrationkitpool.h>
#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calkits/standardview.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <message_log.h>

namespace acm_test {
namespace {

using Kit = AcmCalibrationKit;
using Pool = AcmCalibrationKitPool;
using KitPoolCode = Pool::ErrorCode;
using StandardType = StandardViewEnums::StandardType;
using Call = RecordingAcmDevice::StandardCall;
// request() asks with this index and the expected calls are built with it, so a standard read from
// another characterization fails the comparison.
constexpr std::uint32_t kFactory = IAcmDevice::kFactoryCharacterization;

TEST(AcmKitPlan, SegmentsGiveTheirFrequenciesInOrder)
{
    // Each segment is start, stop and point count, with both ends included: 1 to 2 GHz in 3 points
    // steps by 0.5 GHz. The shared 2 GHz edge stays in the plan twice, because the plan has to
    // match the module's data point for point.
    EXPECT_EQ(Kit::frequencyPlan({{1e9, 2e9, 3}, {2e9, 4e9, 2}}),
              (std::vector<double>{1e9, 1.5e9, 2e9, 2e9, 4e9}));
    // A one-point segment gives its start and ignores its stop, so 5 to 9 MHz yields 5 MHz alone.
    // A segment of zero points adds nothing.
    EXPECT_EQ(Kit::frequencyPlan({{5e6, 9e6, 1}, {1e9, 2e9, 0}, {3e9, 3e9, 1}}),
              (std::vector<double>{5e6, 3e9}));
    EXPECT_TRUE(Kit::frequencyPlan({}).empty());
    // The size is summed without building the plan. The total of 8000000000 exceeds the 32-bit
    // maximum of 4294967295, so the sum has to be wider than the counts it adds.
    EXPECT_EQ(Kit::frequencyPlanSize({{0, 1, 4000000000u}, {0, 1, 4000000000u}}), 8000000000u);
}

// Gives setStandards() hand-made module records, with no device involved. The connector library,
// the frequency plan and the port records are shared by the test's calls, and info() makes the
// standards to fit or misfit them.
class AcmKitStandards : public ::testing::Test
{
protected:
    AcmKitStandards() : controller(&connectors, home.path(), nullptr)
    {
        // The plan is 1, 1.5 and 2 GHz. The default of three points in info() matches it, so a
        // change here needs the same change there.
        characterization.segments = {{1e9, 2e9, 3}};
        // Ports 0 and 1 name connectors the library knows, port 2 names one it does not, and port
        // 3 has no record at all. The rejected cases in the test depend on these differences.
        characterization.connectors = {{0, "3.5 mm", devices::acm::Connector::Gender::Female, {}},
                                       {1, "2.92 mm", devices::acm::Connector::Gender::Male, {}},
                                       {2, "no such connector", devices::acm::Connector::Gender::Male, {}}};
    }

    // Makes a standard whose lists each hold one constant value, 0.1 for the first up to 0.4 for
    // the fourth. One list suits a reflection and four suit a thru. The defaults therefore
    // describe a valid one-port standard.
    static Kit::StandardInfo info(StandardType type, std::vector<std::uint32_t> ports, std::size_t lists = 1,
                                  std::size_t points = 3)
    {
        Kit::StandardInfo result{type, {}};
        result.standard.ports = std::move(ports);
        for (std::size_t k = 0; k < lists; ++k)
            result.standard.data.emplace_back(points, std::complex<double>(0.1 * (k + 1), 0.0));
        return result;
    }

    // For a one-port standard the parameter which has no effect. Whatever is not one-port must be
    // two-port, since the second cast is used directly.
    QString connectorType(const StandardView* view, int which = 1) const
    {
        if (const auto* one = qobject_cast<const IOnePortStandard*>(view->standard()))
            return one->connector()->specification()->type();
        const auto* two = qobject_cast<const ITwoPortStandard*>(view->standard());
        return (which == 1 ? two->connector1() : two->connector2())->specification()->type();
    }

    QTemporaryDir home;
    ConnectorCollection connectors;
    // Declared after the directory and the collection because its constructor takes both. Members
    // are built in this order and destroyed in reverse.
    ConnectorController controller;
    devices::acm::CharacterizationData characterization;
};

TEST_F(AcmKitStandards, BuildsTheStandardsThatFitAndLeavesOutTheRest)
{
    Kit kit(&connectors);
    QSignalSpy resets(kit.standards(), &QAbstractItemModel::modelReset);
    std::vector<Kit::StandardInfo> infos = {
        info(StandardType::Short, {0}),
        info(StandardType::Thru, {1}, 4),    // one port: both connectors from it
        info(StandardType::Thru, {0, 1}, 4), // port 1 of the standard on module port 0
        info(StandardType::Open, {2}),       // a connector the library does not know
        info(StandardType::Load, {3}),       // a port without a record
        info(StandardType::Line, {0}),       // no line standards
        info(StandardType::Load, {}),        // no ports
        info(StandardType::Open, {0}, 1, 4), // data longer than the plan
        info(StandardType::Thru, {0, 1}, 3), // a thru with three lists
    };
    kit.setStandards(std::move(infos), characterization);
    // The model resets once for the whole call, however many of the nine entries are built or left
    // out.
    EXPECT_EQ(resets.count(), 1);
    // The survivors are the short, the thru on port 1 alone and the thru between ports 0 and 1.
    // They keep the order they were given in, which the indexes below rely on.
    ASSERT_EQ(kit.standards()->size(), 3);
    const StandardView* shortView = (*kit.standards())[0];
    EXPECT_EQ(shortView->name(), "");
    EXPECT_EQ(shortView->standardType(), StandardType::Short);
    EXPECT_EQ(shortView->definitionType(), StandardViewEnums::DefinitionType::DataBased);
    EXPECT_EQ(connectorType(shortView), "3.5 mm");
    const auto* data = qobject_cast<const OnePortDataBasedStandard*>(shortView->standard());
    ASSERT_NE(data, nullptr);
    // The limits come from the ends of the plan, since the standard's data carries no frequencies
    // of its own.
    EXPECT_EQ(data->minimumFrequency(), 1e9);
    EXPECT_EQ(data->maximumFrequency(), 2e9);
    EXPECT_EQ(connectorType((*kit.standards())[1], 1), "2.92 mm");
    EXPECT_EQ(connectorType((*kit.standards())[1], 2), "2.92 mm");
    EXPECT_EQ(connectorType((*kit.standards())[2], 1), "3.5 mm");
    EXPECT_EQ(connectorType((*kit.standards())[2], 2), "2.92 mm");
    // The kit's classes follow its standards: the short is the SOLT short, the thru a thru.
    EXPECT_EQ(kit.classes()->solt()->reflection1()->size(), 1);
    // Both thrus land in this class, the one with a single port as well as the one with two.
    EXPECT_EQ(kit.classes()->solt()->thru()->size(), 2);

    // A call that builds nothing empties the kit, with one reset again.
    kit.setStandards({info(StandardType::Line, {0})}, characterization);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(kit.standards()->size(), 0);
    // A header with absurd point counts and no data to match builds nothing and allocates nothing.
    devices::acm::CharacterizationData huge = characterization;
    // The short carries 3 values against a plan of 4000000000 points. The mismatch has to be found
    // from the counts, before a plan of that length is built.
    huge.segments = {{0, 1, 4000000000u}};
    kit.setStandards({info(StandardType::Short, {0})}, huge);
    EXPECT_EQ(kit.standards()->size(), 0);
}

// A pool over a simulated module, with the bench's connector library.
class AcmKitPool : public ::testing::Test
{
protected:
    AcmKitPool() : controller(&connectors, home.path(), nullptr), pool(&connectors)
    {
        manager.simBench().setSpeedFactor(0.0);
    }

    // Has to run before request() and run(), which need the module. The model decides which ports
    // exist.
    void open(const QString& model) { module = std::make_unique<ModuleHolder>(manager, model); }

    // The type travels as a plain number, which lets a test ask for one that no calibration has.
    // The source port matters only to the types that measure from one port outward.
    Pool::SetupRequest request(CalibrationType type, std::vector<std::uint32_t> ports,
                               std::optional<std::uint32_t> source = std::nullopt) const
    {
        return {module->association(), std::move(ports), source, static_cast<std::uint32_t>(type), kFactory};
    }

    // Runs one setup to its end; the error when it failed.
    std::optional<Pool::Error> run(Pool::SetupRequest r)
    {
        // The spy and the error handler are both in place before setup(), because a setup can
        // report its failure before setup() returns.
        QSignalSpy completed(&pool, &Pool::setupCompleted);
        std::optional<Pool::Error> error;
        const auto connection =
            QObject::connect(&pool, &Pool::setupErrorOccurred, [&](const Pool::Error& e) { error = e; });
        pool.setup(std::move(r));
        // Ends on whichever signal comes first. A timeout is recorded as a test failure here, and
        // the caller then gets an empty result just as on success.
        EXPECT_TRUE(waitFor([&] { return completed.count() > 0 || error.has_value(); }, 20000));
        // The handler writes to a local variable, so it must be gone before the function returns;
        // a later setup on the same pool would otherwise write to a dead object.
        QObject::disconnect(connection);
        return error;
    }

    // The five states 0 to 4 of one port, in the order the pool reads them. thermo is 1 for a read
    // with thermocompensation, which is what the pool tries first.
    static std::vector<Call> reflections(std::uint32_t port, std::uint32_t thermo = 1)
    {
        std::vector<Call> calls;
        for (std::uint32_t state = 0; state <= 4; ++state)
            calls.push_back({kFactory, state, {port}, thermo});
        return calls;
    }
    // State 5 is read for an ordered pair, so thru(0, 1) and thru(1, 0) are two separate reads and
    // two separate kits.
    static Call thru(std::uint32_t a, std::uint32_t b) { return {kFactory, 5, {a, b}, 1}; }
    static std::vector<Call> join(std::initializer_list<std::vector<Call>> parts)
    {
        std::vector<Call> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    QTemporaryDir home;
    ConnectorCollection connectors;
    ConnectorController controller;
    devices::DeviceManager manager;
    std::unique_ptr<ModuleHolder> module;
    // Declared last and so destroyed first, while the module it may be reading and the connector
    // collection it points to still exist.
    Pool pool;
};

TEST_F(AcmKitPool, ReadsTheStandardsEachCalibrationTypeNeedsInOrder)
{
    open("acm7362");
    struct Case
    {
        const char* name;
        CalibrationType type;
        std::vector<std::uint32_t> ports;
        std::optional<std::uint32_t> source;
        std::vector<Call> calls;
        std::size_t kits;
    };
    // A full two-port takes 5 reflections for each port and a thru each way, 12 reads in all. One
    // path from port 0 takes 5 reflections and one thru, 6 in all. The response types for short
    // and open read all five states. An unknown type reads nothing and still completes without an
    // error.
    const std::vector<Case> cases = {
        {"full two-port",
         CalibrationType::FullNPort,
         {0, 1},
         {},
         join({reflections(0), reflections(1), {thru(0, 1), thru(1, 0)}}),
         12},
        {"full one-port", CalibrationType::FullOnePort, {2}, {}, reflections(2), 5},
        {"response thru", CalibrationType::ResponseThru, {0, 1, 2}, 1, {thru(1, 0), thru(1, 2)}, 2},
        {"one path", CalibrationType::OnePathNPort, {0, 1}, 0, join({reflections(0), {thru(0, 1)}}), 6},
        {"response short", CalibrationType::ResponseShort, {3}, {}, reflections(3), 5},
        {"response open short", CalibrationType::ResponseOpenShort, {3}, {}, reflections(3), 5},
        {"unknown type", static_cast<CalibrationType>(7), {0}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the kits of the case before, so that hasKits() below speaks for this case alone.
        pool.reset();
        module->device->clearCalls();
        EXPECT_FALSE(run(request(c.type, c.ports, c.source)));
        EXPECT_EQ(module->device->standardCalls(), c.calls);
        EXPECT_EQ(pool.hasKits(), c.kits > 0);
        // Kits are keyed by the ports as read and the state.
        for (const Call& call : c.calls) {
            // A thru read as ports 1, 0 is found only under that order. Each read makes its own
            // kit holding a single standard.
            const auto kit = pool.kit({call.ports, static_cast<std::int32_t>(call.state)});
            ASSERT_TRUE(kit);
            EXPECT_EQ(kit->get().standards()->size(), 1);
        }
    }
    EXPECT_FALSE(pool.kit({{1, 0}, 4}));
    // Without a source port the one-path types read nothing.
    module->device->clearCalls();
    // The request is refused before any standard is read, as the empty call list shows.
    const auto error = run(request(CalibrationType::ResponseThru, {0, 1}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(), KitPoolCode::IncompleteRequest);
    EXPECT_TRUE(module->device->standardCalls().empty());
}

TEST_F(AcmKitPool, RetriesWithoutThermocompensationWithAWarning)
{
    open("acm4815");
    module->module(manager)->setThermocompensationFailure(true);
    test::MessageLog log;
    EXPECT_FALSE(run(request(CalibrationType::FullOnePort, {0})));
    const auto calls = module->device->standardCalls();
    ASSERT_EQ(calls.size(), 10u);
    // Each of the five standards is tried with thermocompensation and then without, before the
    // next one starts. That makes 10 calls, with 1 at the even places and 0 at the odd ones. The
    // pool does not remember the failure for the next standard.
    for (std::size_t k = 0; k < calls.size(); ++k)
        EXPECT_EQ(calls[k].thermocompensation, k % 2 == 0 ? 1u : 0u);
    EXPECT_EQ(log.count(QtWarningMsg,
                        "ACM calibration: thermocompensation read failed for a standard; retrying "
                        "without thermocompensation"),
              5);
    EXPECT_TRUE(pool.hasKits());
}

TEST_F(AcmKitPool, CompletesPortRecordsFromTheFactoryCharacterization)
{
    open("acm7362");
    // The first answer lacks every port record; the factory read that follows supplies them.
    std::atomic<int> reads = 0;
    // Only the first answer is stripped, as the counter is 0 just once. The hook refers to that
    // local counter and is replaced further down.
    module->device->alterCharacterization = [&](std::uint32_t, devices::acm::CharacterizationData& c) {
        if (reads++ == 0)
            c.connectors.clear();
    };
    EXPECT_FALSE(run(request(CalibrationType::FullOnePort, {1})));
    const auto calls = module->device->calls();
    // The request already names the factory characterization, so its own read and the completing
    // read leave the same entry, two in total.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "characterizationData -1"), 2);
    ASSERT_TRUE(pool.kit({{1}, 0}));
    // A standard whose port has no record is left out of its kit, so a size of 1 shows that the
    // completed record was used.
    EXPECT_EQ(pool.kit({{1}, 0})->get().standards()->size(), 1);

    // When the factory characterization lacks the port as well, nothing more is read.
    pool.reset();
    module->device->clearCalls();
    // This hook has no counter and alters every answer, so the completing read lacks the record of
    // port 2 too. That is the port requested below.
    module->device->alterCharacterization = [](std::uint32_t, devices::acm::CharacterizationData& c) {
        c.connectors.erase(c.connectors.begin() + 2);
    };
    const auto error = run(request(CalibrationType::FullOnePort, {2}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(), KitPoolCode::IncompleteRequest);
    // No detail is set because no module call failed; the answers simply lacked the record.
    EXPECT_FALSE(error->detail().has_value());
    EXPECT_TRUE(module->device->standardCalls().empty());
    EXPECT_FALSE(pool.hasKits());
}

TEST_F(AcmKitPool, BadModuleAnswersGiveKitErrors)
{
    open("acm4815");
    struct Case
    {
        const char* name;
        std::function<void(devices::acm::Standard&)> alterStandard;
        std::function<void(std::uint32_t, devices::acm::CharacterizationData&)> alterCharacterization;
        std::vector<std::uint32_t> ports;
        KitPoolCode code;
    };
    // Each entry breaks one thing and leaves the rest as the module gives it. An empty hook leaves
    // that answer unaltered. The last two entries alter nothing and fail on their ports alone.
    const std::vector<Case> cases = {
        {"short data",
         [](devices::acm::Standard& s) { s.data.front().pop_back(); },
         {},
         {0},
         KitPoolCode::InvalidCharacterizationData},
        {"thru of three lists",
         [](devices::acm::Standard& s) {
             // Only thrus carry four lists, so the reflections read earlier in the same setup pass
             // unaltered and the error comes from the thru.
             if (s.data.size() == 4)
                 s.data.pop_back();
         },
         {},
         {0, 1},
         KitPoolCode::InvalidCharacterizationData},
        {"no segments",
         {},
         [](std::uint32_t, devices::acm::CharacterizationData& c) { c.segments.clear(); },
         {0},
         KitPoolCode::InvalidCharacterizationData},
        {"huge counts",
         {},
         [](std::uint32_t, devices::acm::CharacterizationData& c) { c.segments[0].points = 4000000000u; },
         {0},
         KitPoolCode::InvalidCharacterizationData},
        {"point count other than the segments'",
         {},
         [](std::uint32_t, devices::acm::CharacterizationData& c) { ++c.points; },
         {0},
         KitPoolCode::InvalidCharacterizationData},
        {"segment without points",
         {},
         [](std::uint32_t, devices::acm::CharacterizationData& c) {
             // Zero points add nothing to the sum, so the total still agrees with the record's
             // point count. The segment has to be refused for itself.
             c.segments.push_back({9e9, 9e9, 0});
         },
         {0},
         KitPoolCode::InvalidCharacterizationData},
        {"no requested port", {}, {}, {}, KitPoolCode::NoPortStates},
        {"port outside the module", {}, {}, {7}, KitPoolCode::NoPortStates},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kits of an earlier setup are dropped before the error is reported.
        module->device->alterStandard = {};
        module->device->alterCharacterization = {};
        // A good setup first fills the pool; without it the checks for dropped kits would pass on
        // a pool that was empty all along.
        ASSERT_FALSE(run(request(CalibrationType::FullOnePort, {0})));
        ASSERT_TRUE(pool.hasKits());
        module->device->alterStandard = c.alterStandard;
        module->device->alterCharacterization = c.alterCharacterization;
        // Starts as true so that the check also fails if the signal never arrives.
        bool hadKitsAtSignal = true;
        const auto connection =
            QObject::connect(&pool, &Pool::setupErrorOccurred, [&] { hadKitsAtSignal = pool.hasKits(); });
        const auto error = run(request(CalibrationType::FullNPort, c.ports));
        QObject::disconnect(connection);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->value(), c.code);
        EXPECT_FALSE(hadKitsAtSignal);
        EXPECT_FALSE(pool.hasKits());
    }
    // A module error is the cause of an incomplete request.
    module->device->alterStandard = {};
    module->device->alterCharacterization = {};
    // The failure applies to the next portStates call only, so the setup after this one gets past
    // that step.
    module->device->demo().failNext("portStates", IAcmDevice::ErrorCode::ReadFailed);
    const auto error = run(request(CalibrationType::FullOnePort, {0}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(), KitPoolCode::IncompleteRequest);
    ASSERT_TRUE(error->detail().has_value());
    EXPECT_EQ(error->detail()->get()->message(), "Reading from the module failed.");

    // Something thrown on the module's thread ends the setup with Unknown.
    module->device->throwOnCharacterization = true;
    const auto thrown = run(request(CalibrationType::FullOnePort, {0}));
    // Cleared before the assertions, so the flag is off even when one of them ends the test.
    module->device->throwOnCharacterization = false;
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->value(), KitPoolCode::Unknown);
}

TEST_F(AcmKitPool, ResetAndNewSetupsCancelSilently)
{
    open("acm4815");
    QSignalSpy completed(&pool, &Pool::setupCompleted);
    QSignalSpy failed(&pool, &Pool::setupErrorOccurred);
    // A request without a module starts nothing.
    pool.setup({});
    // Keeps the reads outstanding while the pool is reset, given a new setup or destroyed. Five
    // states at 20 ms take about 100 ms one after another, well within the waits of 200 and 300 ms
    // below.
    module->device->demo().setLatency("standard", 20);
    pool.setup(request(CalibrationType::FullOnePort, {0}));
    EXPECT_TRUE(completed.isEmpty()); // never inside setup
    pool.reset();
    // Time itself under test: longer than the module's 20 ms answers, and the reset setup reports nothing.
    QTest::qWait(300);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(pool.hasKits());

    pool.setup(request(CalibrationType::FullOnePort, {0}));
    // Replaces the setup started just before it. Only port 1 ends up with kits, and the one
    // completion counted is this setup's.
    pool.setup(request(CalibrationType::FullOnePort, {1}));
    EXPECT_TRUE(waitFor([&] { return completed.count() == 1; }, 20000));
    // Time itself under test: the first, superseded setup never completes as well.
    QTest::qWait(200);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(pool.kit({{1}, 0}));
    EXPECT_FALSE(pool.kit({{0}, 0}));
    pool.setup({}); // kits and task stay
    EXPECT_TRUE(pool.hasKits());

    // A read that fails without waiting reports inside setup.
    failed.clear();
    pool.reset();
    // With no port requested there is nothing to read a standard for. The wait below accepts the
    // error whether it came inside setup() or later.
    pool.setup(request(CalibrationType::FullOnePort, {}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitFor([&] { return failed.count() == 1; }));

    // Destroying a pool while it reads reports nothing and leaves the module usable.
    {
        Pool doomed(&connectors);
        QSignalSpy doomedDone(&doomed, &Pool::setupCompleted);
        // The pool goes out of scope right after this call, with its reads still under way.
        doomed.setup(request(CalibrationType::FullOnePort, {0}));
    }
    // Time itself under test: the doomed pool's late answers arrive and change nothing.
    QTest::qWait(300);
    module->device->demo().setLatency("standard", 0);
    // A different pool can still read the same module to the end, so the abandoned reads have not
    // blocked it.
    EXPECT_FALSE(run(request(CalibrationType::FullOnePort, {0})));
}

// The codes run from 1 to 6. The values on either side, 0 and 7, get the fallback text, so a code
// added at the end needs this test changed.
TEST(AcmKitPoolErrors, CategoryReadsEveryCode)
{
    const auto& category = Pool::errorCategory();
    EXPECT_STREQ(category.name(), "acm calibration kit pool");
    EXPECT_EQ(category.message(0), "Unrecognized error code.");
    EXPECT_EQ(category.message(1), "Unknown error code.");
    EXPECT_EQ(category.message(6), "The request is canceled.");
    EXPECT_EQ(category.message(7), "Unrecognized error code.");
    // Error categories compare by address, so make_error_code() has to use the very object
    // errorCategory() returns for codes to compare equal.
    EXPECT_EQ(&make_error_code(KitPoolCode::NoDevice).category(), &category);
}

} // namespace
} // namespace acm_test
