// The request builders of the zek29 and zek625 reflectometers: two synthesizer units programmed by 32-bit
// register words, three of each unit merged with the point's PLL settings in every point record, six sent in
// the register-load records of the setup sequence. Also the zek625 control I/O's state switching.
#pragma once

#include <sdk/reflectrequestbuilder.h>
#include <sdk/synthesizerh29.h>

#include <cstdint>
#include <optional>

namespace sdk {

// R0, R1 and R2 of one unit: the template words t0 to t2 merged with the unit's setting.
struct H29UnitRegisters
{
    std::uint32_t r0 = 0;
    std::uint32_t r1 = 0;
    std::uint32_t r2 = 0;
    friend bool operator==(const H29UnitRegisters&, const H29UnitRegisters&) = default;
};

// Unit 1 replaces bits 0-16 of t0 by n; unit 2 keeps the high half of t0 and ORs n in, so a set bit 16 of
// its template survives. R1 and R2 carry the divider exponent and the fraction / modulus; bit 24 of R1 is set
// when flags bit 1 is clear, bit 24 of R2 when it is set.
H29UnitRegisters packH29Unit(const H29PllSetting& unit, std::uint32_t t0, std::uint32_t t1, std::uint32_t t2,
                             bool secondUnit);

// The divider record of a point as the builders read it: the zeroed record where the plan has none.
H29NativeDivider h29DividerOf(const PointDescriptor& point);

// The register-load record of a unit (1 or 2) from its nine template words; `word4` stands at bytes 8-11 and
// `rfOff` sets bit 25 of t3 on unit 1 (cleared on unit 2).
RecordBytes h29RegisterLoad(int unit, const H29RegisterWords& templates, std::uint32_t word4, bool rfOff);

class H29RequestBuilder : public ReflectRequestBuilder
{
public:
    H29RequestBuilder(const SynthesizerH29* synthesizer, const IPowerModule* powerModule,
                      const DeviceCapabilities* capabilities);

    // Point 0 re-emits everything; later points only what changed.
    RequestSpan configurationRequest(const PointDescriptor& point,
                                     const std::optional<PointDescriptor>& previous) override;
    RequestSpan pointRequest(const PointDescriptor& point) override;
    const SynthesizerH29* synthesizer() const { return m_h29; }

private:
    const SynthesizerH29* m_h29;
    std::uint16_t m_ifCode = 0;
    std::uint16_t m_settle = 0;
    std::uint8_t m_ifSelection = 0;
    std::uint8_t m_selector = 0;
};

class H625BaseRequestBuilder : public ReflectRequestBuilder
{
public:
    H625BaseRequestBuilder(const DeviceCapabilities* capabilities, const SynthesizerH625* synthesizer,
                           const IPowerModule* powerModule);

    // Does not keep the point: the mode request always uses the fallback point.
    RequestSpan pointRequest(const PointDescriptor& point) override;
    const SynthesizerH625* synthesizer() const { return m_h625; }
    std::uint32_t lastFrequencyWord() const { return m_frequencyWord; }

protected:
    // Computes the frequency word of a point, keeps it and writes it into the unit-1 register load.
    virtual std::uint32_t frequencyWord(const PointDescriptor& point) = 0;
    // Bytes 2-25 and 28 of the point record.
    virtual void packPointRegisters(RecordBytes& record, const H29NativeDivider& divider) = 0;

    const SynthesizerH625* m_h625;
    std::uint32_t m_frequencyWord = 0;
    RecordBytes m_unit1Load{};
    // The RF state m_unit1Load was written with.
    bool m_unit1LoadRfOff = false;
};

class H625RequestBuilder : public H625BaseRequestBuilder
{
public:
    using H625BaseRequestBuilder::H625BaseRequestBuilder;

    RequestSpan configurationRequest(const PointDescriptor& point,
                                     const std::optional<PointDescriptor>& previous) override;

protected:
    std::uint32_t frequencyWord(const PointDescriptor& point) override;
    void packPointRegisters(RecordBytes& record, const H29NativeDivider& divider) override;

private:
    std::uint16_t m_ifCode = 0;
    std::uint16_t m_settle = 0;
    std::uint8_t m_ifSelection = 0;
    std::uint8_t m_selector = 0;
};

} // namespace sdk
