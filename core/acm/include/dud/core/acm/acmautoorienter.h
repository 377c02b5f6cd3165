// Automatic detection of how an ACM module is cabled to the analyzer: the module's ports are
// switched between Short and Load one at a time while the reflection of every analyzer port is
// swept; the one analyzer port that changes belongs to the switched module port.
#pragma once

#include <dud/core/externaldevices/acmdevice.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/utils/association.h>
#include <dud/utils/error.h>
#include <dud/utils/future/task.h>

#include <QObject>

#include <cstdint>
#include <expected>
#include <map>
#include <system_error>
#include <vector>

namespace dud::core {

class AcmAutoOrienter : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode
    {
        Unknown = 1,
        NoAcmDevice,
        InvalidMeasurement,
        NoShortLoadPort,
        AcmDeviceError,
        NoUsableSignal,
        IncompleteMapping,
        AmbiguousMapping,
        Canceled,
    };
    using Error = utils::EnumError<ErrorCode>;

    struct Orientation
    {
        std::int32_t vnaPort = 0;
        std::uint32_t acmPort = 0;
        friend bool operator==(const Orientation&, const Orientation&) = default;
    };
    struct Params
    {
        std::int32_t servicePointCount = 11;
        double minReflectionMagnitude = 0.01;
        double shortLoadDeltaThresholdDb = -40.0;
    };
    struct PortBaseline
    {
        double magnitude = 0.0;
        bool belowMinimum = false;
    };
    using Result = std::expected<std::vector<Orientation>, Error>;

    static constexpr int DefaultServicePointCount = 11;
    static constexpr double DefaultMinReflectionMagnitude = 0.01;
    static constexpr double DefaultShortLoadDeltaThresholdDb = -40.0;

    AcmAutoOrienter(utils::Association<TriggerControl> triggerControl, QObject* parent = nullptr);
    ~AcmAutoOrienter() override;

    static const std::error_category& errorCategory();

    // Every given analyzer port must be paired.
    utils::future::Task<Result> requestOrientationForVnaPorts(AcmDeviceAssociation acm,
                                                              utils::Association<Channel> channel,
                                                              std::vector<int> vnaPorts, Params params);
    // Every given module port must be paired; the analyzer ports are all of the channel's.
    utils::future::Task<Result> requestOrientationForAcmPorts(AcmDeviceAssociation acm,
                                                              utils::Association<Channel> channel,
                                                              std::vector<unsigned> acmPorts, Params params);
    // The pairs found by the last request that ended with IncompleteMapping, in the order found.
    const std::vector<Orientation>& lastIncompleteOrientations() const { return m_lastIncomplete; }

private:
    utils::future::Task<Result> orient(AcmDeviceAssociation acm, utils::Association<Channel> channel,
                                       std::vector<int> vnaPorts, std::vector<unsigned> acmPorts,
                                       Params params);

    utils::Association<TriggerControl> m_triggerControl;
    std::vector<Orientation> m_lastIncomplete;
};

// The decision on measured magnitudes alone: see AcmAutoOrienter.
AcmAutoOrienter::Result
resolveOrientation(const std::map<int, AcmAutoOrienter::PortBaseline>& baselines,
                   const std::map<unsigned, std::map<int, double>>& switchedMagnitudes, double thresholdDb,
                   const std::vector<unsigned>& requestedAcmPorts,
                   std::vector<AcmAutoOrienter::Orientation>* incomplete);

std::error_code make_error_code(AcmAutoOrienter::ErrorCode code);
using AcmAutoOrienterError = AcmAutoOrienter::Error;

} // namespace dud::core
