// The VU371's side of the CVA power calibration: its default plan and preset, the preparation that puts the
// power control into direct level-code mode with the factory receiver correction on, the level code of
// each sweep, the apply into the power module (keeping the calibration it replaces) and the save into the
// instrument's file memory; release restores the device and keeps a new calibration only when it was both
// applied and saved.
#pragma once

#include <sdk/calibrations/cvapowercalibrationadaptor.h>
#include <sdk/vnafilememory.h>
#include <sdk/vu371powercalibration.h>

#include <functional>
#include <memory>

namespace sdk {
class VU371VnaUsbDevice;
}

namespace sdk::service::calibrations {

class VU371CVAPowerCalibrationDeviceAdaptor : public ICVAPowerCalibrationDeviceAdaptor
{
public:
    using FileMemorySource = std::function<std::shared_ptr<IVnaFileMemory>()>;

    // Without a file-memory source the adaptor makes a new file memory over the device's I/O at every save.
    explicit VU371CVAPowerCalibrationDeviceAdaptor(VU371VnaUsbDevice& device, FileMemorySource fileMemory = {});

    bool isAvailable() const override;
    ConfigurationPolicy configurationPolicy() const override { return ConfigurationPolicy::Configurable; }
    std::optional<FrequencyPlan> defaultFrequencyPlan() const override;
    CVAPowerCalibrationPreset preset() const override;
    std::optional<CalibrationInfo> storedCalibrationInfo(std::uint8_t port) const override;
    float temperature() const override;
    asio::awaitable<Result> prepare() override;
    asio::awaitable<Result> release() override;
    Result applyCode(std::uint16_t code, std::uint64_t index) override;
    Result apply(const CVAPowerCalibrationResult& result) override;
    asio::awaitable<Result> save(const CVAPowerCalibrationResult& result, utils::IProgressReport* progress) override;

    bool isPrepared() const { return m_prepared; }

private:
    // A new file memory over the device's I/O; none without one.
    static std::shared_ptr<IVnaFileMemory> deviceFileMemory(VU371VnaUsbDevice& device);

    VU371VnaUsbDevice& m_device;
    FileMemorySource m_fileMemory;
    std::int32_t m_savedPowerControlMode = 0;
    std::int32_t m_savedDacControlMode = 0;
    std::uint16_t m_savedDacA = 0;
    std::uint16_t m_savedDacB = 0;
    std::uint16_t m_savedUnionDac = 0;
    bool m_receiverCorrectionWasEnabled = false;
    bool m_backupTaken = false;
    std::optional<VU371PowerCalibration> m_backup;
    bool m_prepared = false;
    bool m_applied = false;
    bool m_saved = false;
};

} // namespace sdk::service::calibrations
