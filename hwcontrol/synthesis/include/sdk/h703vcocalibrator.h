// The VCO calibration of the zek703 and zuvi486d: with the synthesizer in calibration mode, each of the seven
// bands is swept over its grid with the VCO forced into it; the readback of every point updates the band the
// instrument reports, then the bounds are adjusted and all seven bands reach the synthesizer.
#pragma once

#include <sdk/h703vcocalibration.h>
#include <sdk/vcocalibrationapplicable.h>
#include <sdk/vcomeasure.h>
#include <sdk/vnausbdevice.h>

#include <span>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaDevice;
class IVnaIO;

class H703VcoCalibrator : public IVcoCalibrator
{
public:
    H703VcoCalibrator(IVnaDevice* device, IVcoCalibrationApplicable* applicable)
        : m_device(device), m_applicable(applicable)
    {}

    // The first failing write or sweep ends the run with its code and applies nothing; the instrument is
    // taken out of VCO mode on every way out (best effort, the first error stays the result) and the
    // synthesizer leaves calibration mode.
    asio::awaitable<std::error_code> calibrate(IVnaIO* io) override;

    // The records of one band sweep over its frequencies: status 2 sets the point valid with its codes in the
    // band the instrument reports (1 to 7), another status clears it; other bands change nothing.
    static void applyRecords(std::span<const VcoRecord> records, const std::vector<double>& frequencies,
                             H703VcoCalibration& calibration);

    const H703VcoCalibration& calibration() const { return m_calibration; }

private:
    asio::awaitable<std::error_code> writeVcoMode(IVnaIO* io, bool enable);
    asio::awaitable<std::error_code> run(IVnaIO* io);

    IVnaDevice* m_device;
    IVcoCalibrationApplicable* m_applicable;
    H703VcoCalibration m_calibration;
};

} // namespace sdk
