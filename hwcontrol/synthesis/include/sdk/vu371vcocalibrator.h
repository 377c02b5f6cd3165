// The VCO calibration of the zuvi371: one sweep of 2500 points from 7.5 to 15 GHz in VCO mode, in which the
// instrument reports for every point the readback of both VCOs; the readbacks become the synthesizer's two
// VCO tables.
#pragma once

#include <sdk/vnausbdevice.h>
#include <sdk/vcomeasure.h>

#include <span>
#include <system_error>

namespace sdk {

class IVnaDevice;
class IVnaIO;
class IStimulus;
class SynthesizerVU371;
class VU371VcoTables;

class VU371VcoCalibrator : public IVcoCalibrator
{
public:
    static constexpr int kPoints = 2500;
    static constexpr double kStart = 7.5e9;
    static constexpr double kStop = 15e9;

    VU371VcoCalibrator(IVnaDevice* device, SynthesizerVU371* synthesizer)
        : m_device(device), m_synthesizer(synthesizer)
    {}

    // The synthesizer is in VCO calibration mode exactly while the run is active. A record whose status is
    // not 2 fails the run with "vna" 3 and applies nothing; the VCO mode of the instrument is switched off on
    // every way out (best effort), and that write's error never replaces an earlier one.
    asio::awaitable<std::error_code> calibrate(IVnaIO* io) override;

    // The tables of a run's records, point by point at the stimulus frequencies; "vna" 3 for a record whose
    // status is not 2. Records of points outside the tables are dropped.
    static std::error_code fillTables(std::span<const VcoRecord> records, const IStimulus& stimulus,
                                      VU371VcoTables& tables);

private:
    asio::awaitable<std::error_code> writeVcoMode(IVnaIO* io, bool enable);
    asio::awaitable<std::error_code> run(IVnaIO* io);

    IVnaDevice* m_device;
    SynthesizerVU371* m_synthesizer;
};

} // namespace sdk
