#include <dud/core/power/powercalibrationcontroller.h>

#include "measuredstep.h"

#include <dud/core/calibration/calibrationmeasurer.h>
#include <dud/core/channels/channel.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/core/power/powercalibrationstep.h>
#include <dud/core/power/powersensordeviceview.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

namespace dud::core {

struct PowerCalibrationController::DataForChannel
{
    std::vector<PowerCalibrationPortData> measuredPorts;
    std::unique_ptr<CalibrationMeasurer> measurer;
    QPointer<Channel> channel;
    QMetaObject::Connection stimulusLink;
    QMetaObject::Connection destroyedLink;
};

void PowerCalibrationController::StepDeleter::operator()(PowerCalibrationStep* step) const
{
    if (step)
        step->deleteLater();
}

const std::error_category& PowerCalibrationController::errorCategory()
{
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
    : QObject(parent), m_triggerControl(triggerControl)
{}

PowerCalibrationController::~PowerCalibrationController()
{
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

auto PowerCalibrationController::dataForChannel(Channel* channel) -> DataForChannel&
{
    auto& slot = m_channelData[channel];
    if (slot)
        return *slot;
    slot = std::make_unique<DataForChannel>();
    slot->measurer = std::make_unique<CalibrationMeasurer>(m_triggerControl.get(), channel,
                                                           CalibrationMeasurer::DataDomain::Raw);
    slot->channel = channel;
    slot->stimulusLink = connect(channel->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                                 [this, channel](IStimulus::ConfigurationChange change) {
                                     if (change == IStimulus::Abscissa)
                                         cleanupChannelData(channel);
                                 });
    // A channel made later at the same address never meets this record.
    slot->destroyedLink =
        connect(channel, &QObject::destroyed, this, [this, channel] { dropRecord(channel); });
    return *slot;
}

auto PowerCalibrationController::performMeasureProcess(utils::Association<Channel> channel, int port)
    -> Result<QFuture<void>>
{
    if (!m_vnaDevice || !*m_vnaDevice)
        return std::unexpected(Error(ErrorCode::NoVnaDevice));
    if (!m_powerSensor || !*m_powerSensor)
        return std::unexpected(Error(ErrorCode::NoPowerSensor));
    if (!channel)
        return std::unexpected(Error(ErrorCode::MeasurementNotSupported));
    if (port < 0 || port >= (*m_vnaDevice)->constraints().portsCount())
        return std::unexpected(Error(ErrorCode::InvalidPortIndex));
    const MeasureParameter parameter(constants::powerType(), vna::ScanPorts(port, port));
    if (!channel->measurement() || !channel->measurement()->supportedMeasureParams().contains(parameter))
        return std::unexpected(Error(ErrorCode::MeasurementNotSupported));
    DataForChannel& record = dataForChannel(channel.get());
    if (record.measurer->inProgress())
        return std::unexpected(Error(ErrorCode::MeasurementInProgress));

    record.measurer->setPowerSensor(m_powerSensor->get());
    record.measurer->setCalibrationTriggerSource(CalibrationEnums::TriggerSource::Internal);
    m_activeSteps.emplace_back(new PowerCalibrationStep(port));
    const QPointer<PowerCalibrationStep> step(m_activeSteps.back().get());
    const QFuture<void> measured = step->measure(record.measurer.get());

    Channel* key = channel.get();
    measuredstep::Hooks hooks;
    hooks.store = [this, key, port, step] {
        const auto it = m_channelData.find(key);
        if (it == m_channelData.end() || !step)
            return;
        auto& ports = it->second->measuredPorts;
        std::erase_if(ports, [port](const PowerCalibrationPortData& p) { return p.port == port; });
        ports.push_back({port, step->frequencies(), step->measuredPower()});
    };
    hooks.cancelMeasurer = [this, key] {
        if (const auto it = m_channelData.find(key); it != m_channelData.end())
            it->second->measurer->cancel();
    };
    hooks.release = [this, step] {
        if (!step)
            return;
        step->finalize();
        std::erase_if(m_activeSteps, [&](const auto& owned) { return owned.get() == step.data(); });
    };
    return measuredstep::follow(this, measured, step.data(), std::move(hooks));
}

auto PowerCalibrationController::makePowerCalibrationData(utils::Association<Channel> channel) const
    -> Result<PowerCalibrationData>
{
    const auto it = m_channelData.find(channel.get());
    if (!channel || it == m_channelData.end())
        return std::unexpected(Error(ErrorCode::DataUnavailable));
    return PowerCalibrationData{it->second->measuredPorts};
}

void PowerCalibrationController::finalizeChannelNow(utils::Association<Channel> channel)
{
    const auto it = m_channelData.find(channel.get());
    if (channel && it != m_channelData.end())
        it->second->measurer->finalizeNow();
}

void PowerCalibrationController::suppressNextChannelFinalize(utils::Association<Channel> channel)
{
    if (channel)
        dataForChannel(channel.get()).measurer->suppressNextFinalize();
}

void PowerCalibrationController::cleanupChannelData(utils::Association<Channel> channel)
{
    dropRecord(channel.get());
}

void PowerCalibrationController::dropRecord(const Channel* key)
{
    const auto it = m_channelData.find(key);
    if (it == m_channelData.end())
        return;
    std::unique_ptr<DataForChannel> record = std::move(it->second);
    m_channelData.erase(it);
    disconnect(record->stimulusLink);
    disconnect(record->destroyedLink);
    record->measurer->cancel();
}

void PowerCalibrationController::cleanupAllChannelData()
{
    std::vector<const Channel*> keys;
    for (const auto& [key, record] : m_channelData)
        keys.push_back(key);
    for (const Channel* key : keys)
        dropRecord(key);
}

} // namespace dud::core
