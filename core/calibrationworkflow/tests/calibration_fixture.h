// A channel on the simulated two-port analyzer with its trigger system, the connector library and
// the kit library with its predefined kit; the bench connects the kit's own standards, so a
// calibration made with that kit measures the bench's device under test.
#pragma once

#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <channel_support.h>
#include <pipeline_support.h>

namespace calibration_test {

using namespace dud;
using namespace dud::core;
using calibration::ClassType;
using dud::test::waitFinished;
using dud::test::waitFor;

// Starts the step's measurement and waits until it has ended and the step has handled its end,
// which the step tells by its second inProgressChanged (the first tells the start); at once when
// the step does not start. False when the measurement does not end.
inline bool measureStep(ICalibrationStep& step)
{
    QSignalSpy changes(&step, &ICalibrationStep::inProgressChanged);
    step.measure();
    if (changes.isEmpty())
        return !step.inProgress();
    return waitFor([&] { return changes.size() >= 2 && !step.inProgress(); }, 20000);
}

class CalibrationBench : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    // On the two-port analyzer unless a test asks for another model.
    explicit CalibrationBench(const QString& model = QStringLiteral("hb6382"))
        : connectorController(&connectors, home.path(), nullptr), kits(&connectors, home.path(), nullptr)
    {
        bench().setSpeedFactor(0.0);
        bench().setNoiseEnabled(false);
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == model) {
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        }
        vna->connectDevice();
        EXPECT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        pool.setVna(vna.get());
        trigger.initialize(&pool);
        channel =
            std::make_unique<Channel>(vna->measurePlanFactory(), vna->constraints(), nullptr, nullptr, &undo);
        EXPECT_TRUE(test::setLinearSweep(*channel->ratioMeasurement(), points, start, stop));
    }

    ~CalibrationBench() override
    {
        channel.reset();
        waitFinished(trigger.deinitalize());
    }

    devices::sim::SimBench& bench() { return manager.simBench(); }
    // The kit the benches calibrate with, found by its name: more predefined kits may sort or load
    // ahead of it.
    static constexpr const char* benchKitName = "J93G";
    const CalibrationKitDecorator* kitNamed(const QString& name) const
    {
        for (const CalibrationKitDecorator* candidate : *kits.kits()) {
            if (candidate->meta().name() == name)
                return candidate;
        }
        return nullptr;
    }
    const ICalibrationKit* kit() const { return kitNamed(QString::fromLatin1(benchKitName)); }

    const StandardView* standardOf(ClassCollection* collection, int row = 0) const
    {
        return collection->at(row);
    }
    const SOLTFamily& solt() const { return kit()->classes().solt(); }

    static double impedance() { return 50.0; }

    // Connects the kit's standard of that collection at the port (or ports, for a thru).
    void connectStandard(ClassType classType, const std::vector<int>& ports, int subclass = 0)
    {
        ClassCollection* collection = classType == ClassType::Open    ? solt().reflection2()
                                      : classType == ClassType::Short ? solt().reflection1()
                                      : classType == ClassType::Load  ? solt().reflection3()
                                                                      : solt().thru();
        connectKitStandard(collection->at(subclass)->standard(), ports);
    }

    // Connects a standard of any kit: a one-port at the first port, a two-port between the ports.
    void connectKitStandard(const IStandard* standard, const std::vector<int>& ports)
    {
        if (const auto* one = qobject_cast<const IOnePortStandard*>(standard)) {
            const vna::cstd::IOnePortDefinition* definition = one->definition();
            bench().connectReflection(
                ports.front(), [definition](double f) { return definition->reflection(f, impedance()); });
        } else if (const auto* two = qobject_cast<const ITwoPortStandard*>(standard)) {
            const vna::cstd::ITwoPortDefinition* definition = two->definition();
            // Standard port 1 faces the last port of the pair, as the controller's preset says.
            bench().connectThru(ports.back(), ports.front(), [definition](double f) {
                const vna::ScatteringPoint2d s = definition->scattering(f, impedance());
                return std::array<std::complex<double>, 4>{s.s11, s.s21, s.s12, s.s22};
            });
        }
    }

    // A thru-reflect-line kit in the library, all female 2.4 mm: a short as the reflect, a thru
    // with a short delay and two lines, each for its own band.
    ICalibrationKit* addTrlKit()
    {
        using Type = StandardViewEnums::StandardType;
        CalibrationKitDecorator* trlKit = kits.addKit("TRL Bench", "two-line TRL", "bench", false);
        IConnectorSpecification* specification = connectors.find("2.4 mm")->connector();
        const auto female = ConnectorEnums::Gender::Female;
        StandardView* reflect = trlKit->addStandard();
        reflect->setStandardType(Type::Short);
        reflect->setName("Reflect -F-");
        auto* shortStandard = qobject_cast<ShortStandard*>(reflect->standard());
        shortStandard->cloneConnector(specification);
        shortStandard->connector()->setGender(female);
        const auto twoPort = [&](Type type, const QString& name, double delay, double min, double max) {
            StandardView* view = trlKit->addStandard();
            view->setStandardType(type);
            view->setName(name);
            auto* standard = qobject_cast<ThruStandard*>(view->standard());
            standard->cloneConnector(specification);
            standard->connector1()->setGender(female);
            standard->connector2()->setGender(female);
            standard->tract()->setOffsetLoss(0.0);
            standard->tract()->setOffsetDelay(delay);
            standard->setMinimumFrequency(min);
            standard->setMaximumFrequency(max);
        };
        twoPort(Type::Thru, "Thru -F/F-", 10e-12, 0.0, 9e9);
        // Each line stays 7 to 160 degrees from the thru over its band.
        twoPort(Type::Line, "Line Low -F/F-", 210e-12, 1e5, 2.2e9);
        twoPort(Type::Line, "Line High -F/F-", 60e-12, 2.2e9, 9e9);
        return trlKit;
    }

    // A rectangular-waveguide kit in the library on the predefined WR137 connector (cutoff near
    // 4.30 GHz): a flush short, an offset short of 38 ps in the open's class and a matched load;
    // its thru is the unknown thru the calibrations offer.
    ICalibrationKit* addWaveguideKit()
    {
        using Type = StandardViewEnums::StandardType;
        CalibrationKitDecorator* waveguideKit = kits.addKit("WR137 Bench", "waveguide SSL", "bench", false);
        IConnectorSpecification* specification = connectors.find("WR137")->connector();
        const auto reflection = [&](Type type, const QString& name, double delay) {
            StandardView* view = waveguideKit->addStandard();
            view->setStandardType(type);
            view->setName(name);
            if (auto* shortStandard = qobject_cast<ShortStandard*>(view->standard())) {
                shortStandard->cloneConnector(specification);
                shortStandard->tract()->setOffsetDelay(delay);
            } else if (auto* load = qobject_cast<LoadMatchedStandard*>(view->standard())) {
                load->cloneConnector(specification);
            }
            return view;
        };
        reflection(Type::Short, "Short WR137", 0.0);
        StandardView* offsetShort = reflection(Type::Short, "Offset Short WR137", 38e-12);
        reflection(Type::Load, "Load WR137", 0.0);
        waveguideKit->classes()->solt()->mainCollection()->assignClass(offsetShort,
                                                                       SOLTCollection::Reflection2);
        return waveguideKit;
    }

    // The standard of that name in the kit.
    static const IStandard* kitStandard(const ICalibrationKit* kit, const QString& name)
    {
        StandardViewCollection* standards = const_cast<ICalibrationKit*>(kit)->standards();
        for (int row = 0; row < standards->size(); ++row) {
            const StandardView* view = standards->at(row, objkit::details::raw_tag).get();
            if (view->name() == name)
                return view->standard();
        }
        return nullptr;
    }

    // Measures every standard of the step that is not yet measured, each connected on the bench
    // (a step of several lines measures each line); false when a measurement did not end.
    bool measureEveryStandard(ICalibrationStep& step, const ICalibrationKit* kit)
    {
        CalibrationStepDisplayProperties display(&step);
        StandardMeasureStepModel* standards = step.steps();
        for (int row = 0; row < standards->size(); ++row) {
            IStandardMeasureStep* standard = standards->at(row);
            if (standard->isMeasured())
                continue;
            standards->setActive(row);
            if (const IStandard* inKit = kitStandard(kit, standard->name()))
                connectKitStandard(inKit, {display.firstPortIndex(), display.secondPortIndex()});
            if (!measureStep(step))
                return false;
        }
        return true;
    }

    // One ordinary sweep of the channel through the trigger system.
    bool sweepOnce()
    {
        return waitFinished(checked()->ratioMeasurement()->requestWaitConfigured()) &&
               waitFinished(
                   trigger.requestExclusiveTrigger(checked(), TriggerControl::ExclusiveRunMode::Immediate),
                   20000);
    }

    // The channel the checks read: the bench's own unless a test measures another one.
    Channel* checked() const { return checkedChannel ? checkedChannel : channel.get(); }

    // A one-port device under test: a mismatched resonance.
    static std::complex<double> reflectionDut(double f)
    {
        const std::complex<double> z(30.0, 40.0 * std::sin(f / 1e9));
        return (z - impedance()) / (z + impedance());
    }

    // The largest distance of the channel's S-parameters of the pairs from the bench's DUT. With
    // onePort the reflection DUT is connected at port 0 and only S11 is read.
    double worstDistanceFromDut(const std::vector<vna::ScanPorts>& pairs, bool onePort = false)
    {
        bench().connectDutEverywhere();
        if (onePort)
            bench().connectReflection(0, reflectionDut);
        std::vector<MeasureParameter> parameters;
        for (const auto& pair : pairs)
            parameters.emplace_back(constants::scattering(), pair);
        TraceController* traces = checked()->traceController();
        traces->removeAllTraces();
        std::vector<TraceConfiguration> configurations;
        for (const auto& pair : pairs)
            configurations.push_back({constants::scatteringTrace(), pair});
        traces->addTraces(configurations);
        if (!sweepOnce())
            return 1e9;
        const auto model = bench().signalModel(vna->constraints().portsCount());
        const auto frequencies = test::linearPoints(sweepPoints, sweepStart, sweepStop);
        double worst = 0.0;
        for (const auto& parameter : parameters) {
            const auto data = checked()->measurement()->data(parameter);
            if (data->size() != sweepPoints)
                return 1e9;
            for (int i = 0; i < sweepPoints; ++i) {
                const double f = frequencies[static_cast<std::size_t>(i)];
                const auto dut = model.connectedNetwork(f);
                const std::complex<double> expected =
                    onePort ? reflectionDut(f)
                            : dut(parameter.ports().testPort, parameter.ports().activePort);
                worst = std::max(worst, std::abs((*data)[i] - expected));
            }
        }
        return worst;
    }

    // Makes the checked channel sweep these points, which the checks then read.
    bool setCheckedSweep(int count, double first, double last)
    {
        sweepPoints = count;
        sweepStart = first;
        sweepStop = last;
        return test::setLinearSweep(*checked()->ratioMeasurement(), count, first, last);
    }

    static constexpr int points = 21;
    static constexpr double start = 100e6;
    static constexpr double stop = 6e9;
    int sweepPoints = points;
    double sweepStart = start;
    double sweepStop = stop;

    QTemporaryDir home;
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    devices::DevicePool pool;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    ConnectorCollection connectors;
    ConnectorController connectorController;
    CalibrationKitLibrary kits;
    std::unique_ptr<Channel> channel;
    Channel* checkedChannel = nullptr;
};

// The program's objects around the bench: the device selector selects the bench's analyzer, sets
// up the controller's channels and starts the trigger system on its own device pool, as the
// application does. The checks read the controller's active channel with the bench's sweep; it is
// held unless the test lets it sweep continuously, as the program's channels do.
class SelectedAnalyzerBench : public CalibrationBench
{
protected:
    explicit SelectedAnalyzerBench(bool held = true, const QString& model = QStringLiteral("hb6382"))
        : CalibrationBench(model)
    {
        controller.setPowerSensorsCollection(&sensors);
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == model)
                selector.requestSelectVna(info);
        }
        // The selection runs through the trigger system and the channels; hot plug then connects.
        EXPECT_TRUE(waitFinished(selector.selectionFuture()) && !selector.selectionFuture().isCanceled());
        EXPECT_TRUE(waitFor([&] {
            return selector.selectedVna() &&
                   selector.selectedVna()->connectionState() == devices::VnaBase::Connected;
        }));
        checkedChannel = controller.activeChannel();
        EXPECT_NE(checkedChannel, nullptr);
        if (!checkedChannel)
            return;
        if (held) {
            EXPECT_TRUE(waitFinished(controller.applyTriggerModeToAllChannels(Triggerable::Mode::Hold)));
        }
        EXPECT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), points, start, stop));
    }

    ~SelectedAnalyzerBench() override
    {
        // The trigger system sweeps through the selector's pool: it stops before the selector goes.
        waitFinished(trigger.deinitalize());
    }

    SystemImpedanceController impedance;
    ChannelCollection collection;
    PowerSensorsCollection sensors{nullptr};
    ChannelController controller{&trigger, &collection, &impedance, &undo};
    DeviceSelector selector{&controller, &trigger, &manager, &impedance};
};

} // namespace calibration_test
