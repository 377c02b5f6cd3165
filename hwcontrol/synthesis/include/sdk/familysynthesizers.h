// The synthesizers and VCO calibrators of the reflectometer, VU371, ZE3146, Vi4817 and Pelvar families, as
// far as their device objects build them. Their frequency plans, VCO tables and calibrations come with the
// synthesizers' own build: until then a table read is refused (general error 5) and a VCO calibration fails
// (vna error 3), never reported as done, and no point settings are made.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/devicetraits.h>
#include <sdk/p5471synthesizer.h>
#include <sdk/synthesizer3146.h>
#include <sdk/synthesizer93822.h>
#include <sdk/synthesizerh29.h>
#include <sdk/synthesizervu371.h>
#include <sdk/u7293synthesizer.h>
#include <sdk/vcocalibrationapplicable.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vi4817ddsdetector.h>
#include <sdk/vi4817synthesizer.h>
#include <sdk/vnausbdevice.h>
#include <sdk/vu371pointparameters.h>
#include <sdk/vu371vcocalibrator.h>

#include <memory>

namespace sdk {

class IVnaDevice;
class IVnaIO;

// A synthesizer whose tables are not read yet.
class FamilySynthesizer : public AbstractSynthesizer
{
public:
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
};

class SynthesizerH703 : public FamilySynthesizer, public IVcoCalibrationApplicable
{
};

// A VCO calibrator whose calibration is not built yet: it fails with vna error 3.
class FamilyVcoCalibrator : public IVcoCalibrator
{
public:
    asio::awaitable<std::error_code> calibrate(IVnaIO* io) override;
};

class H703VcoCalibrator : public FamilyVcoCalibrator
{
public:
    H703VcoCalibrator(IVnaDevice* device, IVcoCalibrationApplicable* synthesizer)
        : m_device(device), m_synthesizer(synthesizer)
    {}

private:
    IVnaDevice* m_device;
    IVcoCalibrationApplicable* m_synthesizer;
};

} // namespace sdk
