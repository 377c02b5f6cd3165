// Measured traces over a data storage: display names, port changes, the restart rule, outputs,
// settings, the factory and the format list.
#include <dud/core/calibration/impedanceprovider.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traces/traceformatsmodel.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/core/traceviews/tracetypesmodel.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "trace_support.h"

namespace traceviews_test {
namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using D = trace::DataFormat;
using test::FakeStorage;
using vna::ScanPorts;

// The test port comes first and the active port second, both counted from zero: parameter(type, 1,
// 0) is what the names show as port 2 over port 1, as in "S21".
MeasureParameter parameter(const dud::id& type, int test, int active)
{
    return MeasureParameter(type, ScanPorts{test, active});
}

// Exposes the restart rule of a measured trace.
class ProbeTrace : public ReflectionTermTrace
{
public:
    using ReflectionTermTrace::ReflectionTermTrace;
    using TraceBase::findLastImmutableInputStageUpTo;
    using TraceBase::pipeline;
    using TraceBase::requestRestartFromStage;
    using TraceBase::stage;
};

// The storage is a member, so traces made as locals in a test body are destroyed before the
// storage they subscribe to.
class TraceTest : public ::testing::Test
{
protected:
    // Offers twelve parameters: two test ports by two active ports for three types. A test that
    // needs a refused pair removes one of them again.
    void SetUp() override
    {
        // Runs before every test of the fixture, so registering the formats repeatedly has to be
        // harmless. The traces created later look their formats up.
        registerMeasurementFormats();
        // Four points. The value lists that tests hand to the storage or to a trace must have this
        // length until the abscissa is changed.
        storage.axis = test::linearAbscissa(4);
        for (int t = 0; t < 2; ++t) {
            for (int a = 0; a < 2; ++a) {
                for (const dud::id* type :
                     {&constants::scattering(), &constants::corrEd(), &constants::corrEr()}) {
                    const auto p = parameter(*type, t, a);
                    storage.offered.insert(p);
                    // The first point encodes the ports, so a test can tell which pair's data
                    // arrived: ports {1, 0} give 1 + 1 = 2 and 0, ports {0, 1} give 1 and 1. The
                    // other three points are equal for every pair.
                    storage.setValues(p, {{1.0 + t, double(a)}, {2, 0}, {3, 0}, {4, 0}});
                }
            }
        }
    }

    FakeStorage storage;
};

// Builds one trace per row and compares its name before and after it gets the storage. Several
// rows use types the storage does not offer, so the name may not depend on available data.
TEST_F(TraceTest, DisplayNamesOfEveryKind)
{
    struct Row
    {
        const char* expected;
        // A factory and not a finished trace, because the rows build different classes and each
        // trace has to be seen before it is given the storage.
        std::function<std::unique_ptr<MeasuringTraceBase>()> make;
    };
    // Rows that use this capture it by reference, which holds because they are called only within
    // this function.
    const auto p = [](const dud::id& type, int t, int a) { return parameter(type, t, a); };
    const Row rows[] = {
        {"S21",
         [] {
             return std::make_unique<ScatteringTrace>(ScanPorts{1, 0}, nullptr);
         }},
        {"S12",
         [] {
             return std::make_unique<ScatteringTrace>(ScanPorts{0, 1}, nullptr);
         }},
        {"S1001",
         [] {
             // From port 10 on both numbers take two digits: 9 + 1 gives "10" and 0 + 1 gives
             // "01". Without the padding the digits "101" could be split in more than one way.
             return std::make_unique<ScatteringTrace>(ScanPorts{9, 0}, nullptr);
         }},
        {"Ed11",
         [&] {
             return std::make_unique<ReflectionTermTrace>(constants::edTrace(), p(constants::corrEd(), 0, 0),
                                                          nullptr);
         }},
        {"Et21",
         [&] {
             // The type is not among those the fixture offers, yet the name is still expected
             // after subscribing.
             return std::make_unique<TransmissionTermTrace>(constants::etTrace(),
                                                            p(constants::corrEt(), 1, 0), nullptr);
         }},
        {"P1", [&] { return std::make_unique<PowerTrace>(p(constants::powerType(), 1, 0), nullptr); }},
        {"T2(1)",
         [&] {
             // A receiver name carries the test port first and the active port in brackets: 1 + 1
             // = 2 and 0 + 1 = 1 give "T2(1)". The brackets separate the numbers.
             return std::make_unique<ReceiverTrace>(constants::testReceiverTrace(),
                                                    p(constants::testRawType(), 1, 0), nullptr);
         }},
        {"T11(1)",
         [&] {
             // Two-digit ports are not padded here, unlike in the scattering names, since the
             // bracket already ends the first number.
             return std::make_unique<ReceiverTrace>(constants::testReceiverTrace(),
                                                    p(constants::testRawType(), 10, 0), nullptr);
         }},
        {"R1(1)",
         [&] {
             return std::make_unique<ReceiverTrace>(constants::referenceReceiverTrace(),
                                                    p(constants::referenceRawType(), 0, 0), nullptr);
         }},
        {"Ed/Er11",
         [&] {
             // Two parameters on the same ports are combined, and the ports appear only once in
             // the name.
             return std::make_unique<ReflectionTermMathTrace>(
                 p(constants::corrEd(), 0, 0), p(constants::corrEr(), 0, 0),
                 [](const Complex& a, const Complex& b) { return a / b; }, constants::edErDivisionTrace(),
                 nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        auto trace = row.make();
        EXPECT_TRUE(trace->traceConfigurationDisplayingName().isEmpty()) << "named when it subscribes";
        // The name is made here and not in the constructor, so the empty check has to come before
        // this call.
        trace->initStorage(&storage);
        EXPECT_EQ(trace->traceConfigurationDisplayingName(), QString::fromLatin1(row.expected));
    }
}

// Follows one trace from its first data through a partial update, a format change and values set
// directly. Each step builds on the output left by the one before it.
TEST_F(TraceTest, OutputFollowsStorageAndFormat)
{
    ScatteringTrace trace(ScanPorts{1, 0}, nullptr);
    trace.initStorage(&storage);
    EXPECT_EQ(storage.subscriberCount(parameter(constants::scattering(), 1, 0)), 1);
    ASSERT_EQ(trace.output()->abscissa(), storage.axis);
    EXPECT_EQ(trace.output()->data().value(0), Complex(2, 0)) << "the current data is processed at once";

    // Connected after the storage was attached, so the first processing is not counted.
    QSignalSpy ready(trace.output(), &IDataOutput::dataReady);
    // Points 0 and 3 are changed in the storage too, but the published segment leaves them out.
    // They serve to show that only announced points are read.
    storage.setValues(parameter(constants::scattering(), 1, 0), {{10, 0}, {0.1, 0}, {1, 0}, {0, 0}});
    // A segment is a start and a count: points 1 and 2. The output therefore becomes 2, 0.1, 1, 4,
    // where 2 and 4 are the old values and not the storage's 10 and 0.
    storage.publish(parameter(constants::scattering(), 1, 0), utils::Segment(1, 2));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toInt(), 1);
    EXPECT_EQ(trace.output()->data(), (QList<Complex>{{2, 0}, {0.1, 0}, {1, 0}, {4, 0}}));
    EXPECT_EQ(trace.dataStageOutput()->data(), trace.output()->data());

    QSignalSpy formatChanged(&trace, &ITrace::formatChanged);
    // Log magnitude is 20 * log10 of the absolute value: 0.1 becomes -20, 1 becomes 0 and the
    // retained 4 becomes about 12.04.
    trace.requestSetFormat(D::LogMag);
    EXPECT_EQ(formatChanged.count(), 1);
    EXPECT_EQ(trace.format(), D::LogMag);
    EXPECT_NEAR(trace.output()->data()[1].real(), -20.0, 1e-12) << "the format restarts the chain at once";
    EXPECT_NEAR(trace.output()->data()[2].real(), 0.0, 1e-12);
    EXPECT_NEAR(trace.output()->data()[3].real(), 20 * std::log10(4.0), 1e-12);
    EXPECT_EQ(trace.output()->unitType(), units::UnitType::Decibel);
    EXPECT_EQ(trace.dataStageOutput()->data()[1], Complex(0.1, 0))
        << "the data-stage output stays unformatted";
    // The format stage keeps its unformatted input, which allows a later format change to start
    // from it without reading the storage again.
    EXPECT_EQ(trace.formatStageSourceData()->data[1], Complex(0.1, 0));

    // Invalid segments are refused.
    EXPECT_TRUE(trace.onDataChanged(utils::Segment()).isCanceled());
    // Three values for four points are refused. The length has to match the abscissa exactly.
    EXPECT_FALSE(trace.setOutputData({{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(trace.setOutputData({{1, 0}, {2, 0}, {3, 0}, {5, 0}}));
    // Values set as output are taken as they are: 5 stays 5 although the format is still LogMag,
    // which would have made about 13.98 of it.
    EXPECT_EQ(trace.output()->data()[3], Complex(5, 0));
    EXPECT_FALSE(trace.setInputData({{1, 0}}));
}

// Attaches the same trace twice. Connections made in the constructor must outlive the detach, and
// those made while attaching must not pile up.
TEST_F(TraceTest, DetachedAndAttachedAgainStillFollowsItsStages)
{
    ScatteringTrace trace(ScanPorts{1, 0}, nullptr);
    trace.initStorage(&storage);
    trace.deinitStorage();
    EXPECT_EQ(storage.subscriberCount(parameter(constants::scattering(), 1, 0)), 0);
    // Detaching empties the pipeline. The cast to const selects the const overload of the
    // accessor.
    EXPECT_EQ(std::as_const(trace).pipeline().size(), 0);

    trace.initStorage(&storage);
    // Ten stages after the second attachment, not twenty: the pipeline is built anew from empty.
    EXPECT_EQ(std::as_const(trace).pipeline().size(), 10);
    QSignalSpy formatChanged(&trace, &ITrace::formatChanged);
    QSignalSpy ready(trace.output(), &IDataOutput::dataReady);
    trace.requestSetFormat(D::Real);
    EXPECT_EQ(formatChanged.count(), 1) << "the constructor's forwarding survives";
    EXPECT_EQ(ready.count(), 1) << "the output is fed once, not once per initialization";
    storage.publish(parameter(constants::scattering(), 1, 0), utils::Segment(0, 4));
    // One announcement for the format change and one for the published sweep. A doubled connection
    // would give more.
    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(trace.dataStageOutput()->data().value(0), Complex(2, 0));
}

// Asks for the present pair, a pair the storage refuses and a valid new pair, with one signal
// counter running through all three.
TEST_F(TraceTest, PortChangesAndRefusedPairs)
{
    ScatteringTrace trace(ScanPorts{1, 0}, nullptr);
    trace.initStorage(&storage);
    QSignalSpy portsChanged(&trace, &MeasuringTraceBase::portsChanged);

    // Asking for the present pair returns a finished future and announces nothing, so callers may
    // repeat a request freely.
    QFuture<void> same = trace.requestSetPorts({1, 0});
    EXPECT_TRUE(same.isFinished());
    EXPECT_EQ(portsChanged.count(), 0);

    // Withdraws the pair {1, 1} so that the next request is refused. The signal is sent all the
    // same, which lets a control that already shows the requested pair return to the real one.
    storage.offered.remove(parameter(constants::scattering(), 1, 1));
    trace.requestSetPorts({1, 1});
    EXPECT_EQ(portsChanged.count(), 1) << "a refused pair is read back";
    EXPECT_EQ(trace.ports(), (ScanPorts{1, 0}));
    EXPECT_EQ(trace.traceConfigurationDisplayingName(), "S21");

    // An accepted change completes later, so the ports, the name and the data are checked only
    // once the future has finished.
    QFuture<void> changed = trace.requestSetPorts({0, 1});
    ASSERT_TRUE(test::waitFor([&] { return changed.isFinished(); }));
    EXPECT_FALSE(changed.isCanceled());
    EXPECT_EQ(portsChanged.count(), 2);
    EXPECT_EQ(trace.ports(), (ScanPorts{0, 1}));
    EXPECT_EQ(trace.traceConfigurationDisplayingName(), "S12");
    // The old subscription has to go along with the new one being made, or the trace would still
    // be fed by the old pair.
    EXPECT_EQ(storage.subscriberCount(parameter(constants::scattering(), 1, 0)), 0);
    EXPECT_EQ(storage.subscriberCount(parameter(constants::scattering(), 0, 1)), 1);
    // For ports {0, 1} the fixture stored 1 + 0 and 1 at the first point.
    EXPECT_EQ(trace.output()->data().value(0), Complex(1, 1)) << "the new pair's data is processed";
    EXPECT_EQ(std::as_const(trace).pipeline().state(), pipe::State::Running);
}

// A stage that works in place has overwritten its input and cannot simply run again. The restart
// has to go back to the nearest stage whose input is still intact.
TEST_F(TraceTest, RestartsFromTheLastStageWithItsOwnInput)
{
    ProbeTrace trace(constants::edTrace(), parameter(constants::corrEd(), 0, 0), nullptr);
    trace.initStorage(&storage);
    // collector, math, phase offset, delay, gating, time domain, format, smoothing, hold
    const int expected[] = {0, 0, 0, 0, 4, 5, 6, 7, 7};
    // Positions 0 to 3 lead back to the collector, since phase offset and delay change the data in
    // place. Position 8, the hold, leads back to the smoothing at 7, while gating, time domain,
    // format and smoothing each start at themselves.
    for (int position = 0; position < 9; ++position)
        EXPECT_EQ(trace.findLastImmutableInputStageUpTo(position), expected[position]) << position;

    // The two counters show where a restart began: the collector runs only if the chain started at
    // the source, the format stage in both cases.
    QSignalSpy collectorRan(trace.stage(constants::dataCollector()), &TraceStage::dataReady);
    QSignalSpy formatRan(trace.stage(constants::format()), &TraceStage::dataReady);
    trace.requestSetFormat(D::Phase);
    EXPECT_EQ(collectorRan.count(), 0) << "a format change starts at the format stage";
    EXPECT_EQ(formatRan.count(), 1);
    // Phase offset is at position 2, for which the table above gives 0, so the chain runs from the
    // collector and passes the format stage a second time.
    trace.requestRestartFromStage(trace.stage(constants::phaseOffset()));
    EXPECT_EQ(collectorRan.count(), 1) << "an in-place stage restarts from the source";

    EXPECT_EQ(formatRan.count(), 2);
    // A stage with the same identifier in another trace. The stage is recognized as an object, not
    // by its identifier.
    ProbeTrace other(constants::edTrace(), parameter(constants::corrEd(), 0, 0), nullptr);
    EXPECT_TRUE(trace.requestRestartFromStage(other.stage(constants::format())).isFinished());
    EXPECT_EQ(formatRan.count(), 2) << "a stage of another trace restarts nothing";
}

// Changes the axis to another length and unit while the trace is attached, and checks the order of
// announcement and data.
TEST_F(TraceTest, AbscissaChangesResizeAndAnnounce)
{
    ScatteringTrace trace(ScanPorts{0, 0}, nullptr);
    // Connected before the storage is attached, unlike the next two spies, because the check is
    // about the very first abscissa.
    QSignalSpy unitChanged(&trace, &ITrace::abscissaUnitTypeChanged);
    trace.initStorage(&storage);
    EXPECT_EQ(unitChanged.count(), 0) << "the first abscissa announces nothing";
    QSignalSpy about(&trace, &ITrace::abscissaAboutToBeChanged);
    QSignalSpy changed(&trace, &ITrace::abscissaChanged);

    // Three points instead of four and a power unit, so both the resizing and the change of unit
    // are exercised.
    auto power =
        std::make_shared<ValueAbscissa>(std::vector<double>{-10, -5, 0}, units::UnitType::DecibelMilliwatt);
    // The values are put in place before the axis changes, so that the storage already holds three
    // of them when the trace reads it for the new axis.
    storage.setValues(parameter(constants::scattering(), 0, 0), {{1, 0}, {2, 0}, {3, 0}});
    QFuture<void> done = storage.changeAbscissa(power);
    ASSERT_TRUE(test::waitFor([&] { return done.isFinished(); }));
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // Waited for separately: the storage's future may finish before the output carries the new
    // abscissa.
    ASSERT_TRUE(test::waitFor([&] { return trace.output()->abscissa() == power; }));
    EXPECT_EQ(unitChanged.count(), 1);
    EXPECT_EQ(trace.output()->data(), (QList<Complex>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(trace.dataStageOutput()->abscissa(), power);
}

// The settings object is shared by all steps, so each beginGroup needs its endGroup before
// absolute keys are read.
TEST_F(TraceTest, SaveRecallAndCopySettings)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("trace.ini"), QSettings::IniFormat);
    {
        // The inner scope destroys this trace, so what is recalled below can come only from the
        // settings.
        ScatteringTrace trace(ScanPorts{1, 0}, nullptr);
        trace.initStorage(&storage);
        trace.requestSetFormat(D::GroupDelay);
        settings.beginGroup("trace");
        trace.save(settings, QString());
        settings.endGroup();
    }
    // Ports are saved counted from zero, as they are held, not as the name "S21" shows them.
    EXPECT_EQ(settings.value("trace/trace_ports/test_port").toInt(), 1);
    EXPECT_EQ(settings.value("trace/trace_ports/active_port").toInt(), 0);
    // The format is saved as its number. Renumbering the formats would change the meaning of
    // settings already saved.
    EXPECT_EQ(settings.value("trace/stages/format/format_value").toInt(), 5);
    EXPECT_FALSE(settings.childGroups().contains("data_collector"));

    ScatteringTrace recalled(ScanPorts{0, 0}, nullptr);
    recalled.initStorage(&storage);
    settings.beginGroup("trace");
    recalled.recall(settings);
    settings.endGroup();
    // The recalled ports are requested like a user's change and arrive later, hence the wait
    // before the format is compared.
    ASSERT_TRUE(test::waitFor([&] { return recalled.ports() == ScanPorts{1, 0}; }));
    EXPECT_EQ(recalled.format(), D::GroupDelay);

    // A missing "stages" group leaves the defaults; the format is copied between traces.
    settings.beginGroup("empty");
    // This trace never gets a storage: recalling and copying the format work without one.
    ScatteringTrace fresh(ScanPorts{0, 0}, nullptr);
    fresh.recall(settings);
    settings.endGroup();
    EXPECT_EQ(fresh.format(), D::Undefined);
    fresh.copyTraceSettings(&recalled);
    EXPECT_EQ(fresh.format(), D::GroupDelay);

    // The fixture stores the same values for both types, so the quotient is 1 at the first point.
    ReflectionTermMathTrace ratio(
        parameter(constants::corrEd(), 0, 0), parameter(constants::corrEr(), 0, 0),
        [](const Complex& a, const Complex& b) { return a / b; }, constants::edErDivisionTrace(), nullptr);
    ratio.initStorage(&storage);
    EXPECT_EQ(ratio.output()->data().value(0), Complex(1, 0));
    // One request moves both operands. The second parameter is checked at the end, because a ratio
    // of terms from different ports would be meaningless.
    ratio.requestSetPorts({1, 1});
    ASSERT_TRUE(test::waitFor([&] { return ratio.ports() == ScanPorts{1, 1}; }));
    settings.beginGroup("ratio");
    ratio.save(settings, QString());
    settings.endGroup();
    EXPECT_EQ(settings.value("ratio/math_ports/port").toInt(), 1);
    EXPECT_EQ(ratio.secondMeasureParameter(), parameter(constants::corrEr(), 1, 1));
}

// Holds the impedances of two ports. The index is not checked, so only ports 0 and 1 may be asked
// for.
class FixedImpedances : public IImpedanceProvider
{
public:
    int portsCount() const override { return 2; }
    std::complex<double> impedance(int port) const override { return values[port]; }
    void change(int port, std::complex<double> value)
    {
        // Stored before the signal is sent, because a listener may read the impedance back within
        // the call.
        values[port] = value;
        emit impedanceChanged(port, port);
    }
    std::complex<double> values[2] = {{50, 0}, {50, 0}};
};

// The provider is declared before the trace and so outlives it. The trace measures port 0 only,
// which makes port 1 the unrelated one.
TEST_F(TraceTest, PortImpedancesFollowTheProvider)
{
    FixedImpedances provider;
    ProbeTrace trace(constants::edTrace(), parameter(constants::corrEd(), 0, 0), nullptr);
    trace.setImpedanceProvider(&provider);
    trace.initStorage(&storage);
    QSignalSpy collectorRan(trace.stage(constants::dataCollector()), &TraceStage::dataReady);
    provider.change(1, {75, 0});
    EXPECT_EQ(collectorRan.count(), 0) << "a port the trace does not use restarts nothing";
    provider.change(0, {75, 0});
    EXPECT_EQ(collectorRan.count(), 1);
    EXPECT_EQ(trace.impedances()->testImpedance(), Complex(75, 0));
    // The change is about 7.5e-13, some fifty times the spacing of doubles near 75. An exact
    // comparison would see it and restart the chain.
    provider.change(0, {75 * (1 + 1e-14), 0});
    EXPECT_EQ(collectorRan.count(), 1) << "within the relative tolerance nothing changes";
}

// The factory is used through static functions, so registrations outlast the test that makes them.
TEST(TraceFactory, RegistrationsAndWarnings)
{
    registerMeasurementFormats();
    registerTraceCreators();
    for (const TraceType* type :
         {&constants::scatteringTrace(), &constants::powerTrace(), &constants::edErDivisionTrace(),
          &constants::edTrace(), &constants::esTrace(), &constants::erTrace(), &constants::exTrace(),
          &constants::etTrace(), &constants::elTrace(), &constants::testReceiverTrace(),
          &constants::referenceReceiverTrace()})
        EXPECT_TRUE(TraceFactory::isMeasureTraceRegistered(*type)) << type->traceName().toStdString();

    int created = 0;
    // A second creator for a type that is already registered. The counter shows whether it ever
    // runs.
    TraceFactory::registerMeasureTrace(
        constants::scatteringTrace(),
        [&created](Measurement*, const ScanPorts&, auto) -> std::unique_ptr<ITrace> {
            ++created;
            return nullptr;
        });
    // The first creator stays; without a measurement that offers the ports it makes nothing.
    EXPECT_FALSE(TraceFactory::create(nullptr, {constants::scatteringTrace(), {1, 0}}, nullptr));
    EXPECT_EQ(created, 0) << "the first creator stays";

    // Static because a message handler is a plain function pointer and its lambda cannot capture.
    // Cleared in case the test is repeated in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    EXPECT_FALSE(TraceFactory::create(nullptr, {TraceType(), {0, 0}}, nullptr));
    EXPECT_FALSE(TraceFactory::create(nullptr, {constants::memoryTrace(), {0, 0}}, nullptr));
    // The previous handler is restored before the comparison, so later messages are handled as
    // usual even if it fails.
    qInstallMessageHandler(previous);
    // The whole list is compared: a default type has an empty name, and the memory trace is not
    // created by this factory. Other warnings would show up here.
    EXPECT_EQ(warnings,
              (QStringList{"Trace \"\" is not registered", "Trace \"MemoryTrace\" is not registered"}));
}

// Covers what makes two trace types equal, first after a round trip through settings and then with
// altered keys.
TEST(TraceTypes, IdentityNameAndSettings)
{
    EXPECT_EQ(TraceType("S"), constants::scatteringTrace());
    QTemporaryDir dir;
    QSettings settings(dir.filePath("t.ini"), QSettings::IniFormat);
    constants::edErDivisionTrace().save(settings);
    TraceType recalled;
    recalled.recall(settings);
    EXPECT_EQ(recalled, constants::edErDivisionTrace());
    // Only the case of the name differs from the scattering type; the identifier stays "S".
    settings.setValue("trace_type_info/trace_name", "s");
    settings.setValue("trace_type_info/id", "S");
    recalled.recall(settings);
    EXPECT_NE(recalled, constants::scatteringTrace()) << "identifier and name both count";
    EXPECT_EQ(stageSettingsGroup(constants::traceHold()), "trace_hold");
    // An unknown stage yields an empty group name and not a made-up one.
    EXPECT_EQ(stageSettingsGroup(dud::id("Core.TraceStage.Unknown")), "");
}

TEST(TraceTypes, ClassifiersAndModel)
{
    TraceTypesGetter getter;
    struct Row
    {
        // A reference suffices, because the constants return references to lasting objects and not
        // temporaries.
        const TraceType& type;
        bool receiver, reflection, transmission;
    };
    // The Ed/Er quotient counts as a reflection term although it is computed from two, and a
    // scattering trace belongs to none of the classes.
    const Row rows[] = {{constants::testReceiverTrace(), true, false, false},
                        {constants::referenceReceiverTrace(), true, false, false},
                        {constants::edErDivisionTrace(), false, true, false},
                        {constants::esTrace(), false, true, false},
                        {constants::elTrace(), false, false, true},
                        {constants::scatteringTrace(), false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.traceName().toStdString());
        EXPECT_EQ(getter.isReceiverTraceType(row.type), row.receiver);
        EXPECT_EQ(getter.isReflectionTermTraceType(row.type), row.reflection);
        EXPECT_EQ(getter.isTransmissionTermTraceType(row.type), row.transmission);
        EXPECT_EQ(getter.isTermTraceType(row.type), row.reflection || row.transmission);
    }

    TraceTypesModel model;
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy property(&model, &TraceTypesModel::applicableTraceTypesChanged);
    // Setting the list from C++ is announced by one model reset and not by the property's own
    // signal.
    model.setApplicableTraceTypes({constants::scatteringTrace(), constants::edErDivisionTrace()});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(property.count(), 0);
    EXPECT_EQ(model.data(model.index(1), TraceTypesModel::TraceTypeNameRole).toString(), "Ed/Er");
    EXPECT_EQ(model.data(model.index(0), TraceTypesModel::TraceTypeRole).value<TraceType>(),
              constants::scatteringTrace());
    // Texts are offered only under the model's own roles, so a view relying on the display role
    // gets nothing.
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
}

TEST(TraceFormatsModel, RowsTextsAndEdits)
{
    using F = trace::TraceFormat;
    // The given order is kept: Phase stays first although LogMag follows it.
    TraceFormatsModel model({F::Phase, F::LogMag});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.first(), F::Phase);
    EXPECT_FALSE(model.contains(F::Swr));
    const auto text = [&](int row) {
        return model.data(model.index(row), static_cast<int>(TraceFormatsModel::Role::Text)).toString();
    };
    EXPECT_EQ(text(0), "Phase");
    EXPECT_EQ(text(1), "Log Mag");
    // 256 is Qt::UserRole, the first number free for a model's own roles.
    EXPECT_EQ(model.roleNames().value(256), "value");
    EXPECT_EQ(traceFormatText(F::SmithRjX), "Smith(R+jX)");
    // A number without a format gives an empty text.
    EXPECT_EQ(traceFormatText(static_cast<F>(17)), "");

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Formats already present and repeats in the argument are skipped: LogMag is in the model and
    // the second Swr is a repeat, so two rows are inserted at 1, with a single signal.
    model.insertAt(1, {F::LogMag, F::Swr, F::GroupDelay, F::Swr});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.formats(), (QList<F>{F::Phase, F::Swr, F::GroupDelay, F::LogMag}));
    model.removeAt(0);
    EXPECT_EQ(model.first(), F::Swr);
}

} // namespace
} // namespace traceviews_test
