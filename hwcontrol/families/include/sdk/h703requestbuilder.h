// The request builder of the zek703 and zuvi486d reflectometers: a register load with the 12-bit mode word,
// per-point setup records, and point records that carry the source PLL's unit-1 fields, the path and level
// bits and the LO's unit block; the short point form while the synthesizer calibrates its VCO bands.
//
// The unit-1 fields e0 to e14 of a point's source setting, as the records place them:
//   e0 integer, e1 fraction bits 0-15, e2 fraction bits 16-31, e3 output-divider-used flag, e4 VCO band,
//   e5 output-divider code, e6 direct flag, e7 reference divider, e8 post divider, e9 and e10 the low two
//   bits of the output-divider code (the divider bits of the two path selectors), e11 VCO range,
//   e12 DAC code bits 0-7, e13 DAC code bit 8, e14 capacitor code.
#pragma once

#include <sdk/reflectrequestbuilder.h>
#include <sdk/synthesizerh703.h>

#include <array>
#include <cstdint>
#include <optional>

namespace sdk {

// The fields e0 to e14 of a source setting.
std::array<std::uint32_t, 15> h703UnitFields(const H703SourceSetting& source);

class H703RequestBuilder : public ReflectRequestBuilder
{
public:
    H703RequestBuilder(const SynthesizerH703* synthesizer, const IPowerModule* powerModule,
                       const DeviceCapabilities* capabilities);

    RequestSpan configurationRequest(const PointDescriptor& point,
                                     const std::optional<PointDescriptor>& previous) override;
    RequestSpan pointRequest(const PointDescriptor& point) override;
    // The selector record with the enable byte (FA FF 01 / FA FF 00); the table is not sent.
    RequestSpan calibrationModeRequest(std::uint8_t enable, std::uint8_t) override;

    // The point power of the second signal path: the model's lowest level.
    double secondPathPower() const;
    // Whether the model inverts the path bits (zek703 revisions 2 and 3, zuvi486d revision 2).
    bool pathsInverted() const;
    RecordBytes registerLoad() const;

private:
    std::uint8_t levelBits(const PointDescriptor& point, const ReflectPlanPoint& p) const;

    const SynthesizerH703* m_h703;
    RecordBytes m_selector{};
    std::optional<std::uint16_t> m_ifCode;
    std::optional<std::uint16_t> m_ifSelect;
    std::optional<std::uint16_t> m_settle;
};

} // namespace sdk
