/*
 * Measures the power at single ports and keeps the results per channel until they are collected as
 * calibration data. performMeasureProcess() checks its preconditions, starts a step on the
 * channel's record and leaves the rest to measuredstep::follow(), which calls back the hooks to
 * store the data and release the step. Setting the VNA or the sensor drops the records of all
 * channels, which also cancels their sweeps, so a caller has to measure again afterwards.
 */
#include <dud/core/power/powercalibrationcontroller.h>

#include "measuredstep.h"

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/core/power/powercalibrationstep.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

namespace dud::core {

struct PowerCalibrationController::Records
    : measuredstep::ChannelRecords<std::vector<PowerCalibrationPortData>>
{
    using ChannelRecords::ChannelRecords;
};

// Deletion is deferred because run() still emits signals on the step after it has finished the
// promise that leads to the release.
void PowerCalibrationController::StepDeleter::operator()(PowerCalibrationStep* step) const
{
    if (step)
        step->deleteLater();
}

const std::error_category& PowerCalibrationController::errorCategory()
{
    // A single static object, because std::error_code compares categories by address.
    static const MessageTableCategory category(
        "power calibration controller",
        {
            "Required power calibration data is unavailable.",
            "Cannot start a new measurement while one is already in progress.",
            "No VNA device associated with the calibration controller.",
            "No power sensor associated with the calibration controller.",
            "The specified port index is invalid for the current channel.",
            "The channel measurement does not support power measurement on the given port.",
        });
    return category;
}

std::error_code make_error_code(PowerCalibrationController::ErrorCode code)
{
    return {static_cast<int>(code), PowerCalibrationController::errorCategory()};
}

PowerCalibrationController::PowerCalibrationController(utils::Association<TriggerControl> triggerControl,
                                                       QObject* parent)
    : QObject(parent), m_triggerControl(triggerControl),
      m_records(std::make_unique<Records>(this, triggerControl.get()))
{}

PowerCalibrationController::~PowerCalibrationController()
{
    // Done in the body, while all members still exist, because the hooks reach for m_records and
    // m_activeSteps.
    cleanupAllChannelData();
}

auto PowerCalibrationController::vnaDevice() const -> Result<VnaAssociation>
{
    if (!m_vnaDevice)
        return std::unexpected(Error(ErrorCode::NoVnaDevice));
    return *m_vnaDevice;
}

auto PowerCalibrationController::setVnaDevice(std::optional<VnaAssociation> vna) -> Result<void>
{
    m_vnaDevice = std::move(vna);
    cleanupAllChannelData();
    return {};
}

auto PowerCalibrationController::setPowerSensor(std::optional<SensorAssociation> sensor) -> Result<void>
{
    m_powerSensor = std::move(sensor);
    cleanupAllChannelData();
    return {};
}

auto PowerCalibrationController::performMeasureProcess(utils::Association<Channel> channel, int port)
    -> Result<QFuture<void>>
{
    // Both the optional and the association inside it may be empty, so both are tested before the
    // device is used.
    if (!m_vnaDevice || !*m_vnaDevice)
        return std::unexpected(Error(ErrorCode::NoVnaDevice));
    if (!m_powerSensor || !*m_powerSensor)
        return std::unexpected(Error(ErrorCode::NoPowerSensor));
    if (!channel)
        return std::unexpected(Error(ErrorCode::MeasurementNotSupported));
    // Ports count from zero: a device with 4 ports accepts 0 to 3.
    if (port < 0 || port >= (*m_vnaDevice)->constraints().portsCount())
        return std::unexpected(Error(ErrorCode::InvalidPortIndex));
    const MeasureParameter parameter(constants::powerType(), vna::ScanPorts(port, port));
    if (!channel->measurement() || !channel->measurement()->supportedMeasureParams().contains(parameter))
        return std::unexpected(Error(ErrorCode::MeasurementNotSupported));
    // The record is made on first use. The busy test looks only at this channel's own measurer, so
    // a sweep on another channel does not block this one.
    auto& record = m_records->get(channel.get());
    if (record.measurer->inProgress())
        return std::unexpected(Error(ErrorCode::MeasurementInProgress));

    record.measurer->setPowerSensor(m_powerSensor->get());
    record.measurer->setCalibrationTriggerSource(CalibrationEnums::TriggerSource::Internal);
    // m_activeSteps owns the step while the sweep runs; the hooks hold only a guarded pointer to
    // it.
    m_activeSteps.emplace_back(new PowerCalibrationStep(port));
    const QPointer<PowerCalibrationStep> step(m_activeSteps.back().get());
    const QFuture<void> measured = step->measure(record.measurer.get());

    // The hooks use this pointer only to look up the record and do not dereference it, so it may
    // outlive the channel.
    Channel* key = channel.get();
    measuredstep::Hooks hooks;
    hooks.store = [this, key, port, step] {
        auto* record = m_records->find(key);
        // A record dropped during the sweep takes its data with it, so there is nowhere left to
        // store the result.
        if (!record || !step)
            return;
        auto& ports = record->data;
        // Keeps one entry per port, with the newest last: measuring ports 0, 1 and 0 again leaves
        // the order 1, 0.
        std::erase_if(ports, [port](const PowerCalibrationPortData& p) { return p.port == port; });
        ports.push_back({port, step->frequencies(), step->measuredPower()});
    };
    hooks.cancelMeasurer = [this, key] { m_records->cancelMeasurer(key); };
    hooks.release = [this, step] {
        if (!step)
            return;
        step->finalize();
        // Erasing the entry runs StepDeleter, so the step itself lives on until the event loop
        // deletes it.
        std::erase_if(m_activeSteps, [&](const auto& owned) { return owned.get() == step.data(); });
    };
    return measuredstep::follow(this, measured, step.data(), std::move(hooks));
}

auto PowerCalibrationController::makePowerCalibrationData(utils::Association<Channel> channel) const
    -> Result<PowerCalibrationData>
{
    const auto* record = m_records->find(channel.get());
    // A record without finished measurements is enough: the result then holds an empty list, so
    // success does not mean that all ports were measured.
    if (!channel || !record)
        return std::unexpected(Error(ErrorCode::DataUnavailable));
    return PowerCalibrationData{record->data};
}

void PowerCalibrationController::finalizeChannelNow(utils::Association<Channel> channel)
{
    if (auto* record = m_records->find(channel.get()); channel && record)
        record->measurer->finalizeNow();
}

void PowerCalibrationController::suppressNextChannelFinalize(utils::Association<Channel> channel)
{
    // Uses get() and not find(), so the request also works before the channel's first measurement,
    // by creating the record.
    if (channel)
        m_records->get(channel.get()).measurer->suppressNextFinalize();
}

void PowerCalibrationController::cleanupChannelData(utils::Association<Channel> channel)
{
    // Discards the measured ports and cancels a running sweep; a channel without a record is
    // ignored.
    m_records->drop(channel.get());
}

void PowerCalibrationController::cleanupAllChannelData()
{
    m_records->dropAll();
}

} // namespace dud::core

#include <dud/core/power/moc_powercalibrationcontroller.cpp>
