// The receiver calibration adaptors of the VU371 and Vi4817 families: their power modules hold the factory
// receiver correction, which an applied calibration replaces in memory and a saved one replaces in the
// instrument's file memory ("receiver_port_{}.bin").
#pragma once

#include <sdk/calibrations/basereceivercalibrationdeviceadaptor.h>

namespace sdk {
class VnaUsbDevice;
class VU371VnaUsbDevice;
class Vi4817VnaUsbDevice;
namespace corrections::io {
class PortCorrectionTables;
}
} // namespace sdk

namespace sdk::service::calibrations {

// The part both families share, over the device and the module that holds its receiver correction.
class FamilyReceiverCalibrationDeviceAdaptor : public BaseReceiverCalibrationDeviceAdaptor
{
public:
    // The device's temperature control's latest reading, 0 without one.
    float temperature() const override;
    // The held correction's info of the port (all zero without a record for it, a negative date as 0);
    // none while the module holds no receiver correction.
    std::optional<CalibrationInfo> storedCalibrationInfo(std::uint8_t port) const override;
    // Replaces the module's receiver correction with one of this port's factors (info zero).
    Result apply(const ReceiverCalibrationResult& result) override;
    // Writes the port's receiver file over the device's file memory; 12 without I/O.
    asio::awaitable<Result> save(const ReceiverCalibrationResult& result,
                                 utils::IProgressReport* progress) override;

protected:
    FamilyReceiverCalibrationDeviceAdaptor(VnaUsbDevice* device,
                                           std::weak_ptr<IFactoryCorrectionControl> control)
        : BaseReceiverCalibrationDeviceAdaptor(std::move(control)), m_device(device)
    {}
    // The receiver correction the family's power module holds; null when it holds none.
    virtual const corrections::io::PortCorrectionTables* heldCorrection() const = 0;
    // Puts the correction into the power module in place of the one it holds; false without a module.
    virtual bool replaceCorrection(corrections::io::PortCorrectionTables correction) = 0;

    VnaUsbDevice* m_device;
};

class VU371ReceiverCalibrationDeviceAdaptor : public FamilyReceiverCalibrationDeviceAdaptor
{
public:
    VU371ReceiverCalibrationDeviceAdaptor(VU371VnaUsbDevice* device,
                                          std::weak_ptr<IFactoryCorrectionControl> control);

protected:
    const corrections::io::PortCorrectionTables* heldCorrection() const override;
    bool replaceCorrection(corrections::io::PortCorrectionTables correction) override;

private:
    VU371VnaUsbDevice* m_vu371;
};

class Vi4817ReceiverCalibrationDeviceAdaptor : public FamilyReceiverCalibrationDeviceAdaptor
{
public:
    Vi4817ReceiverCalibrationDeviceAdaptor(Vi4817VnaUsbDevice* device,
                                           std::weak_ptr<IFactoryCorrectionControl> control);

protected:
    const corrections::io::PortCorrectionTables* heldCorrection() const override;
    bool replaceCorrection(corrections::io::PortCorrectionTables correction) override;
};

} // namespace sdk::service::calibrations
