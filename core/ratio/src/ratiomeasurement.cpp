/*
 * Runs the ratio sweep of one channel. Scanner data pass through power calculation, averaging,
 * S-parameters, correction, port extension, de-embedding, embedding and Z conversion, while the
 * raw receiver values branch off after averaging. Configuration tasks run with this pipeline
 * stopped; a second queue sets up each run. Changes that alter which ports must be swept set
 * m_portsTableChanged, and the next run then works out the port pairs anew. Calibration entries of
 * three kinds are merged into one model, and save and recall carry the whole state.
 */
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/collections/statictables.h>

#include <dud/core/calibration/calibrationsetmodel.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/calibration/impedanceprovider.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/ratio/zconversionmanager.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/externaldevices/powersensorselector.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stimulus/frequencypoints.h>

#include <dud/core/stages/embeddeembedstage.h>
#include <dud/core/stages/portextensionstage.h>
#include <dud/core/stages/powercalculationstage.h>
#include <dud/core/stages/receiveraveragingstage.h>
#include <dud/core/stages/sparametercorrectionstage.h>
#include <dud/core/stages/sparametersstage.h>
#include <dud/core/stages/stagefusion.h>
#include <dud/core/stages/userreceivercorrectionstage.h>
#include <dud/core/stages/vnadatasrcstage.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/utils/sizedlist.h>
#include <dud/utils/savefile.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/devices/vnabase.h>
#include <dud/runners/awaitablemixin.h>
#include <dud/runners/futuretask.h>
#include <dud/runners/lambdatask.h>
#include <dud/units/unittype.h>
#include <dud/utils/futures.h>
#include <dud/utils/namedfile.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace dud::core {

namespace {
const QString configurationQueue = QStringLiteral("configuration");
const QString runSetupQueue = QStringLiteral("runSetup");

// The position in the table is the enumeration value, so the table's order must match
// vna::ErrorTerms::TermType. A type that is not in the table is no calibration term and gives
// nullopt.
std::optional<vna::ErrorTerms::TermType> termTypeOf(const dud::id& type)
{
    const auto& types = tables::calibrationTermTypes();
    const auto it = std::find(types.begin(), types.end(), type);
    if (it == types.end())
        return std::nullopt;
    return static_cast<vna::ErrorTerms::TermType>(it - types.begin());
}

// Passes events from one stage to the next. The unique flag keeps an event from arriving twice if
// the same pair is linked again; the automatic type queues the call when the stages live in
// different threads.
template <class A, class B> void uniqueLink(A* from, B* to)
{
    QObject::connect(from, &pipe::Element::eventHandled, to, &pipe::Element::handleEvent,
                     static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection));
}
} // namespace

// Without a plan factory m_plan stays empty; handStimulusToPlan, currentFrequencyPoints and
// updateSdkPowerCorrections check for that. The steps below depend on each other: the stages, then
// the queues, then the stimulus, then the corrections that need its frequencies, then the
// managers.
RatioMeasurement::RatioMeasurement(devices::IMeasurePlanFactory* planFactory,
                                   const devices::DeviceConstraints& constraints, QThread* channelThread,
                                   objkit::UndoManager* undoManager, QObject* parent,
                                   const IImpedanceController* impedances)
    : Measurement(constraints, undoManager, parent), m_plan(planFactory ? planFactory->create() : nullptr),
      m_channelThread(channelThread), m_source(std::make_shared<VnaDataSrcStage>(m_plan.get())),
      m_supported(m_plan ? m_plan->receiverTable() : devices::ReceiverTable{}, constraints.portsCount())
{
    const int ports = portsCount();
    m_power = std::make_shared<PowerCalculationStage>(nullptr);
    m_averaging = std::make_shared<ReceiverAveragingStage>(nullptr);
    m_userReceiver = std::make_shared<UserReceiverCorrectionStage>(m_averaging.get(), nullptr);

    // The side branch first, so that raw data is published before the S-parameters of a chunk.
    uniqueLink(m_averaging.get(), m_userReceiver.get());
    connect(m_averaging.get(), &ReceiverAveragingStage::dataReady, m_userReceiver.get(),
            &ChannelMathProcessingStage::chain,
            static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection));
    connect(m_averaging.get(), &ReceiverAveragingStage::totalAveragesChanged, this,
            &RatioMeasurement::totalAveragesChanged);
    connect(m_averaging.get(), &ReceiverAveragingStage::averagedChanged, this,
            &RatioMeasurement::averagedChanged);
    connect(m_averaging.get(), &ReceiverAveragingStage::enabledChanged, this,
            &RatioMeasurement::averagingEnabledChanged);
    connect(m_averaging.get(), &ReceiverAveragingStage::averagingTriggerEnabledChanged, this,
            &RatioMeasurement::averagingTriggerEnabledChanged);

    m_sparameters = std::make_shared<SParametersStage>(nullptr);
    m_correction = std::make_shared<SParameterCorrectionStage>(ports, nullptr);
    m_portExtension = std::make_shared<PortExtensionStage>(ports);
    m_deembedding = std::make_shared<DeEmbeddingStage>(ports, m_supported.measuredTestPorts());
    m_embedding = std::make_shared<EmbeddingStage>(ports, m_supported.measuredTestPorts());
    m_zconversion = std::make_shared<ZConversionStage>(ports, m_supported.measuredTestPorts());
    // The three run back to back: with every port pair measured, one step per point does their work.
    const auto fusion = std::make_shared<StageFusion>(
        ports, m_supported.measuredTestPorts(),
        std::vector<FusableStage*>{m_deembedding.get(), m_embedding.get(), m_zconversion.get()});
    m_deembedding->setFusion(fusion);
    m_embedding->setFusion(fusion);
    m_zconversion->setFusion(fusion);

    const auto unique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);
    // Neighbouring stages have two links: eventHandled carries control events such as a new
    // abscissa, and dataReady carries the measured chunks.
    uniqueLink(m_source.get(), m_power.get());
    connect(m_source.get(), &VnaDataSrcStage::dataReady, m_power.get(), &PowerCalculationStage::processChunk,
            unique);
    uniqueLink(m_power.get(), m_averaging.get());
    connect(m_power.get(), &PowerCalculationStage::dataReady, m_averaging.get(),
            &ReceiverAveragingStage::processChunk, unique);
    uniqueLink(m_averaging.get(), m_sparameters.get());
    connect(m_averaging.get(), &ReceiverAveragingStage::dataReady, m_sparameters.get(),
            &ChannelMathProcessingStage::chain, unique);
    // This one list fixes the order of processing: the links, the pipeline entries and the
    // contexts below are all derived from it.
    const std::vector<ChannelMathProcessingStage*> math{m_sparameters.get(),   m_correction.get(),
                                                        m_portExtension.get(), m_deembedding.get(),
                                                        m_embedding.get(),     m_zconversion.get()};
    // Six stages make five links. Writing the bound as i + 1 avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < math.size(); ++i) {
        uniqueLink(math[i], math[i + 1]);
        connect(math[i], &ChannelMathProcessingStage::dataReady, math[i + 1],
                &ChannelMathProcessingStage::chain, unique);
    }
    m_pipeline.add(m_source);
    m_pipeline.add(m_power);
    m_pipeline.add(m_averaging);
    for (auto* stage : math) {
        // Finds the shared pointer that already owns the stage. Building a new one from the raw
        // pointer would create a second owner and delete the stage twice.
        const std::shared_ptr<pipe::Element> element =
            stage == m_sparameters.get()     ? std::shared_ptr<pipe::Element>(m_sparameters)
            : stage == m_correction.get()    ? std::shared_ptr<pipe::Element>(m_correction)
            : stage == m_portExtension.get() ? std::shared_ptr<pipe::Element>(m_portExtension)
            : stage == m_deembedding.get()   ? std::shared_ptr<pipe::Element>(m_deembedding)
            : stage == m_embedding.get()     ? std::shared_ptr<pipe::Element>(m_embedding)
                                             : std::shared_ptr<pipe::Element>(m_zconversion);
        m_pipeline.add(element);
    }
    m_pipeline.add(m_userReceiver);

    // Goes from front to back, because a stage's context is generated from its predecessor's and
    // so must not be asked for before that one is set.
    m_sparameters->setContext(m_averaging->generateContext());
    for (std::size_t i = 1; i < math.size(); ++i)
        math[i]->setContext(math[i - 1]->generateContext());

    // The data leave at two places: raw receiver values and power here, and S-parameters at the
    // end of the conversion stage.
    connect(m_userReceiver.get(), &ChannelMathProcessingStage::dataReady, this,
            &RatioMeasurement::processResponse);
    connect(m_zconversion.get(), &ChannelMathProcessingStage::dataReady, this,
            &RatioMeasurement::processSParameters);
    connect(m_correction.get(), &SParameterCorrectionStage::systemCorrectionEnabledChanged, this,
            &RatioMeasurement::systemCorrectionEnabledChanged);
    connect(m_correction.get(), &SParameterCorrectionStage::userCorrectionEnabledChanged, this,
            &RatioMeasurement::userCorrectionEnabledChanged);
    connect(m_correction.get(), &SParameterCorrectionStage::userCorrectorsChanged, this,
            &RatioMeasurement::processCalibrationTerms);
    // Listening at the last element means a scan status is acted on after it has passed through
    // the stages.
    connect(m_pipeline.last().get(), &pipe::Element::eventHandled, this,
            &RatioMeasurement::onLastEventHandled);
    connect(this, &Measurement::finished, this, [this] { notifyRunningChanged(running()); });
    connect(this, &Measurement::interrupted, this, [this] { notifyRunningChanged(running()); });

    m_configuration = m_scheduler.addQueue(configurationQueue, 3);
    // Configuration work runs with the pipeline stopped.
    m_configuration->setStartAsyncCallback([this]() -> std::unique_ptr<runners::Task> {
        return std::make_unique<runners::FutureTask>(
            [this] { return m_pipeline.requestSetState(pipe::State::Stopped); });
    });
    m_scheduler.addQueue(runSetupQueue, 2);

    // The stimulus: its keeper hands every stimulus to the plan and every abscissa to the stages.
    m_stimulusKeeper = std::make_unique<StimulusKeeper>(constraints, m_configuration, undoManager);
    connect(m_stimulusKeeper.get(), &StimulusKeeper::configurationChanged, this,
            &RatioMeasurement::onStimulusConfigurationChanged);
    connect(m_stimulusKeeper.get(), &StimulusKeeper::currentStimulusChanged, this,
            &RatioMeasurement::onCurrentStimulusChanged);
    // The keeper announces changes but not the state it starts with, so the first stimulus is put
    // through the same steps by hand.
    updateStimulusPowerPorts(m_stimulusKeeper->currentStimulus(), m_supported);
    handStimulusToPlan();
    updateAbscissaOfData(m_stimulusKeeper->abscissa());

    m_receiverCorrections = std::make_unique<ReceiverCorrectionManager>(ports);
    // The lambda shares ownership of the stage, so the stage exists as long as this link does.
    connect(m_receiverCorrections.get(), &ReceiverCorrectionManager::activeSnapshotChanged, this,
            [stage = m_userReceiver](const ReceiverCorrectionSnapshot& snapshot) {
                stage->requestSetSnapshot(snapshot);
            });
    adaptReceiverCorrections();
    m_powerCorrections =
        std::make_unique<PowerCorrectionManager>(ports, m_stimulusKeeper.get(), m_plan.get());
    // May be called before the calibration set model exists; rebuildCalibrationSetModel then
    // returns at once.
    m_powerCorrections->setRebuildAggregatorCallback([this] { rebuildCalibrationSetModel(); });
    connect(m_powerCorrections.get(), &PowerCorrectionManager::powerCorrectorsChanged, this, [this] {
        // Stops a running sweep, since its remaining points would be taken with other source power
        // than the first ones.
        markPortsTableChanged();
        updateSdkPowerCorrections();
    });
    connect(m_powerCorrections.get(), &PowerCorrectionManager::newPowerCorrectorAdded, this, [this] {
        // A new power calibration takes effect without a further step by the user. The flag tested
        // is the user's own switch, not the state of the stage.
        if (!m_userPowerCorrection.load())
            requestEnableUserCorrection(true);
    });
    // User correction switches the user receiver correctors with it.
    m_receiverCorrections->setGloballyEnabled(isUserCorrectionEnabled());
    connect(this, &RatioMeasurement::userCorrectionEnabledChanged, this,
            [this] { m_receiverCorrections->setGloballyEnabled(isUserCorrectionEnabled()); });

    // The listed signals share one type, so a single loop can link them.
    for (auto signal :
         {&RatioMeasurement::averagingEnabledChanged, &RatioMeasurement::totalAveragesChanged,
          &RatioMeasurement::systemCorrectionEnabledChanged, &RatioMeasurement::userCorrectionEnabledChanged})
        connect(this, signal, this, &RatioMeasurement::announceDataConfigurationChange);
    // Fixture and port-extension settings change what the published data mean.
    connect(m_portExtension.get(), &PortExtensionStage::enabledChanged, this,
            &RatioMeasurement::announceDataConfigurationChange);
    for (auto signal : {&PortExtensionStage::lossCompensationModeChanged, &PortExtensionStage::delayChanged,
                        &PortExtensionStage::lossAtDcChanged, &PortExtensionStage::loss1Changed,
                        &PortExtensionStage::freq1Changed, &PortExtensionStage::loss2Changed,
                        &PortExtensionStage::freq2Changed})
        connect(m_portExtension.get(), signal, this, &RatioMeasurement::announceDataConfigurationChange);
    for (auto* stage : {m_deembedding.get(), m_embedding.get()}) {
        connect(stage, &EmbedDeembedStage::enabledChanged, this,
                &RatioMeasurement::announceDataConfigurationChange);
        connect(stage, &EmbedDeembedStage::enabledPortChanged, this,
                &RatioMeasurement::announceDataConfigurationChange);
    }
    connect(m_zconversion.get(), &ZConversionStage::enabledChanged, this,
            &RatioMeasurement::announceDataConfigurationChange);
    connect(m_zconversion.get(), &ZConversionStage::conversionAlgorithmChanged, this,
            &RatioMeasurement::announceDataConfigurationChange);
    m_controls = std::make_unique<MeasurementControls>(m_plan.get(), m_configuration);
    connect(m_controls->attenuators()->controller(), &AttenuatorsController::attenuationChanged, this,
            &RatioMeasurement::announceDataConfigurationChange);

    // Needs the stimulus to have reached the plan, which was done above: the frequency points are
    // read back from there.
    m_correctionManager = std::make_unique<CorrectionManager>(currentFrequencyPoints(), ports);
    m_calibrationSetModel = std::make_unique<CalibrationSetModel>();
    auto* collection = m_correctionManager->correctorCollection();
    connect(collection, &QAbstractItemModel::dataChanged, this,
            &RatioMeasurement::rebuildCalibrationSetModel);
    connect(collection, &objkit::ListModelBase::sizeChanged, this,
            &RatioMeasurement::rebuildCalibrationSetModel);
    // The model is rebuilt first, so that listeners told of the changed set find matching rows.
    const auto receiversChanged = [this] {
        rebuildCalibrationSetModel();
        notifyIfCorrectionSetChanged();
    };
    connect(m_receiverCorrections.get(), &ReceiverCorrectionManager::receiverCorrectorsChanged, this,
            receiversChanged);
    connect(m_receiverCorrections.get(), &ReceiverCorrectionManager::receiverCorrectorEnabledChanged, this,
            receiversChanged);
    // A toggle of a row reaches the corrector behind it; the row follows through the rebuild.
    m_calibrationSetModel->setEnabledHandler(
        [this](int row, bool enabled) { return setCalibrationEntryEnabled(row, enabled); });
    // Fills the model with what exists now; the links above cover later changes.
    rebuildCalibrationSetModel();
    updateSdkPowerCorrections();
    connect(collection, &CorrectorCollection::activeCorrectorsChanged, this,
            &RatioMeasurement::notifyIfCorrectionSetChanged);
    auto* powerCollection = m_powerCorrections->powerCorrectorsCollection();
    connect(powerCollection, &QAbstractItemModel::dataChanged, this,
            &RatioMeasurement::notifyIfCorrectionSetChanged);
    connect(powerCollection, &objkit::ListModelBase::sizeChanged, this,
            &RatioMeasurement::notifyIfCorrectionSetChanged);
    // The manager decides which correctors apply, and the correction stage receives them through
    // the configuration queue.
    connect(m_correctionManager.get(), &CorrectionManager::activeCorrectorsChanged, this,
            [this] { setActiveUserCorrectors(m_correctionManager->activeCorrectors()); });
    connect(m_correctionManager.get(), &CorrectionManager::newCorrectorAdded, this, [this] {
        if (!isUserCorrectionEnabled())
            requestEnableUserCorrection(true);
    });

    // Without impedances from outside, every port counts as 50 + 0j. The controller is kept in a
    // member because the managers store a plain pointer to it.
    if (!impedances) {
        m_nominalImpedances = std::make_unique<ImpedanceController>();
        m_nominalImpedances->resetImpedances(ports, {50.0, 0.0});
        impedances = m_nominalImpedances.get();
    }
    m_impedances = impedances;
    m_outputImpedances = std::make_unique<ImpedanceProvider>();
    m_portExtensionManager = std::make_unique<PortExtensionManager>();
    m_portExtensionManager->setup(m_portExtension.get(), m_configuration);
    m_deembeddingManager = std::make_unique<EmbedDeembedManager>(m_deembedding.get(), m_configuration);
    m_embeddingManager = std::make_unique<EmbedDeembedManager>(m_embedding.get(), m_configuration);
    m_zconversionManager =
        std::make_unique<ZConversionManager>(m_zconversion.get(), m_impedances, m_configuration);
    m_zconversionView = std::make_unique<ZConversionManagerModelView>(m_zconversionManager.get());
    // A queued fixture change can bring in or drop ports that have to be swept, so the port table
    // is marked as well.
    for (auto* manager : {m_deembeddingManager.get(), m_embeddingManager.get()})
        connect(manager, &EmbedDeembedManager::configurationUpdateScheduled, this,
                &RatioMeasurement::postRequestChangePortTable);
    connect(m_zconversionManager.get(), &ZConversionManager::configurationUpdateScheduled, this,
            &RatioMeasurement::postRequestChangePortTable);
    connect(m_zconversionManager.get(), &ZConversionManager::enabledChanged, this,
            &RatioMeasurement::updateOutputImpedanceProvider);
    // Chooses the provider's source for the starting state; the signal covers the changes.
    updateOutputImpedanceProvider(m_zconversionManager->isEnabled());
    // Switches and port settings are announced from the stages above; new fixture or conversion
    // data arrive through the managers.
    for (auto* manager : {m_deembeddingManager.get(), m_embeddingManager.get()})
        connect(manager, &EmbedDeembedManager::configurationUpdateScheduled, this,
                &RatioMeasurement::announceDataConfigurationChange);
    connect(m_zconversionManager.get(), &ZConversionManager::configurationUpdateScheduled, this,
            &RatioMeasurement::announceDataConfigurationChange);
    // A fixture switched on or off changes the ports to sweep.
    for (auto* stage : {m_deembedding.get(), m_embedding.get()})
        connect(stage, &EmbedDeembedStage::enabledChanged, this, [this] { markPortsTableChanged(); });

    // Factory corrections are built on the measurement's thread (the plan may call back on any
    // thread).
    // A burst of stimulus changes (a state recall sets the stimulus several times) builds them
    // once: they are built from the plan as it is when the queued update runs.
    m_source->requestSetPlanCallback([this](const devices::IMeasurePlan*) {
        // The first call of a burst finds false and queues the update. Those that follow find true
        // and return, so five stimulus changes in a row lead to one rebuild.
        if (m_systemCorrectorUpdateQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the plan is read: a change that arrives during the rebuild then
                // queues another one instead of being lost.
                m_systemCorrectorUpdateQueued = false;
                updateSystemCorrectorFrom(m_plan.get());
            },
            Qt::QueuedConnection);
    });
    updateSystemCorrectorFrom(m_plan.get());

    // Done after the wiring. Automatic connections choose between a direct and a queued call when
    // the signal is emitted, so the links made above adapt to the new thread.
    if (m_channelThread)
        m_pipeline.setElementsThread(m_channelThread);
    // Comes last, so that no task queued during construction runs while members are still missing.
    m_scheduler.start();
}

RatioMeasurement::~RatioMeasurement()
{
    // The scheduler stops first, because its tasks use the members that are about to go.
    m_scheduler.stop();
    // The keeper is destroyed after this body; a signal from it would then reach a half-destroyed
    // measurement.
    if (m_stimulusKeeper)
        disconnect(m_stimulusKeeper.get(), nullptr, this, nullptr);
    disconnect(m_scannerLink);
    // The source stage may be shared beyond this object, so it must not keep the scanner.
    if (m_source)
        m_source->requestSetScanner(nullptr);
}

EmbedDeembedStage* RatioMeasurement::deembeddingStage() const
{
    return m_deembedding.get();
}
EmbedDeembedStage* RatioMeasurement::embeddingStage() const
{
    return m_embedding.get();
}

// ---- Stimulus ----

void RatioMeasurement::handStimulusToPlan()
{
    // The plan receives a converted stimulus, so every change of the settings has to be handed
    // over again through here.
    const IStimulus* stimulus = m_stimulusKeeper->currentStimulus();
    if (m_plan && stimulus)
        m_plan->setStimulus(stimulus->toSdkStimulus());
}

void RatioMeasurement::onStimulusConfigurationChanged(IStimulus::ConfigurationChange change)
{
    // The plan takes the stimulus first: the corrections adapt to the points it sweeps.
    handStimulusToPlan();
    if (change == IStimulus::Abscissa) {
        // Adapts the corrections at once and exchanges the abscissa as a configuration task.
        requestUpdateAbscissa(m_stimulusKeeper->abscissa());
    } else if (change == IStimulus::Parameters) {
        // The frequency of a power or single-frequency sweep is one of its parameters, not its abscissa: the
        // calibration's terms follow the frequencies the plan sweeps now (nothing is done when they are the same).
        if (auto points = currentFrequencyPoints())
            m_correctionManager->adapt(std::shared_ptr<StimulusFrequencyPoints>(std::move(points)));
        // So do the receiver corrections, taken at that frequency.
        adaptReceiverCorrections();
        // The points stay the same but their meaning changes, so the stages get an event instead
        // of a new abscissa. It is sent as a configuration task, with the pipeline stopped.
        m_configuration->appendTask(std::make_unique<runners::FutureTask>(
            [this] { return m_pipeline.handleEvent(std::make_shared<DataConfigurationChangedEvent>()); }));
    }
}

void RatioMeasurement::onCurrentStimulusChanged()
{
    // The ports come first, because the stimulus converted for the plan is taken from the same
    // object.
    updateStimulusPowerPorts(m_stimulusKeeper->currentStimulus(), m_supported);
    handStimulusToPlan();
}

void RatioMeasurement::updateStimulusPowerPorts(IStimulus* stimulus, const SupportedMeasureParameters& table)
{
    // A set has no order, so the ports are sorted to give the power settings a stable sequence.
    // Only ports with a reference receiver are offered.
    QList<int> ports = table.referencePorts().values();
    std::sort(ports.begin(), ports.end());
    // Each kind of stimulus keeps its power settings elsewhere: in itself, in its segment
    // controller or in its own controller. One without power settings is left alone.
    if (auto* frequency = dynamic_cast<BaseFrequencyStimulus*>(stimulus)) {
        if (frequency->power())
            frequency->power()->updatePorts(ports);
    } else if (auto* segments = qobject_cast<SegmentStimulus*>(stimulus)) {
        if (segments->controller() && segments->controller()->power())
            segments->controller()->power()->updatePorts(ports);
    } else if (auto* power = qobject_cast<PowerStimulus*>(stimulus)) {
        if (power->controller())
            power->controller()->updatePorts(ports);
    }
}

// Takes no arguments, so signals with different parameters can all be linked to it.
void RatioMeasurement::announceDataConfigurationChange()
{
    notifyDataConfigurationChanged();
}

// ---- Sweep run ----

void RatioMeasurement::start(dud::not_null<devices::VnaBase*> vna, devices::IDevicePool*)
{
    // Without a usable analyzer the sweep counts as finished, so that whoever waits for its end is
    // not left waiting.
    if (vna->connectionState() != devices::VnaBase::Connected || !vna->scanner()) {
        emit finished();
        return;
    }
    start(dud::not_null<devices::IScanner*>(vna->scanner()));
}

void RatioMeasurement::start(dud::not_null<devices::IScanner*> scanner)
{
    // With no subscriber there is nothing to measure, and the sweep is over before it begins.
    if (subscriberTable().empty()) {
        emit finished();
        return;
    }
    setupScannerConnections(scanner.get());
    // What the previous run left behind is cleared before the new number is given out.
    m_sweepDropped = false;
    {
        const std::lock_guard lock(m_refusalMutex);
        m_sweepRefusal.clear();
    }
    // Numbers the runs so that interrupt() can be matched to them. If this is run 5, an interrupt
    // stores 5 and the set-up sees 5 >= 5 and ends; run 6 is not affected.
    const quint64 number = ++m_lastRun;
    // Created here but started by the queue. The shared pointer keeps the task alive for as long
    // as the queue needs it, and QPointer notices when the scanner is deleted in between.
    auto run = std::make_shared<utils::future::Task<void>>(generateRunTask(QPointer(scanner.get()), number));
    // A run that fails ends with interrupted, so that the trigger task waiting for it ends.
    utils::onFinished(run->future(), this, [this](QFuture<void> future) {
        // Covers a set-up that was cancelled or that threw. A successful one says nothing here:
        // the end of the sweep is reported by onLastEventHandled.
        if (future.isCanceled() || utils::hasException(future))
            emit interrupted();
    });
    m_scheduler.queue(runSetupQueue)->appendTask(std::make_unique<runners::FutureTask>([run] {
        run->start();
        return run->future();
    }));
}

void RatioMeasurement::setupScannerConnections(devices::IScanner* scanner)
{
    // One link at a time: with two, a single request would move the analyzer on by two points.
    if (m_scannerLink)
        disconnect(m_scannerLink);
    m_scannerLink = connect(m_power.get(), &PowerCalculationStage::requestProceedNextPoint, scanner,
                            &devices::IScanner::proceedToNextPoint);
}

utils::future::Task<void> RatioMeasurement::generateRunTask(QPointer<devices::IScanner> scanner, quint64 run)
{
    // An interrupt that came while this set-up waited for its turn, or while it ran, would find the
    // pipeline stopped already and stop nothing: the run ends here instead of sweeping.
    const auto interrupted = [this, run] { return m_lastInterruptedRun.load() >= run; };
    if (interrupted())
        throw utils::future::CanceledError();
    // The scanner may be deleted while this coroutine waits, so it is tested here and again after
    // the awaits that follow.
    if (!scanner)
        throw std::runtime_error("The analyzer is gone");
    // The flag is cleared before the ports are worked out, so a change that comes later marks it
    // again for the next run. When nothing changed, the stages keep the values they hold.
    if (const bool changed = m_portsTableChanged.exchange(false); changed) {
        auto event = std::make_shared<MeasureConfigureEvent>(generatePortsToMeasure());
        co_await m_pipeline.handleEvent(event);
        // The stages hold zeros for every pair now, until this run sweeps them.
        forgetMeasuredValues();
    }
    // The scanner is exchanged with the pipeline stopped, never under a running sweep.
    co_await m_pipeline.requestSetState(pipe::State::Stopped);
    if (!scanner)
        throw std::runtime_error("The analyzer is gone");
    co_await m_source->requestSetScanner(scanner.data());
    // The ports whose source power is shown in a trace that someone subscribes to.
    const QSet<int> powerPorts = powerTraceSourcePorts();
    // The sensor is read at the frequency the source holds: on a power sweep every point's is the sweep's
    // fixed frequency, never the level its abscissa gives.
    QList<double> frequencies;
    // The frequencies are collected only when a power trace needs them. Otherwise the empty list
    // is still passed on, which replaces that of an earlier run.
    if (const sdk::IStimulus* stimulus = m_plan ? m_plan->stimulus() : nullptr; stimulus && !powerPorts.isEmpty()) {
        frequencies.reserve(stimulus->pointCount());
        for (int i = 0; i < stimulus->pointCount(); ++i)
            frequencies.append(stimulus->frequency(i));
    }
    co_await m_power->requestSetPointFrequencies(std::move(frequencies));
    co_await m_power->requestSetPowerSensorPorts(powerPorts);
    // The stage is asked back instead of using powerPorts, since it decides which of them it
    // serves. The plan then steps point by point at those ports, which is where
    // requestProceedNextPoint moves the sweep on.
    const QSet<int> sensorPorts = co_await m_power->requestPowerSensorPorts();
    if (m_plan)
        m_plan->setStepByStepPorts(std::set<int>(sensorPorts.begin(), sensorPorts.end()));
    // Last chance to notice an interrupt that arrived during the awaits above, before the pipeline
    // starts.
    if (interrupted())
        throw utils::future::CanceledError();
    co_await m_pipeline.requestSetState(pipe::State::Running);
    notifyRunningChanged(running());
}

void RatioMeasurement::interrupt()
{
    // Both parts are needed: the number ends a run whose set-up is still waiting or under way, and
    // the queued stop ends one that is already sweeping.
    m_lastInterruptedRun.store(m_lastRun.load());
    m_configuration->appendTask(std::make_unique<runners::FutureTask>(
        [this] { return m_pipeline.requestSetState(pipe::State::Stopped); }));
}

QString RatioMeasurement::takeSweepRefusal()
{
    const std::lock_guard lock(m_refusalMutex);
    // Reading clears the text, so a second call returns an empty string. start() clears it as
    // well, so a reason never carries over to the next sweep.
    return std::exchange(m_sweepRefusal, QString());
}

bool RatioMeasurement::running() const
{
    return m_pipeline.state() == pipe::State::Running;
}

// Works out which (test port, source port) pairs to sweep. It starts with the sources the
// subscribers need, widens them for corrections, fixtures and conversion, and finally pairs each
// source with the test ports the analyzer can measure for it.
QSet<vna::ScanPorts> RatioMeasurement::generatePortsToMeasure() const
{
    const QSet<int> reference = m_supported.referencePorts();
    // A fixture stage that is on but has no switched-on port with data does not count.
    const bool fixtures = (m_embedding->isEnabled() && m_embedding->hasEnabledPortWithData()) ||
                          (m_deembedding->isEnabled() && m_deembedding->hasEnabledPortWithData());
    QSet<int> active;
    for (const auto& [parameter, list] : subscriberTable()) {
        if (list.empty())
            continue;
        if (reference.contains(parameter.ports().activePort))
            active.insert(parameter.ports().activePort);
        // With fixtures, one S-parameter depends on sweeps from both of its ports: a subscription
        // to the pair with test port 1 and source port 0 makes both 0 and 1 sources.
        if (fixtures && reference.contains(parameter.ports().testPort))
            active.insert(parameter.ports().testPort);
    }
    if (m_correction->isUserCorrectionEnabled()) {
        // The ports of every active user corrector that corrects a port already measured.
        for (int i = 0; i < 4; ++i) { // repeated until stable: correctors may chain ports
            // Correctors can pull each other in. With active {0}, a corrector for ports 1 and 2
            // listed first and one for 0 and 1 second, the first pass adds 1, the second adds 2
            // and the third adds nothing and ends the loop.
            bool added = false;
            for (const auto& corrector : m_userCorrectorsCache) {
                const auto pairs = corrector->correctedPorts();
                bool touches = false;
                for (const auto& p : pairs)
                    touches = touches || active.contains(p.activePort) || active.contains(p.testPort);
                if (!touches)
                    continue;
                for (const auto& p : pairs) {
                    if (!active.contains(p.activePort)) {
                        active.insert(p.activePort);
                        added = true;
                    }
                }
            }
            if (!added)
                break;
        }
    }
    if (m_correction->isSystemCorrectionEnabled()) {
        // A system corrector corrects a pair only after the sweep of all its source ports.
        for (const auto& corrector : m_systemCorrectorsCache) {
            // Source ports are taken as a whole: if one of them is swept, the others join, since
            // the correction needs them all.
            QSet<int> sources;
            for (const auto& p : corrector->correctedPorts())
                sources.insert(p.activePort);
            if (sources.intersects(active))
                active.unite(sources);
        }
    }
    // These calls take the set by reference and can add the sources that their own transformations
    // need.
    m_embedding->collectFixturePorts(active);
    m_deembedding->collectFixturePorts(active);
    m_zconversion->collectConversionPorts(active);
    QSet<vna::ScanPorts> result;
    const auto& measured = m_supported.measuredTestPorts();
    for (int p : active) {
        // On an analyzer whose table is not complete, ports without a reference receiver cannot
        // act as sources and are left out, even if a step above added them.
        if (!m_supported.isComplete() && !reference.contains(p))
            continue;
        const auto it = measured.find(p);
        if (it == measured.end())
            continue;
        // For source 0 with measured test ports 0 and 1 this gives the pairs (0, 0) and (1, 0),
        // whatever the number of ports.
        for (int t = 0; t < portsCount(); ++t) {
            if (it->second.contains(t))
                result.insert(vna::ScanPorts{t, p});
        }
    }
    return result;
}

bool RatioMeasurement::sweepMeasures(const MeasureParameter& parameter) const
{
    // Raw and power values follow from what the analyzer supports. An S-parameter also depends on
    // the current subscriptions and corrections, so the pairs are worked out anew.
    if (parameter.measureType() != constants::scattering())
        return m_supported.contains(parameter);
    return generatePortsToMeasure().contains(parameter.ports());
}

QSet<int> RatioMeasurement::powerTraceSourcePorts() const
{
    QSet<int> ports;
    for (const auto& [parameter, list] : subscriberTable()) {
        // A parameter can stay in the table with an empty list; it then has no subscriber and does
        // not count.
        if (parameter.measureType() == constants::powerType() && !list.empty())
            ports.insert(parameter.ports().activePort);
    }
    return ports;
}

void RatioMeasurement::onLastEventHandled(const std::shared_ptr<pipe::Event>& event)
{
    // Other events pass through here too; only the scan status ends a sweep.
    const auto* status = dynamic_cast<const ScanStatusEvent*>(event.get());
    if (!status)
        return;
    const int code = status->status;
    const QString reason = status->reason;
    // Queued, so that it runs with the pipeline stopped. The status is copied because the event is
    // not kept. The end is announced after the source has let go of the scanner, so a listener may
    // start the next sweep right away.
    m_configuration->appendTask(std::make_unique<runners::LambdaTask>([this, code, reason] {
        utils::onFinished(m_source->requestSetScanner(nullptr), this, [this, code, reason](QFuture<void> future) {
            if (future.isCanceled())
                return;
            if (code == ScanStatusEvent::finished) {
                emit finished();
            } else if (code == ScanStatusEvent::canceled) {
                emit interrupted();
            } else if (code == ScanStatusEvent::refused) {
                {
                    // The reason is stored before the signal, so that a listener can fetch it with
                    // takeSweepRefusal(). The lock guards against a reader in another thread.
                    const std::lock_guard lock(m_refusalMutex);
                    m_sweepRefusal = reason.isEmpty() ? QStringLiteral("the sweep does not fit the analyzer") : reason;
                }
                emit interrupted();
            }
        });
    }));
}

void RatioMeasurement::processResponse(const ChangeDescription& change)
{
    // A chunk from source 0 with receivers 0 and 1 announces five parameters: test and reference
    // for (0, 0) and (1, 0), and the power once, as (0, 0).
    const int a = change.activePort;
    for (int r : change.receivers) {
        tellDataChanged(MeasureParameter(constants::testRawType(), {r, a}), change.segment);
        tellDataChanged(MeasureParameter(constants::referenceRawType(), {r, a}), change.segment);
    }
    tellDataChanged(MeasureParameter(constants::powerType(), {a, a}), change.segment);
}

void RatioMeasurement::processSParameters(const ChangeDescription& change)
{
    // One announcement per receiver, limited to the segment of points that changed.
    for (int r : change.receivers)
        tellDataChanged(MeasureParameter(constants::scattering(), {r, change.activePort}), change.segment);
}

void RatioMeasurement::processCalibrationTerms()
{
    // Error terms exist for the whole sweep at once, so each type is announced from the first
    // point to the last. Without points there is nothing to announce.
    const auto current = abscissa();
    if (!current || current->size() == 0)
        return;
    for (const auto& type : tables::calibrationTermTypes())
        notifyDataChanged(type, utils::Segment(0, current->size()));
}

// ---- Data access and subscriptions ----

units::UnitType RatioMeasurement::unitType(const MeasureParameter& parameter) const
{
    const auto& type = parameter.measureType();
    if (type == constants::powerType())
        return static_cast<units::UnitType>(6);
    if (type == constants::testRawType() || type == constants::referenceRawType())
        return static_cast<units::UnitType>(10);
    return static_cast<units::UnitType>(0);
}

std::shared_ptr<vna::IAbscissa> RatioMeasurement::abscissa() const
{
    return m_source->currentAbscissa();
}

DataGuard RatioMeasurement::data(const MeasureParameter& parameter) const
{
    // Looks for the stage that holds the parameter. If none does, the result is a guard on
    // m_fallback, which updateAbscissaOfData keeps as long as the current sweep, so callers always
    // get a list they can read.
    const auto& type = parameter.measureType();
    const auto& ports = parameter.ports();
    // Each containment test and its read are separate calls: a pair that went away in between
    // falls back to zeros.
    try {
        if (type == constants::scattering() && m_correction->contains(ports))
            return m_correction->data(ports);
        if (type == constants::scatteringRaw() && m_sparameters->contains(ports))
            return m_sparameters->data(ports);
        if (type == constants::testRawType() && m_userReceiver->containsT(ports))
            return m_userReceiver->dataT(ports);
        if (type == constants::referenceRawType() && m_userReceiver->containsR(ports))
            return m_userReceiver->dataR(ports);
        // Reached when the user receiver stage does not hold the pair: the averaged values then
        // serve without user correction. These tests must stay behind those of m_userReceiver, or
        // the corrected values would never be returned.
        if (type == constants::testRawType() && m_averaging->contains(ports))
            return m_averaging->dataT(ports);
        if (type == constants::referenceRawType() && m_averaging->contains(ports))
            return m_averaging->dataR(ports);
        if (type == constants::powerType() && m_averaging->contains(ports))
            return m_averaging->dataP(ports);
        if (const auto term = termTypeOf(type)) {
            // A missing term leaves the guard empty, and the fallback below answers.
            if (auto guard = m_correction->termData(*term, ports))
                return std::move(*guard);
        }
    } catch (const std::out_of_range&) {
    }
    return DataGuard(m_fallback, m_dataMutex);
}

void RatioMeasurement::lockData() const
{
    // std::lock acquires the four without deadlock, whatever order another thread uses. unlockData
    // must release exactly the same four.
    std::lock(m_dataMutex, *m_averaging, *m_userReceiver, *m_correction);
}

void RatioMeasurement::unlockData() const
{
    m_dataMutex.unlock();
    m_averaging->unlock();
    m_userReceiver->unlock();
    m_correction->unlock();
}

bool RatioMeasurement::canSubscribe(const MeasureParameter& parameter, IPostProcessing*) const
{
    return m_supported.contains(parameter);
}

void RatioMeasurement::subscribersCountChanged(const MeasureParameter&, int oldCount, int newCount)
{
    // Going from 0 to 1 subscriber or from several to 0 changes which parameters count, and with
    // them the ports to sweep. A step from 1 to 2 does not.
    const bool first = oldCount == 0 && newCount > 0;
    const bool last = oldCount > 0 && newCount == 0;
    if (first || last)
        markPortsTableChanged();
    // A subscriber that joins a running sweep would hold only the points after it joined: the sweep is
    // made again for it.
    else if (newCount > oldCount && running())
        dropRunningSweep();
}

void RatioMeasurement::markPortsTableChanged()
{
    // Only the first change while a sweep runs stops it.
    if (!m_portsTableChanged.exchange(true) && running())
        dropRunningSweep();
}

void RatioMeasurement::dropRunningSweep()
{
    // Set before the interrupt, so that a listener to its outcome can tell a dropped sweep from
    // one the user stopped. start() clears it.
    m_sweepDropped = true;
    interrupt();
}

// ---- Configuration requests ----

template <class F> QFuture<void> RatioMeasurement::queueRequest(F&& work)
{
    // The mixin gives the task a future that callers can wait for. It has to be taken before the
    // task is moved into the queue.
    auto task = std::make_unique<runners::AwaitableMixin<runners::FutureTask>>(
        std::move_only_function<QFuture<void>()>(std::forward<F>(work)));
    QFuture<void> future = task->future();
    m_configuration->appendTask(std::move(task));
    return future;
}

QFuture<void> RatioMeasurement::requestSetAveragingEnabled(bool enabled)
{
    // This and the similar requests below capture the shared pointer, so the stage exists until
    // the work has run.
    return queueRequest([stage = m_averaging, enabled] { return stage->requestSetEnabled(enabled); });
}

QFuture<void> RatioMeasurement::requestSetAveragingTriggerEnabled(bool enabled)
{
    return queueRequest(
        [stage = m_averaging, enabled] { return stage->requestSetAveragingTriggerEnabled(enabled); });
}

QFuture<void> RatioMeasurement::requestSetTotalAverages(int count)
{
    return queueRequest([stage = m_averaging, count] { return stage->requestSetTotalAverages(count); });
}

QFuture<void> RatioMeasurement::requestResetAveraging()
{
    return queueRequest([stage = m_averaging] { return stage->requestResetAveraging(); });
}

QFuture<void> RatioMeasurement::requestEnableSystemCorrection(bool enabled)
{
    // Remembered at once, because save() writes what was asked for; the stage itself changes only
    // when the queue gets there.
    m_systemCorrectionAsked.store(enabled);
    return queueRequest(
        [stage = m_correction, enabled] { return stage->requestEnableSystemCorrection(enabled); });
}

QFuture<void> RatioMeasurement::requestEnableUserCorrection(bool enabled, SourcePower source)
{
    // A running sweep would mix corrected and uncorrected points. If the flag is already set, the
    // change that set it has dealt with the sweep.
    if (!m_portsTableChanged.load() && running())
        interrupt();
    return queueRequest([this, enabled, source] {
        // Marked inside the task, next to the switch itself. Marked earlier, the flag could be
        // used up by a run that is set up before the correction has changed.
        m_portsTableChanged = true;
        // Otherwise only the correction stage is switched; the user's own choice, which save()
        // writes, and the source power corrections stay as they are.
        if (source == SourcePower::FollowsUserCorrection) {
            m_userPowerCorrection = enabled;
            updateSdkPowerCorrections(enabled);
        }
        return m_correction->requestEnableUserCorrection(enabled);
    });
}

void RatioMeasurement::setActiveUserCorrectors(Correctors correctors)
{
    if (!m_portsTableChanged.load() && running())
        interrupt();
    // Updated at once, because generatePortsToMeasure reads this copy; the stage gets its own
    // through the queue.
    m_userCorrectorsCache = correctors;
    m_configuration->appendTask(
        std::make_unique<runners::FutureTask>([this, correctors = std::move(correctors)] {
            m_portsTableChanged = true;
            return m_correction->requestSetUserCorrectors(correctors);
        }));
}

void RatioMeasurement::setSystemCorrectors(Correctors correctors)
{
    // The table flag is set directly here, so a running sweep is not stopped; the next start uses
    // the new source ports.
    m_systemCorrectorsCache = correctors;
    m_portsTableChanged = true;
    m_correction->requestSetSystemCorrectors(correctors);
}

void RatioMeasurement::rebuildCalibrationSetModel()
{
    // Signals can arrive during construction, before all the managers exist.
    if (!m_calibrationSetModel || !m_correctionManager || !m_powerCorrections)
        return;
    const auto* collection = m_correctionManager->correctorCollection();
    std::vector<CalibrationSetEntry> entries;
    for (int row = 0; row < collection->size(); ++row) {
        const auto& info = collection->at(row, objkit::details::raw_tag);
        // A row without a corrector is skipped, so rows of the model and of the collection can
        // differ: if collection row 1 is empty, model row 1 comes from row 2. This is why
        // sourceIndex is stored.
        if (!info.corrector)
            continue;
        CalibrationSetEntry entry;
        entry.entryType = calibrationset::SParameter;
        entry.enabled = info.enabled;
        entry.enableable = true;
        entry.corrector = info.corrector.get();
        entry.calibrationType = collection->get(row, CorrectorCollection::CalibrationTypeRole).toString();
        entry.ports = collection->get(row, CorrectorCollection::PortsRole).toString();
        entry.date = collection->get(row, CorrectorCollection::DateRole).toDateTime();
        entry.sourceIndex = row;
        entries.push_back(std::move(entry));
    }
    // The order is fixed: S-parameter entries, then power, then receiver.
    appendPowerEntries(entries);
    appendReceiverEntries(entries);
    // The same rows (by kind, source row and corrector) are updated in place; anything else resets.
    bool same = static_cast<int>(entries.size()) == m_calibrationSetModel->size();
    // Power and receiver entries are recognised by their identifiers; the others need the same row
    // and the same corrector object. One difference is enough to end the comparison.
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
        const auto& old = m_calibrationSetModel->at(static_cast<int>(i), objkit::details::raw_tag);
        const CalibrationSetEntry& now = entries[i];
        if (old.entryType != now.entryType)
            same = false;
        else if (now.entryType == calibrationset::Power)
            same = old.powerCorrectorId == now.powerCorrectorId;
        else if (now.entryType == calibrationset::Receiver)
            same = old.receiverCorrectorId == now.receiverCorrectorId;
        else
            same = old.sourceIndex == now.sourceIndex && old.corrector == now.corrector;
    }
    if (same) {
        // In-place updates keep the rows, so a view does not lose its selection because a switch
        // changed.
        for (std::size_t i = 0; i < entries.size(); ++i)
            m_calibrationSetModel->updateAt(static_cast<int>(i), std::move(entries[i]));
        return;
    }
    m_calibrationSetModel->reset(std::move(entries));
}

namespace {

// Ports counted from 1, ascending, as the calibration set shows them.
QString calibrationSetPortsText(QList<int> ports)
{
    // Sorts its own copy. The ports {2, 0} give the text "1, 3".
    std::sort(ports.begin(), ports.end());
    QStringList texts;
    for (int port : ports)
        texts << QString::number(port + 1);
    return texts.join(QStringLiteral(", "));
}

} // namespace

void RatioMeasurement::appendPowerEntries(std::vector<CalibrationSetEntry>& entries) const
{
    const IStimulus* stimulus = m_stimulusKeeper ? m_stimulusKeeper->currentStimulus() : nullptr;
    const CorrectionAxisType axis = powerCorrectionAxisForStimulus(stimulus);
    const std::vector<PowerCorrectorRecord> records = m_powerCorrections->powerCorrectors();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PowerCorrectorRecord& record = records[i];
        // Transient records are not shown, but i still counts them, because the index is used to
        // address the full list of records.
        if (record.transient)
            continue;
        const QList<int> ports = record.ports();
        // The test for emptiness is needed: all_of is true for an empty list, and a record without
        // ports would count as applicable. A record for ports 0 and 1 must fit the stimulus at
        // both.
        const bool applicable =
            !ports.isEmpty() && std::all_of(ports.begin(), ports.end(), [&](int port) {
                return canApplyPowerCorrection(stimulus, port, axis);
            });
        CalibrationSetEntry entry;
        entry.entryType = calibrationset::Power;
        entry.enabled = record.enabled;
        entry.enableable = applicable;
        entry.sourceIndex = static_cast<int>(i);
        entry.powerCorrectorId = record.id;
        entry.calibrationType = tr("Power");
        entry.ports = calibrationSetPortsText(ports);
        entry.date = record.date.toLocalTime();
        entries.push_back(std::move(entry));
    }
}

void RatioMeasurement::appendReceiverEntries(std::vector<CalibrationSetEntry>& entries) const
{
    if (!m_receiverCorrections)
        return;
    const QList<ReceiverCorrectorRecord>& records = m_receiverCorrections->receiverCorrectors();
    for (int j = 0; j < records.size(); ++j) {
        const ReceiverCorrectorRecord& record = records[j];
        if (record.transient)
            continue;
        // R and T tables can cover different ports. With R for ports 0 and 1 and T for port 0 the
        // text is "R: 1, 2 / T: 1"; a side without tables is left out.
        const QString r = calibrationSetPortsText(record.tablesR.keys());
        const QString t = calibrationSetPortsText(record.tablesT.keys());
        QString ports;
        if (!r.isEmpty() && !t.isEmpty())
            ports = QStringLiteral("R: %1 / T: %2").arg(r, t);
        else if (!r.isEmpty())
            ports = QStringLiteral("R: %1").arg(r);
        else if (!t.isEmpty())
            ports = QStringLiteral("T: %1").arg(t);
        CalibrationSetEntry entry;
        entry.entryType = calibrationset::Receiver;
        entry.enabled = record.enabled;
        entry.enableable = true;
        // Counts all records, transient ones included, since saveReceiverCorrector looks the
        // record up by this index.
        entry.sourceIndex = j;
        entry.receiverCorrectorId = record.id;
        entry.calibrationType = tr("Receiver");
        entry.ports = ports;
        entry.date = record.date.toLocalTime();
        entries.push_back(std::move(entry));
    }
}

void RatioMeasurement::removeCalibrationEntry(int rowIndex)
{
    if (!m_calibrationSetModel || rowIndex < 0 || rowIndex >= m_calibrationSetModel->size())
        return;
    // A copy, not a reference: removing the corrector rebuilds the model and would pull the entry
    // away.
    const CalibrationSetEntry entry = m_calibrationSetModel->at(rowIndex, objkit::details::raw_tag);
    // Only S-parameter entries carry a corrector pointer, so it is tested first. Of the other two
    // kinds, power goes by index and receiver by identifier.
    if (entry.corrector)
        m_correctionManager->removeCorrector(entry.sourceIndex);
    else if (entry.entryType != calibrationset::Receiver)
        m_powerCorrections->removePowerCorrectorAt(entry.sourceIndex);
    else
        m_receiverCorrections->removeReceiverCorrector(entry.receiverCorrectorId);
}

void RatioMeasurement::savePowerCorrector(const QString& path, int rowIndex)
{
    if (!m_calibrationSetModel || rowIndex < 0 || rowIndex >= m_calibrationSetModel->size())
        return;
    const CalibrationSetEntry& entry = m_calibrationSetModel->at(rowIndex, objkit::details::raw_tag);
    // Rows of another kind are ignored without a message.
    if (entry.corrector || entry.entryType != calibrationset::Power)
        return;
    // The writer returns no result, so the lambda reports true and a failure is recognised through
    // the watch in exportFile.
    exportFile(path, [&] {
        m_powerCorrections->savePowerCorrector(path, entry.sourceIndex);
        return true;
    });
}

void RatioMeasurement::saveReceiverCorrector(const QString& path, int rowIndex)
{
    if (!m_calibrationSetModel || rowIndex < 0 || rowIndex >= m_calibrationSetModel->size())
        return;
    const CalibrationSetEntry& entry = m_calibrationSetModel->at(rowIndex, objkit::details::raw_tag);
    if (entry.entryType != calibrationset::Receiver)
        return;
    exportFile(path, [&] {
        // Same pattern as for the power corrector: the watch tells about failures.
        m_receiverCorrections->saveReceiverCorrector(path, entry.sourceIndex);
        return true;
    });
}

bool RatioMeasurement::saveCorrector(const QString& path, ICorrector* corrector)
{
    // No corrector means nothing was tried, so exportFailed is not emitted.
    if (!corrector)
        return false;
    return exportFile(path, [&] { return m_correctionManager->saveCorrector(path, corrector); });
}

bool RatioMeasurement::exportFile(const QString& path, const std::function<bool()>& write)
{
    // The writers report every failed file to the watch, with the reason.
    const utils::WriteFailureWatch watch;
    const bool written = write();
    // Both must hold: the writer can return true although a file failed. If it returns false
    // without a recorded reason, CannotWrite is reported.
    if (written && !watch.failure())
        return true;
    emit exportFailed(
        utils::fileSaveErrorText(watch.failure().value_or(utils::FileSaveError::CannotWrite), path));
    return false;
}

bool RatioMeasurement::setCalibrationEntryEnabled(int row, bool enabled)
{
    if (row < 0 || row >= m_calibrationSetModel->size())
        return false;
    // Copied, because switching the entry makes the model rebuild while this function still uses
    // it.
    const CalibrationSetEntry entry = m_calibrationSetModel->at(row, objkit::details::raw_tag);
    if (entry.corrector) {
        auto* corrections = m_correctionManager->correctorCollection();
        // Goes through the collection's model interface, so its dataChanged signal brings the new
        // state back into the calibration set.
        return corrections->setData(corrections->index(entry.sourceIndex), enabled,
                                    CorrectorCollection::EnabledRole);
    }
    if (entry.entryType == calibrationset::Receiver) {
        m_receiverCorrections->setReceiverCorrectorEnabled(entry.receiverCorrectorId, enabled);
        return true;
    }
    const std::vector<PowerCorrectorRecord> records = m_powerCorrections->powerCorrectors();
    // The list was fetched just now and may be shorter than when the row was made.
    if (entry.sourceIndex < 0 || entry.sourceIndex >= static_cast<int>(records.size()))
        return false;
    const PowerCorrectorRecord& record = records[static_cast<std::size_t>(entry.sourceIndex)];
    // Switching on requires that the correction fits the current stimulus at each of its ports;
    // one misfit refuses the whole entry. Switching off is not restricted.
    if (enabled) {
        const IStimulus* stimulus = m_stimulusKeeper->currentStimulus();
        const CorrectionAxisType axis = powerCorrectionAxisForStimulus(stimulus);
        for (int port : record.ports()) {
            if (!canApplyPowerCorrection(stimulus, port, axis))
                return false;
        }
    }
    m_powerCorrections->setPowerCorrectorEnabled(record.id, enabled);
    return true;
}

// Several signals can report the same change, so the active correctors of the three kinds are
// compared with those last announced. Listeners hear of it only when one of the lists differs.
void RatioMeasurement::notifyIfCorrectionSetChanged()
{
    if (!m_correctionManager || !m_powerCorrections || !m_receiverCorrections)
        return;
    QList<QUuid> powers;
    for (const PowerCorrectorRecord& record : m_powerCorrections->powerCorrectors()) {
        if (record.enabled)
            powers.append(record.id);
    }
    Correctors correctors = m_correctionManager->activeCorrectors();
    QList<QUuid> receivers = m_receiverCorrections->activeReceiverCorrectorIds();
    if (correctors == m_announcedCorrectors && powers == m_announcedPowerCorrectors &&
        receivers == m_announcedReceiverCorrectors)
        return;
    // Stored before the announcement, so a call that comes back here from a listener finds nothing
    // new and ends.
    m_announcedCorrectors = std::move(correctors);
    m_announcedPowerCorrectors = std::move(powers);
    m_announcedReceiverCorrectors = std::move(receivers);
    notifyDataConfigurationChanged();
}

void RatioMeasurement::updateOutputImpedanceProvider(bool conversionEnabled)
{
    // With conversion on, the data refer to the output impedances of the Z conversion manager;
    // with it off, to those of the system.
    if (conversionEnabled)
        m_outputImpedances->setImpedanceController(&m_zconversionManager->outputImpedances());
    else
        m_outputImpedances->setImpedanceController(m_impedances);
}

void RatioMeasurement::postRequestChangePortTable()
{
    // Queued so that the flag is set in order with the other configuration work, after the fixture
    // or conversion change that asked for it.
    m_configuration->appendTask(
        std::make_unique<runners::LambdaTask>([this] { m_portsTableChanged = true; }));
}

QFuture<void> RatioMeasurement::requestWaitConfigured()
{
    // Done when the configuration queue next runs dry: everything queued now has run, and what
    // that queued in turn. Waiting adds one empty task only (it makes an idle queue serve once),
    // so waiters never keep the queue busy for each other or for the measurement.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // The slot has to cut its own link, but the handle exists only once connect has returned. The
    // shared pointer lets the slot see the value assigned afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_configuration, &runners::TaskQueue::drained, this, [promise, connection] {
        QObject::disconnect(*connection);
        promise->finish();
    });
    // A refused task (the scheduler no longer takes work) ends the wait as well.
    utils::onFinished(m_configuration->appendFuncAsTask([] {}, runners::use_future), this,
                      [promise, connection](const QFuture<void>& task) {
                          // When the empty task ends normally nothing happens here: the wait ends
                          // with the drained signal, which also covers work queued in the
                          // meantime.
                          if (!task.isCanceled())
                              return;
                          QObject::disconnect(*connection);
                          promise->finish();
                      });
    return done;
}

void RatioMeasurement::setPowerSensorsCollection(PowerSensorsCollection* sensors)
{
    // Replaces the former selector, and its link goes with it. The collection may be null:
    // selectPowerSensor passes none when it needs a selector.
    m_sensorSelector = std::make_unique<PowerSensorSelector>(sensors);
    connect(m_sensorSelector.get(), &PowerSensorSelector::selectedSensorChanged, this,
            &RatioMeasurement::applySelectedPowerSensor);
    emit powerSensorSelectorChanged();
    // The new selector may hold another sensor or none, so the stage is brought in line at once.
    applySelectedPowerSensor();
}

QFuture<void> RatioMeasurement::selectPowerSensor(PowerSensorDeviceView* sensor)
{
    if (!m_sensorSelector)
        setPowerSensorsCollection(nullptr);
    {
        // One hand-over below, whether or not the selection changes.
        const QSignalBlocker blocker(m_sensorSelector.get());
        m_sensorSelector->selectSensor(sensor);
    }
    // The blocker held this signal back as well, so it is emitted by hand for the views.
    emit m_sensorSelector->selectedIndexChanged();
    return applySelectedPowerSensor();
}

QFuture<void> RatioMeasurement::applySelectedPowerSensor()
{
    announceDataConfigurationChange();
    // The sensor's reader is taken now, so the queued task does not depend on the selection or the
    // device view later. A null reader means that no sensor is used.
    PowerSensorDeviceView* sensor = m_sensorSelector ? m_sensorSelector->selectedSensor() : nullptr;
    return queueRequest([stage = m_power, reader = sensor ? sensor->reader() : nullptr] {
        return stage->requestSetPowerSensor(reader);
    });
}

namespace {
std::unique_ptr<StimulusFrequencyPoints> frequencyPointsOf(const sdk::IStimulus& stimulus)
{
    const int n = stimulus.pointCount();
    // A sweep without points has no frequency axis; callers receive null and leave things as they
    // are.
    if (n <= 0)
        return nullptr;
    // Logarithmic and linear sweeps are described by start, stop and count, which spares a list of
    // points.
    if (const auto* log = dynamic_cast<const sdk::LogStimulus*>(&stimulus))
        return std::make_unique<LogarithmicPoints>(log->startFrequency(), log->stopFrequency(), n);
    if (const auto* linear = dynamic_cast<const sdk::LinearStimulus*>(&stimulus))
        return std::make_unique<LinearPoints>(linear->startFrequency(), linear->stopFrequency(), n);
    // Any other sweep: one single-point segment per point.
    if (const auto* table = dynamic_cast<const sdk::SegmentStimulus*>(&stimulus)) {
        // The rows' points in order, each as frequency() gives it, without a search per point.
        std::vector<vna::FrequencySegment> segments;
        segments.reserve(static_cast<std::size_t>(n));
        for (const sdk::Segment& row : table->segments()) {
            for (int j = 0; j < row.points; ++j) {
                // Evenly spaced between the ends: a row from 1 GHz to 2 GHz with 5 points gives
                // 1.25 GHz for j = 1. A row with one point yields its start, since points - 1
                // would be zero as divisor.
                const double f = row.points == 1 ? row.start
                                                 : std::lerp(row.start, row.stop,
                                                             static_cast<double>(j) / (row.points - 1));
                segments.push_back(vna::FrequencySegment{f, f, 1});
            }
        }
        // If the rows do not add up to the stimulus's point count, this result is dropped and each
        // point is asked for below.
        if (segments.size() == static_cast<std::size_t>(n))
            return std::make_unique<SegmentFrequencyPoints>(std::move(segments), n);
    }
    std::vector<vna::FrequencySegment> segments(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double f = stimulus.frequency(i);
        segments[static_cast<std::size_t>(i)] = vna::FrequencySegment{f, f, 1};
    }
    return std::make_unique<SegmentFrequencyPoints>(std::move(segments), n);
}
} // namespace

std::unique_ptr<StimulusFrequencyPoints> RatioMeasurement::currentFrequencyPoints() const
{
    // Read from the plan and not from the keeper, so the corrections follow what is really swept.
    // Null if there is no plan or it has no stimulus yet.
    const sdk::IStimulus* stimulus = m_plan ? m_plan->stimulus() : nullptr;
    return stimulus ? frequencyPointsOf(*stimulus) : nullptr;
}

void RatioMeasurement::updateSystemCorrectorFrom(const devices::IMeasurePlan* plan)
{
    Correctors correctors;
    if (plan) {
        for (auto& record : plan->factoryCorrections()) {
            // Made anew for each record, because creating a corrector takes the points over.
            auto points = currentFrequencyPoints();
            if (!points)
                break;
            // A record for which no corrector can be made is left out and the others are still
            // used.
            if (auto corrector = CorrectorFactory::createCorrector(record.type, std::move(points),
                                                                   std::move(record.terms), record.ports))
                correctors.push_back(std::move(corrector));
        }
    }
    // Called even with an empty list, so that correctors of an earlier stimulus do not stay in
    // force.
    setSystemCorrectors(std::move(correctors));
}

void RatioMeasurement::adaptCorrections()
{
    // Without frequency points the calibration keeps its former state.
    if (auto points = currentFrequencyPoints())
        m_correctionManager->adapt(std::shared_ptr<StimulusFrequencyPoints>(std::move(points)));
    adaptReceiverCorrections();
    if (m_powerCorrections)
        m_powerCorrections->adapt();
}

void RatioMeasurement::updateSdkPowerCorrections()
{
    updateSdkPowerCorrections(m_userPowerCorrection.load());
}

void RatioMeasurement::updateSdkPowerCorrections(bool userCorrectionEnabled)
{
    if (!m_plan)
        return;
    // Without a manager there can be no tables, and the plan must not keep old ones.
    if (!m_powerCorrections) {
        m_plan->clearPowerCorrections();
        return;
    }
    // Per port the last active record that has a table for it; ports beyond the analyzer's are
    // left out.
    const int ports = portsCount();
    std::map<int, sdk::PowerCorrectionForPort> corrections;
    for (const PowerCorrectorRecord& record : m_powerCorrections->activePowerCorrectors()) {
        for (auto it = record.tables.cbegin(); it != record.tables.cend(); ++it) {
            if (it.key() < 0 || it.key() >= ports)
                continue;
            // The entry for a port is reused and its points cleared: if two active records cover
            // port 0, the axis and the points of the second remain, not a mixture.
            sdk::PowerCorrectionForPort& correction = corrections[it.key()];
            correction.axis = record.axis == CorrectionAxisType::PowerAxis ? 1 : 0;
            correction.points.clear();
            for (const PowerCorrectionPoint& point : *it)
                correction.points.push_back({point.x, point.value});
        }
    }
    if (corrections.empty())
        m_plan->clearPowerCorrections();
    else
        m_plan->setPowerCorrections(corrections);
    // The tables are handed over even while user correction is off; these switches decide whether
    // they act. The loop covers every port, so one that has lost its table is switched off too.
    for (int port = 0; port < ports; ++port)
        m_plan->setPortPowerCorrection(port, userCorrectionEnabled && corrections.contains(port));
    m_powerCorrections->notifyRuntimeStateChanged();
}

void RatioMeasurement::adaptReceiverCorrections()
{
    if (!m_receiverCorrections)
        return;
    QList<double> values;
    // An abscissa may be missing; the receiver corrections are then adapted to an empty list.
    if (const auto& abscissa = m_stimulusKeeper->abscissa()) {
        values.reserve(abscissa->size());
        for (int i = 0; i < abscissa->size(); ++i)
            values.append(abscissa->at(i));
    }
    const IStimulus* stimulus = m_stimulusKeeper->currentStimulus();
    // A missing stimulus counts as linear and leaves at the return below. The code after it runs
    // for power and continuous-wave sweeps alone, where stimulus cannot be null.
    const IStimulus::Type type = stimulus ? stimulus->type() : IStimulus::Type::Linear;
    if (type != IStimulus::Type::Power && type != IStimulus::Type::ContinuousWave) {
        m_receiverCorrections->adapt(values, CorrectionAxisType::FrequencyAxis);
        return;
    }
    // A sweep at one frequency (over time or over power): its points' frequency, where tables along frequency
    // are taken; they follow it when it moves.
    QList<double> frequencies;
    // The frequencies come from the converted stimulus, because the abscissa of these sweeps holds
    // levels or times.
    if (const std::unique_ptr<sdk::IStimulus> swept = stimulus->toSdkStimulus()) {
        frequencies.reserve(swept->pointCount());
        for (int i = 0; i < swept->pointCount(); ++i)
            frequencies.append(swept->frequency(i));
    }
    // Over time the abscissa is no axis a table follows: only tables along frequency apply there.
    m_receiverCorrections->adapt(values,
                                 type == IStimulus::Type::Power ? CorrectionAxisType::PowerAxis
                                                                : CorrectionAxisType::FrequencyAxis,
                                 frequencies);
}

QFuture<void> RatioMeasurement::requestUpdateAbscissa(const std::shared_ptr<vna::IAbscissa>& abscissa)
{
    // Runs at once, before the task is queued, so the corrections already fit the new points when
    // the stages receive them.
    adaptCorrections();
    return queueRequest([this, abscissa] {
        // The order matters to listeners: they are told that the abscissa will change, then the
        // data change, then they hear that it is done. unwrap makes each step wait for the future
        // of the one before.
        return notifyBeginUpdateAbscissa()
            .then(this, [this, abscissa] { return updateAbscissaOfData(abscissa); })
            .unwrap()
            .then(this, [this] { return notifyAbscissaChanged(); })
            .unwrap();
    });
}

QFuture<void> RatioMeasurement::updateAbscissaOfData(const std::shared_ptr<vna::IAbscissa>& abscissa)
{
    // Declared outside the locked block: after the swap it holds the old list, which is freed only
    // once the lock has been released. No abscissa gives an empty list.
    ComplexList zeros = utils::sizedList<ComplexList::value_type>(abscissa ? abscissa->size() : 0);
    {
        const std::lock_guard lock(m_dataMutex);
        m_fallback.swap(zeros);
    }
    // The side branch drops its values here; the event that follows brings the new abscissa to the
    // stages.
    m_userReceiver->resetData();
    return m_pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
}

int RatioMeasurement::totalAverages() const
{
    return m_averaging->totalAverages();
}
int RatioMeasurement::averaged() const
{
    return m_averaging->averaged();
}
bool RatioMeasurement::averagingEnabled() const
{
    return m_averaging->isEnabled();
}
bool RatioMeasurement::averagingTriggerEnabled() const
{
    return m_averaging->isAveragingTriggerEnabled();
}
bool RatioMeasurement::isSystemCorrectionEnabled() const
{
    return m_correction->isSystemCorrectionEnabled();
}
bool RatioMeasurement::isUserCorrectionEnabled() const
{
    return m_correction->isUserCorrectionEnabled();
}
bool RatioMeasurement::isDeEmbeddingEnabled() const
{
    return m_deembedding->isEnabled();
}
bool RatioMeasurement::isEmbeddingEnabled() const
{
    return m_embedding->isEnabled();
}
bool RatioMeasurement::isPortExtensionEnabled() const
{
    return m_portExtension->isEnabled();
}

void RatioMeasurement::setCalibrationTriggerSource(int source)
{
    // Setting the same value again causes no signal.
    if (source == m_calibrationTriggerSource)
        return;
    m_calibrationTriggerSource = source;
    emit calibrationTriggerSourceChanged();
}

// ---- Save and recall ----

void RatioMeasurement::save(QSettings& settings, QDir& dir)
{
    settings.setValue("averaging_enabled", averagingEnabled());
    settings.setValue("averaging_trigger_enabled", averagingTriggerEnabled());
    settings.setValue("total_averages", totalAverages());
    // The value asked for, not the stage's state, which may lag behind while a request is still
    // queued.
    settings.setValue("system_correction_enabled", m_systemCorrectionAsked.load());
    // The user's switch: a calibration measuring meanwhile switches the stage only.
    settings.setValue("user_correction_enabled", m_userPowerCorrection.load());
    settings.setValue("measurement_mode", m_measurementMode);
    settings.setValue("calibration_trigger_source", m_calibrationTriggerSource);
    // The group names form the layout of the state and must match those in recall().
    settings.beginGroup("stimulus");
    m_stimulusKeeper->save(settings);
    settings.endGroup();
    settings.beginGroup("correction");
    m_correctionManager->save(settings, dir);
    m_powerCorrections->save(settings, dir);
    settings.endGroup();
    settings.beginGroup("port_extension");
    m_portExtension->save(settings);
    settings.endGroup();
    settings.beginGroup("z_conversion");
    m_zconversionManager->save(settings);
    settings.endGroup();
    for (const auto& [name, stage] : {std::pair{QStringLiteral("deembedding"), m_deembedding.get()},
                                      std::pair{QStringLiteral("embedding"), m_embedding.get()}}) {
        // An existing subdirectory is reused: its fixture files are replaced one by one.
        if (!dir.exists(name) && !dir.mkdir(name)) {
            qWarning() << "RatioMeasurement::save: cannot create" << dir.absoluteFilePath(name);
            continue;
        }
        // The given directory object itself moves into the subdirectory and back with cdUp. The
        // steps that leave early do so before it has moved.
        if (!dir.cd(name))
            continue;
        // Clears all files of the former state first, so that a port that has lost its network
        // leaves none behind.
        for (const QString& stale : dir.entryList(QDir::Files))
            dir.remove(stale);
        settings.beginGroup(name);
        stage->save(settings, dir);
        settings.endGroup();
        dir.cdUp();
    }
    m_controls->save(settings);
    saveReceiverCorrectors(settings, dir);
}

namespace {
QString receiverCorrectorFile(int index)
{
    // Index 0 gives record_0.rcor. Saving and recalling both build the name here, so the two
    // cannot disagree.
    return QStringLiteral("%1%2.rcor").arg(QStringLiteral("record_")).arg(index);
}
} // namespace

void RatioMeasurement::saveReceiverCorrectors(QSettings& settings, QDir& dir)
{
    // Removes the old array first, since a shorter one would leave entries of the longer one
    // behind.
    settings.remove("receiver_correction");
    std::vector<const ReceiverCorrectorRecord*> kept;
    for (const ReceiverCorrectorRecord& record : m_receiverCorrections->receiverCorrectors()) {
        if (!record.transient)
            kept.push_back(&record);
    }
    // Files first: a record whose file cannot be written is left out of the array, so that the
    // state never names a file that is not there.
    std::vector<const ReceiverCorrectorRecord*> written;
    for (const ReceiverCorrectorRecord* record : kept) {
        // Numbers count the records written, not those tried: if the second of three fails, the
        // third becomes record_1.rcor and the files stay without gaps.
        const int index = static_cast<int>(written.size());
        utils::SaveFile file(dir.absoluteFilePath(receiverCorrectorFile(index)));
        if (file.open(QIODevice::WriteOnly)) {
            QDataStream out(&file);
            ReceiverCorrectorIO::serialize(out, *record);
            // The stream is checked before the commit, so a record that was not fully serialized
            // is not put in place.
            if (out.status() == QDataStream::Ok && file.commit()) {
                written.push_back(record);
                continue;
            }
        }
        qWarning() << "Failed to write receiver correction record; the state is saved without it:"
                   << file.fileName();
    }
    // Removes files left by a state with more records: after two are written it deletes record_2,
    // record_3 and so on, up to the first number that is missing.
    for (auto index = written.size();
         QFile::exists(dir.absoluteFilePath(receiverCorrectorFile(static_cast<int>(index)))); ++index)
        QFile::remove(dir.absoluteFilePath(receiverCorrectorFile(static_cast<int>(index))));
    settings.beginWriteArray("receiver_correction", static_cast<int>(written.size()));
    for (std::size_t i = 0; i < written.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        // Entry i belongs to file i, as both follow the order of written.
        settings.setValue("enabled", written[i]->enabled);
    }
    settings.endArray();
}

void RatioMeasurement::recallReceiverCorrectors(QSettings& settings, QDir& dir)
{
    // The recalled records replace those present; they are not added to them.
    m_receiverCorrections->reset();
    // The count comes from the state file: bounded before it sizes anything.
    const int n = std::clamp(settings.beginReadArray("receiver_correction"), 0, 10000);
    // Null identifiers mark records that did not load, which the count and the last loop rely on.
    QList<QUuid> identifiers(n);
    QList<bool> flags(n, false);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        bool enabled = settings.value("enabled", false).toBool();
        const QString path = dir.absoluteFilePath(receiverCorrectorFile(i));
        // The file is opened with an upper size limit, since its content comes from outside.
        if (const auto file = utils::openNamedFile(path, utils::fileLimits::correctionFile)) {
            QDataStream in(file->get());
            // A record the manager refuses (no tables) counts as unreadable as well.
            std::optional<ReceiverCorrectorRecord> record = ReceiverCorrectorIO::deserialize(in);
            const QUuid identifier =
                record ? m_receiverCorrections->appendReceiverCorrector(std::move(*record)) : QUuid();
            if (!identifier.isNull()) {
                identifiers[i] = identifier;
            } else {
                qWarning().noquote() << "Skipping unreadable receiver correction record" << path;
                enabled = false;
            }
        } else {
            qWarning().noquote() << "Skipping missing receiver correction record" << path;
            enabled = false;
        }
        flags[i] = enabled;
    }
    settings.endArray();
    const auto loaded =
        std::count_if(identifiers.begin(), identifiers.end(), [](const QUuid& id) { return !id.isNull(); });
    // A state that loads in part is still used; the log tells how many records are lacking.
    if (loaded != n)
        qCritical().noquote() << "Receiver correction recall: expected" << n << "records but loaded only"
                              << loaded << "— missing or corrupt .rcor files in" << dir.absolutePath();
    // Switched on in a second pass, once every readable record has been added.
    for (int i = 0; i < n; ++i) {
        if (flags[i] && !identifiers[i].isNull())
            m_receiverCorrections->setReceiverCorrectorEnabled(identifiers[i], true);
    }
    // The records were measured at points of their own and must be brought onto the current sweep.
    adaptReceiverCorrections();
}

void RatioMeasurement::recall(QSettings& settings, QDir& dir)
{
    // An absent or unreadable number becomes 0 instead of stopping the recall.
    const auto intOr0 = [&](const char* key) {
        bool ok = false;
        const int value = settings.value(key).toInt(&ok);
        return ok ? value : 0;
    };
    // These requests go through the configuration queue, so the stages may still show the old
    // state when this function returns; requestWaitConfigured tells when they are done.
    requestSetAveragingEnabled(settings.value("averaging_enabled", false).toBool());
    requestSetAveragingTriggerEnabled(settings.value("averaging_trigger_enabled", false).toBool());
    requestSetTotalAverages(settings.value("total_averages", 0).toInt());
    requestEnableSystemCorrection(settings.value("system_correction_enabled", false).toBool());
    requestEnableUserCorrection(settings.value("user_correction_enabled", false).toBool());
    setMeasurementMode(intOr0("measurement_mode"));
    setCalibrationTriggerSource(intOr0("calibration_trigger_source"));
    settings.beginGroup("stimulus");
    // Must come before the corrections: recallReceiverCorrectors at the end adapts its records to
    // the stimulus set here.
    m_stimulusKeeper->recall(settings);
    settings.endGroup();
    settings.beginGroup("correction");
    m_correctionManager->recall(settings, dir);
    m_powerCorrections->recall(settings, dir);
    settings.endGroup();
    rebuildCalibrationSetModel();
    // Here the cache and the stage are updated directly, without the queue, and the next run works
    // out its ports from the recalled correctors.
    m_portsTableChanged = true;
    m_userCorrectorsCache = m_correctionManager->activeCorrectors();
    m_correction->requestSetUserCorrectors(m_userCorrectorsCache);
    settings.beginGroup("port_extension");
    m_portExtension->recall(settings);
    settings.endGroup();
    settings.beginGroup("z_conversion");
    m_zconversionManager->recall(settings);
    settings.endGroup();
    for (const auto& [name, stage] : {std::pair{QStringLiteral("deembedding"), m_deembedding.get()},
                                      std::pair{QStringLiteral("embedding"), m_embedding.get()}}) {
        // A state without this subdirectory is passed over; dir has not moved in that case.
        if (!dir.cd(name))
            continue;
        settings.beginGroup(name);
        stage->recall(settings, dir);
        settings.endGroup();
        dir.cdUp();
    }
    m_controls->recall(settings);
    recallReceiverCorrectors(settings, dir);
}

} // namespace dud::core

namespace dud::testing {

// Gives the ports chosen by the last run set-up, or an empty set without a plan.
std::set<int> RatioMeasurementTest::planStepByStepPorts(const core::RatioMeasurement& m)
{
    return m.m_plan ? m.m_plan->stepByStepPorts() : std::set<int>{};
}

void RatioMeasurementTest::setPlanStepByStepPorts(core::RatioMeasurement& m, std::set<int> ports)
{
    if (m.m_plan)
        m.m_plan->setStepByStepPorts(std::move(ports));
}

QFuture<void> RatioMeasurementTest::setPowerSensor(core::RatioMeasurement& m,
                                                   std::shared_ptr<core::PowerSensorReader> sensor)
{
    // Same steps as applySelectedPowerSensor, but with a given reader and no selector.
    m.announceDataConfigurationChange();
    return m.queueRequest([stage = m.m_power, sensor] { return stage->requestSetPowerSensor(sensor); });
}

QFuture<void> RatioMeasurementTest::holdConfiguration(core::RatioMeasurement& m, QFuture<void> gate)
{
    // Blocks the configuration queue on purpose. The returned future ends when the queue reaches
    // this task, and the queue then goes on only after gate has finished, so a test can act while
    // later tasks wait.
    auto holding = std::make_shared<QPromise<void>>();
    holding->start();
    QFuture<void> held = holding->future();
    m.m_configuration->appendTask(std::make_unique<runners::FutureTask>([holding, gate] {
        holding->finish();
        return gate;
    }));
    return held;
}

int RatioMeasurementTest::totalSubscriptions(const core::RatioMeasurement& m)
{
    int count = 0;
    // Sums the lists: a parameter with two subscribers and one with a single subscriber give 3.
    // Empty lists add nothing.
    for (const auto& [parameter, list] : m.subscriberTable())
        count += static_cast<int>(list.size());
    return count;
}

} // namespace dud::testing

#include <dud/core/ratio/moc_ratiomeasurement.cpp>
