/*
 * Runs receiver measurements on a channel and keeps the results in one record per channel.
 * performMeasureProcess checks the request, starts a ReceiverCalibrationStep on the record's
 * measurer and returns a future; its hooks copy the step's values into the record and let the step
 * go. makeCalibrationData gives a copy of that record, and the cleanup methods drop it. A device
 * has to be set first, for a reference receiver a power sensor too, and setting a device discards
 * what was recorded.
 */
#include <dud/core/power/receivercalibrationcontroller.h>

#include "measuredstep.h"

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/core/power/receivercalibrationstep.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/devices/vnabase.h>

#include <limits>

namespace dud::core {

struct ReceiverCalibrationController::Records : measuredstep::ChannelRecords<ReceiverCalibrationData>
{
    using ChannelRecords::ChannelRecords;
};

// Deletion waits for the event loop, so a step dropped from m_liveSteps stays valid until the
// signal or callback in progress has returned.
void ReceiverCalibrationController::StepDeleter::operator()(ReceiverCalibrationStep* step) const
{
    if (step)
        step->deleteLater();
}

const std::error_category& ReceiverCalibrationController::errorCategory()
{
    // One instance for the whole program: std::error_code compares categories by address, so a
    // second one would make equal codes differ.
    static const MessageTableCategory category(
        "receiver calibration controller",
        {
            "Required receiver calibration data is unavailable.",
            "Cannot start a new measurement while one is already in progress.",
            "No VNA device associated with the calibration controller.",
            "The specified port index is invalid for the current channel.",
            "The channel measurement does not support receiver measurement on the given port.",
        });
    return category;
}

std::error_code make_error_code(ReceiverCalibrationController::ErrorCode code)
{
    return {static_cast<int>(code), ReceiverCalibrationController::errorCategory()};
}

ReceiverCalibrationController::ReceiverCalibrationController(
    utils::Association<TriggerControl> triggerControl, QObject* parent)
    : QObject(parent), m_triggerControl(triggerControl),
      m_records(std::make_unique<Records>(this, triggerControl.get()))
{}

ReceiverCalibrationController::~ReceiverCalibrationController()
{
    m_liveSteps.clear();
    cleanupAllChannelData();
}

auto ReceiverCalibrationController::setVnaDevice(std::optional<VnaAssociation> vna) -> Result<void>
{
    m_vnaDevice = std::move(vna);
    // Recorded values belong to the device they were taken with, so they are dropped even when the
    // same device is set again.
    cleanupAllChannelData();
    return {};
}

auto ReceiverCalibrationController::vnaDevice() const -> Result<VnaAssociation>
{
    if (!m_vnaDevice || !*m_vnaDevice)
        return std::unexpected(Error(ErrorCode::NoVnaDevice));
    return *m_vnaDevice;
}

bool ReceiverCalibrationController::isVnaConnected() const
{
    return m_vnaDevice && *m_vnaDevice && (*m_vnaDevice)->connectionState() == devices::VnaBase::Connected;
}

// Each refusal returns before the measurer is configured or a step is created, so a rejected call
// leaves a running measurement alone. Source power is refused because it is no receiver reading;
// ReceiverPowerCalibration takes it through its PowerCalibrationController.
auto ReceiverCalibrationController::performMeasureProcess(utils::Association<Channel> channel, int portIndex,
                                                          int sourcePortIndex, ReceiverMeasurementType type)
    -> Result<QFuture<void>>
{
    if (type == ReceiverMeasurementType::SourcePower)
        return std::unexpected(Error(ErrorCode::ReceiverMeasurementNotSupported));
    if (!m_vnaDevice || !*m_vnaDevice)
        return std::unexpected(Error(ErrorCode::NoVnaDevice));
    const int ports = (*m_vnaDevice)->constraints().portsCount();
    if (portIndex < 0 || portIndex >= ports || sourcePortIndex < 0 || sourcePortIndex >= ports)
        return std::unexpected(Error(ErrorCode::InvalidPortIndex));
    if (!channel || !channel->measurement())
        return std::unexpected(Error(ErrorCode::ReceiverMeasurementNotSupported));
    const bool reference = type == ReceiverMeasurementType::ReferenceReceiver;
    const auto& supported = channel->measurement()->supportedMeasureParams();
    // A reference receiver is read with its own port as the source, a test receiver with the given
    // source port: for portIndex 1 and sourcePortIndex 0 the pairs are (1, 1) and (1, 0).
    // ReceiverCalibrationStep::paramsToMeasure builds the same parameters, so the two have to stay
    // in agreement.
    const MeasureParameter raw(reference ? constants::referenceRawType() : constants::testRawType(),
                               vna::ScanPorts(portIndex, reference ? portIndex : sourcePortIndex));
    if (!supported.contains(raw))
        return std::unexpected(Error(ErrorCode::ReceiverMeasurementNotSupported));
    // The reference reading is set against a sensor reading, so it needs both a sensor and a
    // measurement that delivers power on that port.
    if (reference && (!m_powerSensor || !supported.contains(MeasureParameter(
                                            constants::powerType(), vna::ScanPorts(portIndex, portIndex)))))
        return std::unexpected(Error(ErrorCode::ReceiverMeasurementNotSupported));
    auto& record = m_records->get(channel.get());
    if (record.measurer->inProgress())
        return std::unexpected(Error(ErrorCode::MeasurementInProgress));

    record.measurer->setCalibrationTriggerSource(CalibrationEnums::TriggerSource::Internal);
    if (reference)
        record.measurer->setPowerSensor(m_powerSensor.data());
    constexpr double largest = std::numeric_limits<double>::max();
    const IStimulus* stimulus = channel->stimulusKeeper()->currentStimulus();
    // The exact class PowerStimulus is asked for, so a class derived from it does not count. Power
    // levels can be negative, hence lowest(), the most negative double; min() would be the
    // smallest positive one. Other sweeps start at 0.
    const bool powerSweep = stimulus && stimulus->metaObject() == &PowerStimulus::staticMetaObject;
    const utils::Range<double> range{powerSweep ? std::numeric_limits<double>::lowest() : 0.0, largest};

    m_liveSteps.emplace_back(new ReceiverCalibrationStep(portIndex, sourcePortIndex, type, range));
    // m_liveSteps owns the step. The hooks hold a QPointer, which turns null when the step is
    // deleted, so a late hook can tell and stops.
    const QPointer<ReceiverCalibrationStep> step(m_liveSteps.back().get());
    const QFuture<void> measured = step->measure(record.measurer.get());

    Channel* key = channel.get();
    measuredstep::Hooks hooks;
    hooks.store = [this, key, portIndex, type, step] {
        auto* record = m_records->find(key);
        if (!record || !step)
            return;
        auto& entries = record->data.portData;
        // Measuring the same port and type again replaces the earlier entry: two reference runs on
        // port 0 leave one entry, the later one.
        entries.removeIf([&](const ReceiverCalibrationPortData& entry) {
            return entry.portIndex == portIndex && entry.measurementType == type;
        });
        entries.append(
            {portIndex, step->abscissaValues(), step->receiverValues(), step->measuredPower(), type});
    };
    hooks.cancelMeasurer = [this, key] { m_records->cancelMeasurer(key); };
    hooks.release = [this, step] {
        if (!step)
            return;
        step->finalize();
        std::erase_if(m_liveSteps, [&](const auto& owned) { return owned.get() == step.data(); });
    };
    return measuredstep::follow(this, measured, step.data(), std::move(hooks));
}

// A channel whose measurement has stored nothing yet gives data without entries, not an error, so
// callers have to look for the entry they need, as cacheStepData does.
auto ReceiverCalibrationController::makeCalibrationData(utils::Association<Channel> channel) const
    -> Result<ReceiverCalibrationData>
{
    const auto* record = m_records->find(channel.get());
    if (!channel || !record)
        return std::unexpected(Error(ErrorCode::DataUnavailable));
    return record->data;
}

void ReceiverCalibrationController::finalizeChannelNow(utils::Association<Channel> channel)
{
    if (auto* record = m_records->find(channel.get()); channel && record)
        record->measurer->finalizeNow();
}

void ReceiverCalibrationController::suppressNextChannelFinalize(utils::Association<Channel> channel)
{
    // Uses get, not find, so the request also takes hold on a channel that has not been measured
    // yet.
    if (channel)
        m_records->get(channel.get()).measurer->suppressNextFinalize();
}

void ReceiverCalibrationController::cleanupChannelData(utils::Association<Channel> channel)
{
    m_records->drop(channel.get());
}

void ReceiverCalibrationController::cleanupAllChannelData()
{
    m_records->dropAll();
}

} // namespace dud::core

#include <dud/core/power/moc_receivercalibrationcontroller.cpp>
