/*
 * Supplies the fixed settings for the calibration: the frequency plan, the DAC codes and the
 * measurement limits, with bandwidths taken from the device spec.
 */
#include <sdk/calibrations/vu371cvapowercalibrationpreset.h>
#include <sdk/devicespec.h>

namespace sdk::service::calibrations::vu371cva {

FrequencyPlan defaultPlan()
{
    // Each entry reads as first frequency, last frequency and point count. The segments do not
    // overlap: one ending at 2499999990 is followed by one starting at 2499999991, whose 9 points
    // cover each integer up to 2499999999.
    return FrequencyPlan{{{10000000, 999999999, 101},
                          {1000000000, 2499999990, 51},
                          {2499999991, 2499999999, 9},
                          {2500000000, 4999999990, 51},
                          {4999999991, 4999999999, 9},
                          {5000000000, 7499999990, 51},
                          {7499999991, 7499999999, 9},
                          {7500000000, 14999999990, 51},
                          {14999999991, 14999999999, 9},
                          {15000000000, 24000000000, 51}}};
}

std::vector<std::uint16_t> presetCodes()
{
    std::vector<std::uint16_t> codes;
    // The loop yields 0, 25, 50 up to 4075, which is 164 codes. The top code 4095 is no multiple
    // of 25 and is added afterwards, making 165 in ascending order.
    for (std::uint16_t code = 0; code <= 4094; code += 25)
        codes.push_back(code);
    codes.push_back(4095);
    return codes;
}

CVAPowerCalibrationPreset preset(const DeviceSpec* spec)
{
    CVAPowerCalibrationPreset preset;
    // Without a spec the bandwidth list is left as constructed; the remaining settings do not
    // depend on the device.
    if (spec)
        preset.ifBandwidths.assign(spec->ifbwValues.begin(), spec->ifbwValues.end());
    preset.minSignalToNoise = kMinSignalToNoise;
    preset.noiseFloorOffset = kNoiseFloorOffset;
    preset.maxIfBandwidth = kMaxIfBandwidth;
    preset.codes = presetCodes();
    return preset;
}

} // namespace sdk::service::calibrations::vu371cva
