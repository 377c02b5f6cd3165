// Calibration processes and their steps on the simulated analyzer: the steps a process offers
// with the library kit, and whole guided calibrations measured in the process's step order.
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>

#include "calibration_fixture.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

namespace calibration_test {
namespace {

class ProcessCalibration : public CalibrationBench
{
protected:
    explicit ProcessCalibration(const QString& model = QStringLiteral("hb6382")) : CalibrationBench(model) {}

    PortPreset preset(const std::vector<int>& ports) const
    {
        PortPreset result;
        result.kit = kit();
        for (int port : ports)
            result.ports.push_back({port, true, ConnectorEnums::Gender::Female, "2.4 mm", 50.0});
        return result;
    }

    void setUp(CalibrationProcessBase& process, const std::vector<int>& ports)
    {
        process.setup(preset(ports), std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()),
                      supportedParameterTable(*channel->measurement()));
    }

    // Connects on the bench what the step asks for.
    void connectFor(const ICalibrationStep& step)
    {
        CalibrationStepDisplayProperties display(const_cast<ICalibrationStep*>(&step));
        if (step.classType() == ClassType::Thru)
            connectStandard(ClassType::Thru, {display.firstPortIndex(), display.secondPortIndex()});
        else
            connectStandard(step.classType(), {display.firstPortIndex()});
    }

    // Measures the current step until the process is ready; the steps' names in the order met.
    QStringList measureAll(CalibrationProcessBase& process)
    {
        QStringList order;
        for (int guard = 0; guard < 32 && !process.isReady(); ++guard) {
            ICalibrationStep* step = process.currentStep();
            if (!step)
                break;
            CalibrationStepDisplayProperties display(step);
            order << display.className() + " " + display.connectionName();
            connectFor(*step);
            if (!measureStep(*step) || !waitFor([&] { return !measurer.inProgress(); }, 20000))
                break;
        }
        return order;
    }

    CalibrationMeasurer measurer{&trigger, channel.get()};
};

TEST_F(ProcessCalibration, FreshProcessHasNothing)
{
    FullOnePortCalibrationProcess process;
    EXPECT_FALSE(process.isValid());
    EXPECT_FALSE(process.isReady());
    EXPECT_FALSE(process.inProgress());
    EXPECT_TRUE(process.isPreferredShown());
    EXPECT_TRUE(process.isAutoSelectNextStepEnabled());
    EXPECT_EQ(process.currentStep(), nullptr);
    EXPECT_EQ(process.currentStepIndex(), -1);
    EXPECT_EQ(process.errorText(), "");
    // Without a kit the steps have no standards and nothing starts.
    PortPreset noKit = preset({0});
    noKit.kit = nullptr;
    process.setup(noKit, std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()),
                  supportedParameterTable(*channel->measurement()));
    EXPECT_FALSE(process.isValid());
    process.start(&measurer);
    EXPECT_FALSE(process.inProgress());
}

TEST_F(ProcessCalibration, StepsAndDisplayFollowThePreset)
{
    EnhancedResponseCalibrationProcess enhanced;
    setUp(enhanced, {0, 1});
    EXPECT_TRUE(enhanced.isValid());
    EXPECT_EQ(enhanced.availableSourcePorts(), (QList<int>{0, 1}));
    QStringList names;
    for (int row = 0; row < enhanced.steps()->size(); ++row)
        names << enhanced.steps()->get(row, Qt::DisplayRole).toString() + ":" +
                     CalibrationStepDisplayProperties(enhanced.steps()->at(row)).className();
    EXPECT_EQ(names, (QStringList{"1:Short", "1:Open", "1:Load", "1->2:Thru"}));
    enhanced.setSourcePortIndex(1);
    EXPECT_EQ(enhanced.steps()->get(3, Qt::DisplayRole).toString(), "2->1");
    enhanced.setSourcePortIndex(5); // ignored
    EXPECT_EQ(enhanced.sourcePortIndex(), 1);

    // The most reduced workable full calibration: reflections on the common port, one thru.
    FullMultiPortCalibrationProcess full;
    setUp(full, {0, 1});
    EXPECT_TRUE(full.reduceReflections());
    EXPECT_TRUE(full.reduceTransmissions());
    EXPECT_EQ(full.commonPortIndex(), 0);
    ASSERT_EQ(full.steps()->size(), 4);
    EXPECT_EQ(full.steps()->get(3, Qt::DisplayRole).toString(), "1-2");
    full.setReduceReflections(false);
    EXPECT_EQ(full.steps()->size(), 7);
    EXPECT_EQ(full.allPortIndices(), (QList<int>{0, 1}));

    // Male ports do not fit the kit's female standards: the error reaches the process's text.
    PortPreset male = preset({0});
    male.ports[0].gender = ConnectorEnums::Gender::Male;
    FullOnePortCalibrationProcess mismatched;
    mismatched.setup(male, std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()),
                     supportedParameterTable(*channel->measurement()));
    EXPECT_FALSE(mismatched.isValid());
    EXPECT_TRUE(mismatched.errorText().startsWith("Invalid configuration.\u00a0Please make sure"));
}

TEST_F(ProcessCalibration, StandardSelectionByRange)
{
    // Preferred standards: one covering the range alone, else a chain, else none.
    FullOnePortCalibrationProcess process;
    setUp(process, {0});
    ICalibrationStep* step = process.steps()->at(0);
    ASSERT_EQ(step->steps()->size(), 1);
    EXPECT_EQ(step->steps()->activeStep()->name(), "Short -F-");
    EXPECT_TRUE(CalibrationStepBase::isRangeFullyCovered({}, {5.0, 5.0}));
}

// The steps a process owns, and the standards each step owns, reach QML through the steps models;
// QML keeps none of them alive and collects none of them: each stays the process's, also when a
// script held it and the collector ran.
TEST_F(ProcessCalibration, StepsAndStandardsOutliveTheQmlCollector)
{
    FullOnePortCalibrationProcess process;
    setUp(process, {0});
    ASSERT_GT(process.steps()->size(), 0);
    QList<QPointer<QObject>> handed;
    for (int row = 0; row < process.steps()->size(); ++row) {
        ICalibrationStep* step =
            process.steps()->get(row, int(CalibrationStepsModel::Role::Value)).value<ICalibrationStep*>();
        ASSERT_EQ(step, process.steps()->at(row));
        handed.append(step);
        for (int standard = 0; standard < step->steps()->size(); ++standard)
            handed.append(step->steps()->at(standard));
    }
    ASSERT_GT(handed.size(), process.steps()->size());

    QJSEngine engine;
    {
        QJSValue held = engine.newArray(handed.size());
        for (int i = 0; i < handed.size(); ++i)
            held.setProperty(i, engine.newQObject(handed.at(i)));
        engine.globalObject().setProperty("held", held);
    }
    engine.evaluate("held = null");
    bool cppOwned = true;
    for (const QPointer<QObject>& object : handed) {
        if (QJSEngine::objectOwnership(object) != QJSEngine::CppOwnership) {
            ADD_FAILURE() << object->metaObject()->className() << " was handed to QML's collector";
            cppOwned = false;
            // Taken back, so that the process alone deletes it when the test ends.
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        }
    }
    ASSERT_TRUE(cppOwned);
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QObject>& object : handed)
        EXPECT_FALSE(object.isNull());
    EXPECT_GT(process.steps()->size(), 0);
}

struct ProcessCase
{
    const char* name;
    CalibrationType type;
    std::vector<int> ports;
    QStringList order;
    std::vector<vna::ScanPorts> corrected;
    bool onePortDut = false;
    bool matchedPorts = false;
};

// Each process is measured in its own order of steps, finished, and its corrector applied: the
// channel shows the bench's device under test, and the process is set up again, not in progress.
TEST_F(ProcessCalibration, GuidedCalibrationsGiveTheDeviceUnderTest)
{
    const std::vector<ProcessCase> cases = {
        {"full one-port", CalibrationType::FullOnePort, {0}, {"Short 1", "Open 1", "Load 1"}, {{0, 0}}, true},
        {"enhanced response",
         CalibrationType::OnePathNPort,
         {0, 1},
         {"Short 1", "Open 1", "Load 1", "Thru 1->2"},
         {{0, 0}, {1, 0}},
         false,
         true},
        {"full two-port",
         CalibrationType::FullNPort,
         {0, 1},
         {"Short 1", "Open 1", "Load 1", "Thru 1-2"},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.name);
        bench().setMatchedPorts(c.matchedPorts);
        channel->ratioMeasurement()->correctionManager()->clearCorrectors();
        auto process = makeCalibrationProcess(c.type);
        setUp(*process, c.ports);
        ASSERT_TRUE(process->isValid()) << process->errorText().toStdString();
        process->start(&measurer);
        ASSERT_TRUE(process->inProgress());
        EXPECT_EQ(measureAll(*process), c.order);
        ASSERT_TRUE(process->isReady());
        auto corrector = process->finish();
        ASSERT_TRUE(corrector) << process->errorText().toStdString();
        EXPECT_FALSE(process->inProgress());
        EXPECT_FALSE(process->isReady());
        EXPECT_TRUE(std::as_const(*process).dataPool().isEmpty());
        channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(corrector), true);
        EXPECT_LT(worstDistanceFromDut(c.corrected, c.onePortDut), 1e-6);
    }
}

// An unknown thru knows what its lines are from the ports' connectors: coaxial between coaxial
// ports, the guide with its cutoff between waveguide flanges, both between a coaxial port and a
// flange, not known for a connector that is neither or that no kit or library holds. A transmission
// step's unknown thru stores that medium with its readings.
TEST_F(ProcessCalibration, UnknownThruTakesItsMediumFromThePortsConnectors)
{
    const ICalibrationKit* waveguideKit = addWaveguideKit();
    const double cutoff = connectors.find("WR137")->connector()->minFreq();
    ASSERT_GT(cutoff, 4e9);
    const CalibrationPort coaxial{0, true, ConnectorEnums::Gender::Female, "2.4 mm", 50.0};
    const CalibrationPort flange{1, true, ConnectorEnums::Gender::None, "WR137", 1.0};
    const CalibrationPort nowhere{1, true, ConnectorEnums::Gender::None, "no such connector", 50.0};
    using calibration::ThruMedium;
    EXPECT_EQ(thruMediumBetween(coaxial, coaxial, *kit()), ThruMedium::coaxial());
    EXPECT_EQ(thruMediumBetween(flange, flange, *waveguideKit), ThruMedium::waveguide(cutoff));
    EXPECT_EQ(thruMediumBetween(coaxial, flange, *waveguideKit),
              ThruMedium::between(ThruMedium::coaxial(), ThruMedium::waveguide(cutoff)));
    EXPECT_FALSE(thruMediumBetween(coaxial, nowhere, *kit()).isKnown());

    // The step's unknown thru, measured on the bench, leaves the medium in the pool.
    const PortPreset ports = preset({0, 1});
    calibration::CalibrationDataPool pool;
    pool.setFrequencies(std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()));
    pool.setImpedanceProvider(std::make_unique<PortPresetImpedanceProvider>(&ports));
    CalibrationPort second = coaxial;
    second.index = 1;
    TransmissionCalibrationStep step(coaxial, second, ClassType::Thru,
                                     calibrationstep::TransmissionStandardType::UnknownThru, &pool,
                                     supportedParameterTable(*channel->measurement()));
    step.setKit(const_cast<ICalibrationKit*>(kit()));
    step.setMeasurer(&measurer);
    ASSERT_EQ(step.steps()->size(), 1);
    ASSERT_EQ(step.steps()->activeStep()->name(), "Unknown-Thru");
    connectStandard(ClassType::Thru, {0, 1});
    ASSERT_TRUE(measureStep(step));
    ASSERT_TRUE(waitFor([&] { return step.isMeasured() && !measurer.inProgress(); }, 20000));
    EXPECT_EQ(pool.unknownThruMedium(1, 0), ThruMedium::coaxial());
}

// Thru-reflect-line in the process's order: thru, the reflect on each port, then the line step,
// whose two lines (one per band) are each connected and measured. The corrector gives the device
// under test; without the high band's line the step offers nothing and the process says why.
TEST_F(ProcessCalibration, TrlProcessMeasuresALinePerBand)
{
    const ICalibrationKit* trlKit = addTrlKit();
    TrlCalibrationProcess process;
    PortPreset trlPreset = preset({0, 1});
    trlPreset.kit = trlKit;
    process.setup(trlPreset, std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()),
                  supportedParameterTable(*channel->measurement()));
    ASSERT_TRUE(process.isValid()) << process.errorText().toStdString();
    QStringList names;
    for (int row = 0; row < process.steps()->size(); ++row)
        names << CalibrationStepDisplayProperties(process.steps()->at(row)).className() + " " +
                     process.steps()->get(row, Qt::DisplayRole).toString();
    EXPECT_EQ(names, (QStringList{"Thru 1-2", "Reflect 1", "Reflect 2", "Line 1-2"}));
    ICalibrationStep* lineStep = process.steps()->at(3);
    ASSERT_EQ(lineStep->steps()->size(), 2);
    EXPECT_EQ(lineStep->steps()->at(0)->name(), "Line Low -F/F-");
    EXPECT_EQ(lineStep->steps()->at(1)->name(), "Line High -F/F-");

    process.start(&measurer);
    ASSERT_TRUE(process.inProgress());
    for (int guard = 0; guard < 8 && !process.isReady(); ++guard) {
        ICalibrationStep* step = process.currentStep();
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(measureEveryStandard(*step, trlKit));
    }
    ASSERT_TRUE(process.isReady());
    auto corrector = process.finish();
    ASSERT_TRUE(corrector) << process.errorText().toStdString();
    channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(corrector), true);
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);

    // A kit whose lines stop at 2.2 GHz leaves the upper band without a line.
    const_cast<ThruStandard*>(qobject_cast<const ThruStandard*>(kitStandard(trlKit, "Line High -F/F-")))
        ->setMaximumFrequency(3e9);
    TrlCalibrationProcess shortOfLines;
    shortOfLines.setup(trlPreset, std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()),
                       supportedParameterTable(*channel->measurement()));
    EXPECT_FALSE(shortOfLines.isValid());
    EXPECT_EQ(shortOfLines.errorText(), "No line standard for some frequency points");
}

class FourPortProcessCalibration : public ProcessCalibration
{
protected:
    FourPortProcessCalibration() : ProcessCalibration(QStringLiteral("hb3725")) {}
};

// The four-port analyzer: thru and lines from the first port to each other port, the reflect on
// every port; all sixteen S-parameters are the device under test.
TEST_F(FourPortProcessCalibration, TrlAroundTheFirstPort)
{
    const ICalibrationKit* trlKit = addTrlKit();
    TrlCalibrationProcess process;
    PortPreset trlPreset = preset({0, 1, 2, 3});
    trlPreset.kit = trlKit;
    process.setup(trlPreset, std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()),
                  supportedParameterTable(*channel->measurement()));
    ASSERT_TRUE(process.isValid()) << process.errorText().toStdString();
    QStringList names;
    for (int row = 0; row < process.steps()->size(); ++row)
        names << CalibrationStepDisplayProperties(process.steps()->at(row)).className() + " " +
                     process.steps()->get(row, Qt::DisplayRole).toString();
    EXPECT_EQ(names, (QStringList{"Thru 1-2", "Thru 1-3", "Thru 1-4", "Reflect 1", "Reflect 2", "Reflect 3",
                                  "Reflect 4", "Line 1-2", "Line 1-3", "Line 1-4"}));
    process.start(&measurer);
    for (int guard = 0; guard < 16 && !process.isReady(); ++guard) {
        ICalibrationStep* step = process.currentStep();
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(measureEveryStandard(*step, trlKit));
    }
    ASSERT_TRUE(process.isReady());
    auto corrector = process.finish();
    ASSERT_TRUE(corrector) << process.errorText().toStdString();
    channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(corrector), true);
    std::vector<vna::ScanPorts> all;
    for (int test = 0; test < 4; ++test)
        for (int active = 0; active < 4; ++active)
            all.push_back({test, active});
    EXPECT_LT(worstDistanceFromDut(all), 1e-6);
}

} // namespace
} // namespace calibration_test

namespace calibration_test {
namespace {

// A sliding load measured at slide positions on the bench: from the fifth distinct position on,
// the load is stored as the port's Load standard.
TEST_F(ProcessCalibration, SlidingLoadStoresTheLoadFromFivePositions)
{
    LoadSlidingStandard standard(connectors.find("2.4 mm")->connector()->clone());
    calibration::CalibrationDataPool pool;
    PortPreset presetOfPort = preset({0});
    pool.setFrequencies(std::shared_ptr<vna::IFrequencyPoints>(measurer.frequencies()));
    pool.setImpedanceProvider(std::make_unique<PortPresetImpedanceProvider>(&presetOfPort));
    SlidingLoadStandardMeasure sliding(standard, "Sliding", presetOfPort.ports[0], &pool);
    EXPECT_EQ(sliding.minRequiredMeasurements(), 5);
    EXPECT_EQ(sliding.positions().size(), 10);

    const auto measureAt = [&](int position) {
        sliding.setCurrentPosition(position);
        bench().connectReflection(0, [position](double f) {
            return std::complex<double>(0.05, 0.02) + 0.3 * std::polar(1.0, -(0.6 * position + f / 1e9));
        });
        const QFuture<void> run = sliding.measure(&measurer);
        return waitFinished(run, 20000) && !run.isCanceled();
    };
    // The same position again and again never reaches the minimum.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(measureAt(0));
    EXPECT_FALSE(sliding.isMeasured());
    for (int position = 1; position < 4; ++position)
        ASSERT_TRUE(measureAt(position));
    EXPECT_FALSE(sliding.isMeasured());
    EXPECT_TRUE(sliding.positions()[3]);
    ASSERT_TRUE(measureAt(4));
    EXPECT_TRUE(sliding.isMeasured());
    EXPECT_TRUE(pool.filled(0, ClassType::Load));

    sliding.setCurrentPosition(10); // ignored
    EXPECT_EQ(sliding.currentPosition(), 4);
    pool.clear();
    QSignalSpy positions(&sliding, &SlidingLoadStandardMeasure::positionsChanged);
    sliding.updateIsMeasuredStatus();
    EXPECT_EQ(positions.count(), 1);
    EXPECT_FALSE(sliding.positions()[0]);
}

} // namespace
} // namespace calibration_test
