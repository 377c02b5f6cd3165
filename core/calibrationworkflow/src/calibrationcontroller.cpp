/*
 * Runs a VNA calibration for each channel: it measures standards from a calibration kit into a
 * per-channel data pool, then solves that pool into a corrector. A device must be set first, since
 * chooseCalibration, performMeasureProcess and makeCorrector refuse to work without one; measuring
 * needs a kit as well. Per-channel records are keyed by channel address and hold the type, ports,
 * subclass index, port preset, measurer and pool. A measurement builds a step from the kit, runs
 * it on the channel's measurer and gives a future; makeCorrector later reads the pool. Failures
 * come back as error codes inside a Result.
 */
#include <dud/core/calibrationworkflow/calibrationcontroller.h>

#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/calibrationworkflow/standardmeasure.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/fullcalibrations.h>
#include <netcalc/calibration/responsecalibrations.h>
#include <netcalc/calibration/trlcalibration.h>

#include <QDateTime>
#include <QPromise>

#include <algorithm>

namespace dud::core {

using calibration::ClassType;

namespace {

const MessageTableCategory& controllerCategory()
{
    // The list carries no codes, so a message is tied to its code by position alone: a new error
    // code needs its text at the matching place here. The object is static because
    // std::error_category instances compare by address, so equal codes must share one instance.
    static const MessageTableCategory category(
        "calibration controller",
        {
            "Required calibration data is unavailable.",
            "No VNA device associated with the calibration controller.",
            "No calibration kit associated with the calibration controller.",
            "One or more port indices are invalid for the associated VNA device.",
            "Invalid port count for the selected calibration type.",
            "Invalid class type for the requested measurement.",
            "No suitable connector found for the requested measurement.",
            "No suitable standard found for the requested measurement.",
            "The selected subclass does not match the available standards.",
            "Cannot change calibration settings while a measurement is in progress.",
            "The channel's measurement is invalid for the requested operation.",
            "Error terms calculation failed during the calibration process.",
            "A standard the calibration method needs was not measured.",
            "The standards measured alike: the error terms cannot be solved from them.",
        });
    return category;
}

using ControllerCode = CalibrationController::ErrorCode;

// What a solver's error tells the user: a standard left out, standards that cannot be told apart,
// or another failure.
ControllerCode solverFailureCode(calibration::CalibrationErrors error)
{
    using E = calibration::CalibrationErrors;
    // Several solver errors fold into one controller code. For example, LineNotMeasured and
    // ThruNotMeasured both become CalibrationIncomplete, while UnknownError, which has no case
    // here, falls to the default and becomes ErrorTermsCalculationFailed. A new solver error lands
    // in that default until it gets a case.
    switch (error) {
    case E::MissingTerms:
    case E::OnePortNotMeasured:
    case E::ClassNotMeasured:
    case E::StandardDataNotMeasured:
    case E::ThruNotMeasured:
    case E::ThruDataNotMeasured:
    case E::NotAllThruMeasured:
    case E::LineNotMeasured:
        return ControllerCode::CalibrationIncomplete;
    case E::DivisionByZero:
    case E::StandardsAlike:
        return ControllerCode::StandardsAlike;
    default:
        return ControllerCode::ErrorTermsCalculationFailed;
    }
}

// Returning std::unexpected rather than a Result lets one helper serve functions with different
// value types, since it converts to a Result of each of them.
std::unexpected<CalibrationController::Error> controllerFailure(ControllerCode code)
{
    return std::unexpected(CalibrationController::Error(code));
}

// The solver's own account of its failure, kept as the cause of the controller's error so that
// what the user reads says why the terms could not be calculated and what to do about it.
class SolverError : public utils::ErrorBase
{
public:
    explicit SolverError(calibration::CalibrationErrors error) : m_error(error) {}
    std::string message() const override { return calibration::calibrationErrorText(m_error).toStdString(); }

private:
    calibration::CalibrationErrors m_error;
};

// Gives the error two layers: the controller code that callers can branch on, and the solver's own
// text as its cause.
std::unexpected<CalibrationController::Error> solverFailure(calibration::CalibrationErrors error)
{
    return std::unexpected(CalibrationController::Error(solverFailureCode(error), SolverError(error)));
}

// The preset entry of a port that a standard's connector faces.
CalibrationPort portOf(int port, const GenderedSpecBasedConnector& connector, const ConnectorWrapper& entry)
{
    return CalibrationPort{port, true, connector.gender(), connector.specification()->type(),
                           entry.connector()->impedance()};
}

std::shared_ptr<vna::IFrequencyPoints> sharedPoints(std::unique_ptr<StimulusFrequencyPoints> points)
{
    return std::shared_ptr<vna::IFrequencyPoints>(std::move(points));
}

// Looks up the measure types allowed for each parameter's own set of ports, and one missing type
// makes the whole answer false. An empty parameter list counts as supported.
bool supports(const Measurement& measurement, const std::vector<MeasureParameter>& parameters)
{
    const SupportedMeasureParameters& table = measurement.supportedMeasureParams();
    return std::all_of(parameters.begin(), parameters.end(), [&](const MeasureParameter& parameter) {
        return table.types(parameter.ports()).contains(parameter.measureType());
    });
}

} // namespace

// Follows the standard library's naming convention for building a std::error_code from an enum.
// The number is meaningful only together with the controller's category.
std::error_code make_error_code(CalibrationController::ErrorCode code)
{
    return {static_cast<int>(code), CalibrationController::errorCategory()};
}

const std::error_category& CalibrationController::errorCategory()
{
    return controllerCategory();
}

// Deletion is left to the event loop because a step can be dropped from the callback that reports
// its own measurement, when its code may still be on the call stack.
void CalibrationController::StepDeleter::operator()(IStandardMeasureStep* step) const
{
    if (step)
        step->deleteLater();
}

// The measurer works in the raw data domain because the error terms are to be computed from what
// it gathers.
CalibrationController::DataForChannel::DataForChannel(TriggerControl* triggerControl, Channel* channel)
    : portPreset(std::make_unique<PortPreset>()),
      measurer(std::make_unique<CalibrationMeasurer>(triggerControl, channel,
                                                     CalibrationMeasurer::DataDomain::Raw))
{}

CalibrationController::CalibrationController(utils::Association<TriggerControl> triggerControl,
                                             utils::Association<ConnectorCollection> connectors,
                                             QObject* parent)
    : QObject(parent), m_triggerControl(triggerControl), m_connectors(connectors)
{}

// Connections are cut by hand here because the QObject base would drop them only after this
// class's members are gone, and the connected lambdas use m_channelData.
CalibrationController::~CalibrationController()
{
    m_runningSteps.clear();
    for (auto& [channel, data] : m_channelData)
        disconnectChannel(channel);
    m_channelData.clear();
}

CalibrationController::Result<void>
CalibrationController::setVnaDevice(std::optional<utils::Association<const devices::VnaBase>> vna)
{
    m_vna = vna;
    // Everything is dropped, even when the same device is set again: the ports kept in the records
    // were checked against the port count of the device in use at that time.
    cleanupAllChannelData();
    return {};
}

CalibrationController::Result<utils::Association<const devices::VnaBase>>
CalibrationController::vnaDevice() const
{
    if (!m_vna || !m_vna->get())
        return controllerFailure(ControllerCode::DataUnavailable);
    return *m_vna;
}

// Channel records stay as they are, so standards already measured remain in the pools. A stored
// subclass index also survives, and is compared with the new kit's class sizes when the next step
// is built.
CalibrationController::Result<void>
CalibrationController::setCalibrationKit(std::optional<utils::Association<const ICalibrationKit>> kit)
{
    m_kit = kit;
    return {};
}

CalibrationController::Result<utils::Association<const ICalibrationKit>>
CalibrationController::calibrationKit() const
{
    if (!m_kit || !m_kit->get())
        return controllerFailure(ControllerCode::DataUnavailable);
    return *m_kit;
}

// Ports count from zero: on a device with four ports, 0 to 3 pass and 4 is refused. The device is
// dereferenced unchecked, so callers test m_vna first. Repeated ports and an empty list pass here;
// the two-port step builders refuse repeats themselves.
CalibrationController::Result<void> CalibrationController::checkPorts(const std::vector<int>& ports) const
{
    const int count = (*m_vna)->constraints().portsCount();
    if (std::any_of(ports.begin(), ports.end(), [count](int port) { return port < 0 || port >= count; }))
        return controllerFailure(ControllerCode::InvalidPortIndices);
    return {};
}

// Finds the channel's record or creates it, together with the connections that maintain it. The
// channel must not be null. Paths that only read use findData instead, so that asking a question
// does not create a record.
CalibrationController::DataForChannel&
CalibrationController::dataForChannel(utils::Association<Channel> channel)
{
    Channel* target = channel.get();
    if (auto found = m_channelData.find(target); found != m_channelData.end())
        return *found->second;
    auto data = std::make_unique<DataForChannel>(m_triggerControl.get(), target);
    data->dataPool.setFrequencies(sharedPoints(data->measurer->frequencies()));
    // The provider keeps a plain pointer to the preset, so both must live in the same record. The
    // preset is held by unique_ptr, which keeps its address fixed, and later setPort calls on it
    // change the object the provider was given.
    data->dataPool.setImpedanceProvider(
        std::make_unique<PortPresetImpedanceProvider>(data->portPreset.get()));
    data->dataPool.setAdvancedMode(true);
    connect(target->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
            [this, target](IStimulus::ConfigurationChange change) {
                if (change == 0)
                    onFrequencyPointsChanged(target);
            });
    // The channel is already being destroyed when this runs, so its address serves just as a map
    // key and is not dereferenced.
    connect(target, &QObject::destroyed, this, [this, target] { m_channelData.erase(target); });
    return *m_channelData.emplace(target, std::move(data)).first->second;
}

void CalibrationController::onFrequencyPointsChanged(Channel* channel)
{
    const auto found = m_channelData.find(channel);
    if (found == m_channelData.end())
        return;
    DataForChannel& data = *found->second;
    auto points = data.measurer->frequencies();
    // A restore of the channel announces its stimulus again; only new points drop the standards.
    if (hasSamePoints(data.dataPool, points.get()))
        return;
    // The acquisition under way belongs to the old points, so it is cancelled before the pool is
    // given the new ones.
    data.measurer->cancel();
    data.dataPool.setFrequencies(sharedPoints(std::move(points)));
}

// Gives null for a channel without a record, and also for a null channel, because the callers of
// dataForChannel reject null before a record can be made. The const_cast merely matches the map's
// key type.
const CalibrationController::DataForChannel* CalibrationController::findData(const Channel* channel) const
{
    const auto found = m_channelData.find(const_cast<Channel*>(channel));
    return found == m_channelData.end() ? nullptr : found->second.get();
}

// Nothing is stored until each check has passed, so a refused choice leaves the earlier type and
// ports in place. A successful one replaces just those two: the subclass index and the standards
// already in the pool are kept.
CalibrationController::Result<void>
CalibrationController::chooseCalibration(utils::Association<Channel> channel, CalibrationType type,
                                         const std::vector<int>& ports)
{
    if (!m_vna || !m_vna->get())
        return controllerFailure(ControllerCode::NoVnaDevice);
    if (!portCountFits(type, static_cast<int>(ports.size())))
        return controllerFailure(ControllerCode::InvalidPortCount);
    if (auto checked = checkPorts(ports); !checked)
        return checked;
    if (!channel.get())
        return controllerFailure(ControllerCode::DataUnavailable);
    DataForChannel& data = dataForChannel(channel);
    // The type decides which steps are built and how the pool is solved, so it may not change
    // under a running measurement.
    if (data.measurer->inProgress())
        return controllerFailure(ControllerCode::MeasurementInProgress);
    data.type = type;
    data.ports = ports;
    return {};
}

CalibrationController::Result<CalibrationType>
CalibrationController::choosenCalibrationType(utils::Association<Channel> channel) const
{
    const DataForChannel* data = findData(channel.get());
    if (!data)
        return controllerFailure(ControllerCode::DataUnavailable);
    return data->type;
}

CalibrationController::Result<std::vector<int>>
CalibrationController::choosenCalibrationPorts(utils::Association<Channel> channel) const
{
    const DataForChannel* data = findData(channel.get());
    if (!data)
        return controllerFailure(ControllerCode::DataUnavailable);
    return data->ports;
}

CalibrationController::Result<int>
CalibrationController::subclassIndex(utils::Association<Channel> channel) const
{
    const DataForChannel* data = findData(channel.get());
    if (!data)
        return controllerFailure(ControllerCode::DataUnavailable);
    return data->subclassIndex;
}

CalibrationController::Result<void>
CalibrationController::setSubclassIndex(utils::Association<Channel> channel, int index)
{
    // Only the lower bound can be tested here. The upper one depends on the kit and on the class
    // being measured, so the step builders compare the index with the size of the collection they
    // pick.
    if (index < 0)
        return controllerFailure(ControllerCode::SubclassMismatch);
    if (!channel.get())
        return controllerFailure(ControllerCode::DataUnavailable);
    dataForChannel(channel).subclassIndex = index;
    return {};
}

CalibrationController::Result<PortPreset>
CalibrationController::portPreset(utils::Association<Channel> channel) const
{
    const DataForChannel* data = findData(channel.get());
    if (!data)
        return controllerFailure(ControllerCode::DataUnavailable);
    // The caller receives a copy, so changing it does not affect the channel's record.
    return *data->portPreset;
}

// The pointer leads into the channel's record, or is null when there is none. It stops being valid
// when that record goes: on cleanup, when the channel is destroyed, or when a device is set.
const calibration::CalibrationDataPool*
CalibrationController::dataPool(utils::Association<Channel> channel) const
{
    const DataForChannel* data = findData(channel.get());
    return data ? &data->dataPool : nullptr;
}

CalibrationController::Result<QFuture<void>>
CalibrationController::performMeasureProcess(utils::Association<Channel> channel, ClassType classType,
                                             const std::vector<int>& ports,
                                             CalibrationEnums::TriggerSource triggerSource)
{
    if (!m_vna || !m_vna->get())
        return controllerFailure(ControllerCode::NoVnaDevice);
    if (!m_kit || !m_kit->get())
        return controllerFailure(ControllerCode::NoCalibrationKit);
    // With a thru-reflect-line calibration chosen, its thru and line connect two ports.
    const DataForChannel* chosen = findData(channel.get());
    // Read through findData so that a request refused by the checks below does not leave a new
    // record behind.
    const bool trl = chosen && chosen->type == CalibrationType::TRL;
    // The conditional applies to the whole condition on its left. With TRL chosen, Thru and Line
    // need two ports and Reflect needs one. With another type, Line expects one port and is then
    // turned away by the switch as an invalid class.
    const std::size_t expected =
        classType == ClassType::Thru || (trl && classType == ClassType::Line) ? 2 : 1;
    if (ports.size() != expected)
        return controllerFailure(ControllerCode::InvalidPortCount);
    if (auto checked = checkPorts(ports); !checked)
        return std::unexpected(checked.error());
    if (!channel.get())
        return controllerFailure(ControllerCode::DataUnavailable);
    DataForChannel& data = dataForChannel(channel);
    if (data.measurer->inProgress())
        return controllerFailure(ControllerCode::MeasurementInProgress);

    // Starting from a failure means that a class no branch handles is reported as
    // InvalidClassType.
    Result<StepPointer> built = controllerFailure(ControllerCode::InvalidClassType);
    if (trl &&
        (classType == ClassType::Thru || classType == ClassType::Reflect || classType == ClassType::Line)) {
        built = makeTrlMeasureStep(*m_kit, classType, ports, data);
    } else
        switch (classType) {
        case ClassType::Open:
        case ClassType::Short:
        case ClassType::Load:
            built = makeReflectionMeasureStep(*m_kit, classType, ports, data);
            break;
        case ClassType::Thru:
            // A full N-port calibration needs each thru in both directions: one acquisition
            // measures both, whichever way its ports are named. Only a channel that cannot sweep
            // both ways measures the one path asked for.
            if (data.type == CalibrationType::FullNPort) {
                // The attempt has to be built before it can be judged, because the step itself
                // lists the parameters it measures. If the channel lacks one of them, this step is
                // discarded and the second build writes the port preset again with the one-path
                // assignment.
                built = makeOnePathMeasureStep(*m_kit, ports, data, true);
                if (built && !supports(*channel->measurement(), (*built)->paramsToMeasure()))
                    built = makeOnePathMeasureStep(*m_kit, ports, data);
            } else {
                built = makeOnePathMeasureStep(*m_kit, ports, data);
            }
            break;
        default:
            break;
        }
    if (!built)
        return std::unexpected(built.error());
    StepPointer step = std::move(*built);
    // Tested before the step is started. On this return the step has not joined the running list
    // and is released through its deleter.
    if (!supports(*channel->measurement(), step->paramsToMeasure()))
        return controllerFailure(ControllerCode::InvalidChannelMeasurement);

    data.measurer->setCalibrationTriggerSource(triggerSource);
    // The step may be gone by the time the measurement ends, so the callback reaches it through a
    // QPointer, which turns null on deletion. The callback uses the raw pointer purely as an
    // address for finding the list entry.
    QPointer<IStandardMeasureStep> guarded(step.get());
    IStandardMeasureStep* raw = step.get();
    // The controller takes ownership before measuring begins, so the step outlives this call and
    // is already in the list if the measurement ends at once.
    m_runningSteps.push_back(std::move(step));
    const QFuture<void> measured = raw->measure(data.measurer.get());

    auto finishing = [this, guarded, raw] {
        if (guarded)
            guarded->finalize();
        const auto found = std::find_if(m_runningSteps.begin(), m_runningSteps.end(),
                                        [raw](const StepPointer& running) { return running.get() == raw; });
        if (found != m_runningSteps.end())
            m_runningSteps.erase(found);
    };
    // With a measurement that is already over, the step is finalized and dropped here, and no
    // second future is needed.
    if (measured.isFinished()) {
        finishing();
        return measured;
    }
    // The caller gets a second future, which finishes only after the step has been finalized and
    // removed from the list. Code waiting on it therefore does not run ahead of that work. The
    // promise is shared because QPromise cannot be copied, yet it must outlive this function
    // inside the callback.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    utils::onFinished(measured, this, [promise, finishing](QFuture<void> done) {
        finishing();
        // A cancelled acquisition is passed on as a cancelled future, so the caller can tell it
        // from one that completed.
        if (done.isCanceled()) {
            promise->future().cancel();
        } else {
            try {
                done.waitForFinished();
            } catch (...) {
                promise->setException(std::current_exception());
            }
        }
        promise->finish();
    });
    return result;
}

// Picks the standard by the channel's subclass index, resolves its connector, records it in the
// port preset and builds the step. The preset is written last, after the checks, so a refused
// request leaves it unchanged.
CalibrationController::Result<CalibrationController::StepPointer>
CalibrationController::makeReflectionMeasureStep(utils::Association<const ICalibrationKit> kit,
                                                 const ClassType& classType, const std::vector<int>& ports,
                                                 DataForChannel& data)
{
    // The reflect of a thru-reflect-line calibration comes from the TRL family.
    const ClassCollection* collection = classType == ClassType::Reflect
                                            ? kit->classes().trl().reflection()
                                            : soltClassCollection(classType, kit.get());
    // The index counts from zero: in a class with three standards, 2 is the last one accepted and
    // 3 is a mismatch. An empty class refuses index 0 as well.
    if (!collection || data.subclassIndex >= collection->size())
        return controllerFailure(ControllerCode::SubclassMismatch);
    const StandardView* view = collection->at(data.subclassIndex);
    const auto* standard = qobject_cast<const IOnePortStandard*>(view->standard());
    if (!standard || !standard->connector() || !standard->connector()->specification())
        return controllerFailure(ControllerCode::NoSuitableStandard);
    const auto entry = findConnector(standard->connector());
    if (!entry)
        return std::unexpected(entry.error());
    data.portPreset->setPort(portOf(ports.front(), *standard->connector(), **entry));
    // Ownership is released from the factory's pointer and taken up by a StepPointer, so that the
    // step is destroyed through StepDeleter.
    return StepPointer(
        makeReflectionStandardMeasure(*standard, view->name(), ports.front(), classType, &data.dataPool)
            .release());
}

// The two modes attach the standard the opposite way round. For ports {0, 1}, the one-path mode
// puts connector 1 on port 1 and connector 2 on port 0, with port 0 as the source. With both
// directions, connector 1 goes on port 0 and connector 2 on port 1.
CalibrationController::Result<CalibrationController::StepPointer>
CalibrationController::makeOnePathMeasureStep(utils::Association<const ICalibrationKit> kit,
                                              const std::vector<int>& ports, DataForChannel& data,
                                              bool bothDirections)
{
    const int first = ports.front();
    const int last = ports.back();
    // A pair such as {2, 2} has the right count and passes checkPorts, so it must be caught here.
    if (first == last)
        return controllerFailure(ControllerCode::InvalidPortIndices);
    const ClassCollection* collection = soltClassCollection(ClassType::Thru, kit.get());
    if (!collection || data.subclassIndex >= collection->size())
        return controllerFailure(ControllerCode::SubclassMismatch);
    const StandardView* view = collection->at(data.subclassIndex);
    const auto* standard = qobject_cast<const ITwoPortStandard*>(view->standard());
    if (!standard || !standard->connector1() || !standard->connector2() ||
        !standard->connector1()->specification() || !standard->connector2()->specification())
        return controllerFailure(ControllerCode::NoSuitableStandard);
    const auto entry1 = findConnector(standard->connector1());
    if (!entry1)
        return std::unexpected(entry1.error());
    const auto entry2 = findConnector(standard->connector2());
    if (!entry2)
        return std::unexpected(entry2.error());
    if (bothDirections) {
        // The standard's port 1 faces the first port, as the one path stores it (the path from its port
        // 1): a thru whose two ends differ is seen from the right end in both directions.
        data.portPreset->setPort(portOf(first, *standard->connector1(), **entry1));
        data.portPreset->setPort(portOf(last, *standard->connector2(), **entry2));
        return StepPointer(makeFullTwoPortStandardMeasure(*standard, view->name(), first, last, ClassType::Thru,
                                                          &data.dataPool)
                               .release());
    }
    data.portPreset->setPort(portOf(last, *standard->connector1(), **entry1));
    data.portPreset->setPort(portOf(first, *standard->connector2(), **entry2));
    CalibrationPort source;
    source.index = first;
    return StepPointer(
        makeOnePathStandardMeasure(*standard, view->name(), last, source, ClassType::Thru, &data.dataPool)
            .release());
}

// Matches by connector type and ignores gender. A missing collection, specification, entry or
// entry connector all give the same failure, so a successful result is a non-null entry that has a
// connector. The argument itself must not be null.
CalibrationController::Result<const ConnectorWrapper*>
CalibrationController::findConnector(const GenderedSpecBasedConnector* connector) const
{
    const ConnectorWrapper* entry = m_connectors && connector->specification()
                                        ? m_connectors->find(connector->specification()->type())
                                        : nullptr;
    if (!entry || !entry->connector())
        return controllerFailure(ControllerCode::NoSuitableConnector);
    return entry;
}

CalibrationController::Result<CalibrationController::StepPointer>
CalibrationController::makeTrlMeasureStep(utils::Association<const ICalibrationKit> kit, ClassType classType,
                                          const std::vector<int>& ports, DataForChannel& data)
{
    // A reflect is a one-port measurement and shares the path of the opens, shorts and loads,
    // which picks the TRL family's collection for this class.
    if (classType == ClassType::Reflect)
        return makeReflectionMeasureStep(kit, classType, ports, data);
    const TRLFamily& trl = kit->classes().trl();
    const ClassCollection* collection = classType == ClassType::Line ? trl.line() : trl.thruLine();
    const int first = ports.front();
    const int last = ports.back();
    if (first == last)
        return controllerFailure(ControllerCode::InvalidPortIndices);
    if (!collection || data.subclassIndex >= collection->size())
        return controllerFailure(ControllerCode::SubclassMismatch);
    const StandardView* view = collection->at(data.subclassIndex);
    const auto* standard = qobject_cast<const ITwoPortStandard*>(view->standard());
    // Specifications are not tested here as in the SOLT builders: findConnector refuses a
    // connector without one, so the failure reads NoSuitableConnector instead of
    // NoSuitableStandard, and portOf is not reached.
    if (!standard || !standard->connector1() || !standard->connector2())
        return controllerFailure(ControllerCode::NoSuitableStandard);
    const auto entry1 = findConnector(standard->connector1());
    if (!entry1)
        return std::unexpected(entry1.error());
    const auto entry2 = findConnector(standard->connector2());
    if (!entry2)
        return std::unexpected(entry2.error());
    // Standard port 1 faces the first port here: both directions are measured.
    data.portPreset->setPort(portOf(first, *standard->connector1(), **entry1));
    data.portPreset->setPort(portOf(last, *standard->connector2(), **entry2));
    if (classType == ClassType::Line)
        return StepPointer(
            makeLineStandardMeasure(*standard, view->name(), first, last, &data.dataPool).release());
    return StepPointer(
        makeFullTwoPortStandardMeasure(*standard, view->name(), first, last, ClassType::Thru, &data.dataPool)
            .release());
}

// Solves the standards in the channel's pool and wraps the terms in a corrector. It needs the
// device for the identity stored with the result, but no kit, and it leaves the channel's record
// unchanged. The caller owns the corrector.
CalibrationController::Result<std::unique_ptr<ICorrector>>
CalibrationController::makeCorrector(utils::Association<Channel> channel) const
{
    if (!m_vna || !m_vna->get())
        return controllerFailure(ControllerCode::NoVnaDevice);
    const DataForChannel* data = findData(channel.get());
    if (!data)
        return controllerFailure(ControllerCode::DataUnavailable);
    const std::vector<int>& ports = data->ports;
    // A record can exist before a calibration is chosen, for instance after setSubclassIndex. The
    // calls to front, back and subspan below need at least one port.
    if (ports.empty())
        return controllerFailure(ControllerCode::InvalidPortCount);
    // The switch below has no default branch, so a value outside the known types is turned away
    // beforehand.
    if (!isValidCalibrationType(static_cast<int>(data->type)))
        return controllerFailure(ControllerCode::ErrorTermsCalculationFailed);

    const calibration::CalibrationDataPool& pool = data->dataPool;
    // Holds an error from the start, so the result reads as a failure unless a solver replaces it.
    std::expected<vna::ErrorTerms, calibration::CalibrationErrors> terms =
        std::unexpected(calibration::CalibrationErrors::UnknownError);
    vna::CorrectorType correctorType = vna::CorrectorType::FullOnePort;
    switch (data->type) {
    case CalibrationType::FullOnePort:
        // One port is solved as the N-port case with a single entry; only the corrector type
        // differs between the two branches.
        terms = calibration::calculateFullNPort(ports, pool);
        correctorType = vna::CorrectorType::FullOnePort;
        break;
    case CalibrationType::FullNPort:
        terms = calibration::calculateFullNPort(ports, pool);
        correctorType = vna::CorrectorType::FullNPort;
        break;
    case CalibrationType::ResponseShort:
        terms = calibration::calculateReflectionNormalization(ports.front(), pool, calibration::Short);
        correctorType = vna::CorrectorType::ResponseShort;
        break;
    case CalibrationType::ResponseOpen:
        terms = calibration::calculateReflectionNormalization(ports.front(), pool, calibration::Open);
        correctorType = vna::CorrectorType::ResponseOpen;
        break;
    case CalibrationType::ResponseThru:
        // The last port goes first, the same order in which makeOnePathMeasureStep passes its
        // ports. For {0, 1} the call receives 1 and then 0.
        terms = calibration::calculateTransmissionNormalization(ports.back(), ports.front(), pool);
        correctorType = vna::CorrectorType::ResponseThru;
        break;
    case CalibrationType::OnePathNPort:
        // The first port is the driven side of the call and the rest follow as a list: {0, 1, 2}
        // gives 0 and {1, 2}. The span only views the record's vector, so nothing is copied here.
        terms = calibration::calculateEnhancedResponse(ports.front(), std::span(ports).subspan(1), pool);
        correctorType = vna::CorrectorType::EnhancedResponse;
        break;
    case CalibrationType::ResponseOpenShort:
        terms = calibration::calculateReflectionNormalization(ports.front(), pool, calibration::OpenShort);
        correctorType = vna::CorrectorType::ResponseOpenShort;
        break;
    case CalibrationType::TRL:
        terms = calibration::calculateMultiportTRL(ports, pool);
        // TRL has a solver of its own, but its terms are applied by the same corrector type as a
        // full N-port calibration.
        correctorType = vna::CorrectorType::FullNPort;
        break;
    }
    if (!terms)
        return solverFailure(terms.error());
    auto corrector = CorrectorFactory::createCorrector(correctorType, data->measurer->frequencies(),
                                                       std::move(*terms), ports);
    if (!corrector)
        return controllerFailure(ControllerCode::ErrorTermsCalculationFailed);
    corrector->setCalibrationMeta(ICorrector::CalibrationMeta{(*m_vna)->modelName(), (*m_vna)->serialNumber(),
                                                              QDateTime::currentDateTimeUtc()});
    return corrector;
}

// Undoes both connections made in dataForChannel. If they were left after a record is dropped, a
// new record for the same channel would add a second pair. The channel must still be alive,
// because its stimulus keeper is asked for.
void CalibrationController::disconnectChannel(Channel* channel)
{
    if (!channel)
        return;
    disconnect(channel->stimulusKeeper(), nullptr, this, nullptr);
    disconnect(channel, nullptr, this, nullptr);
}

// Creates the record if there is none, so the request can be made before the channel's first
// measurement.
void CalibrationController::keepChannelPreparedAfterNextMeasurement(utils::Association<Channel> channel)
{
    if (channel.get())
        dataForChannel(channel).measurer->suppressNextFinalize();
}

// Ends a running acquisition first and then finalizes the measurer at once. The record stays, with
// its chosen calibration and pool. A channel without a record is left alone.
void CalibrationController::restoreChannel(utils::Association<Channel> channel)
{
    const auto found = m_channelData.find(channel.get());
    if (found == m_channelData.end())
        return;
    CalibrationMeasurer& measurer = *found->second->measurer;
    measurer.cancel();
    measurer.finalizeNow();
}

void CalibrationController::cleanupChannelData(utils::Association<Channel> channel)
{
    const auto found = m_channelData.find(channel.get());
    if (found == m_channelData.end())
        return;
    // Cut the connections first, so that a stimulus change or the channel's destruction can no
    // longer reach the record while it is being taken down.
    disconnectChannel(found->first);
    found->second->measurer->cancel();
    m_channelData.erase(found);
}

void CalibrationController::cleanupAllChannelData()
{
    for (const StepPointer& step : m_runningSteps)
        step->cancel();
    m_runningSteps.clear();
    // The records move to a local map, so code that runs while they are torn down finds no entries
    // in m_channelData.
    auto records = std::move(m_channelData);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
    m_channelData.clear();
    for (auto& [channel, data] : records)
        disconnectChannel(channel);
    records.clear();
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_calibrationcontroller.cpp>
