// The calibration kits an automatic calibration needs for one module: on request it reads the
// module's port states, characterization and standards and builds one kit per combination of
// module ports and port state, kept until the pool is reset.
#pragma once

#include <dud/core/acm/acmcalibrationkit.h>
#include <dud/core/externaldevices/acmdevice.h>
#include <dud/utils/error.h>
#include <dud/utils/future/task.h>

#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace dud::core {

class AcmCalibrationKitPool : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode
    {
        Unknown = 1,
        NoDevice,
        InvalidCharacterizationData,
        NoPortStates,
        IncompleteRequest,
        Canceled,
    };
    using Error = utils::EnumError<ErrorCode>;

    struct KitKey
    {
        std::vector<std::uint32_t> ports;
        std::int32_t state = 0;
        friend bool operator==(const KitKey&, const KitKey&) = default;
    };
    struct KitKeyHash
    {
        std::size_t operator()(const KitKey& key) const;
    };

    struct SetupRequest
    {
        std::optional<AcmDeviceAssociation> device;
        std::vector<std::uint32_t> acmPorts;
        std::optional<std::uint32_t> sourceAcmPort;
        std::uint32_t calibrationType = 1;
        std::uint32_t characterizationIndex = devices::IAcmDevice::kFactoryCharacterization;
    };

    struct ConfigData
    {
        devices::acm::CharacterizationData characterization;
        std::unordered_map<std::uint32_t, std::vector<AcmCalibrationKit::StandardInfo>> standards;
    };

    AcmCalibrationKitPool(utils::Association<ConnectorCollection> connectors, QObject* parent = nullptr);
    ~AcmCalibrationKitPool() override;

    static const std::error_category& errorCategory();

    // Starts reading the module (a request without a device is dropped); ends with setupCompleted
    // or setupErrorOccurred. A setup still running is canceled silently.
    void setup(SetupRequest request);
    // Cancels a running setup and destroys every kit; no signal.
    void reset();
    bool hasKits() const { return !m_kits.empty(); }
    std::optional<std::reference_wrapper<AcmCalibrationKit>> kit(KitKey key);

signals:
    void setupCompleted();
    void setupErrorOccurred(dud::core::AcmCalibrationKitPool::Error error);
    // Every kit handed out before is gone (reset, a failed setup, destruction).
    void kitsDropped();

private:
    using SetupResult = std::expected<void, Error>;
    static utils::future::Task<SetupResult> setupTask(QPointer<AcmCalibrationKitPool> pool,
                                                      SetupRequest request);
    void assemble(const ConfigData& data);
    void onSetupFinished(QFuture<SetupResult> future, quint64 generation);
    void dropKits();

    utils::Association<ConnectorCollection> m_connectors;
    std::unordered_map<KitKey, AcmCalibrationKit, KitKeyHash> m_kits;
    utils::future::Task<SetupResult> m_setupTask;
    quint64 m_generation = 0;
};

std::error_code make_error_code(AcmCalibrationKitPool::ErrorCode code);
using AcmCalibrationKitPoolError = AcmCalibrationKitPool::Error;

} // namespace dud::core
