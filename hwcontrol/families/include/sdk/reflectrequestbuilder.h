// The request stream of the one-port reflectometers: 32-byte records whose first word is either the low
// part of a point index (below 0x3F00) or a control code (0xFF00 and above), and the builder base that the
// H29, H625, H703 and Wd73 builders fill with their point records and setup sequences.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/ifbandwidthcode.h>
#include <sdk/ipowermodule.h>
#include <sdk/streamrequestbuilder.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdk {

class AbstractSynthesizer;

namespace reflect {

inline constexpr std::uint16_t kStop = 0xFFFF;
inline constexpr std::uint16_t kStart = 0xFFFE;
inline constexpr std::uint16_t kRegisterLoad = 0xFFFD;
inline constexpr std::uint16_t kSetup = 0xFFFC;
inline constexpr std::uint16_t kMarker = 0xFFFB;
inline constexpr std::uint16_t kSelector = 0xFFFA;
inline constexpr std::uint16_t kTemperature = 0xFFF4;

// Point indices are written as i mod 16128 at byte 0 and i div 16128 at byte 30.
inline constexpr std::int32_t kIndexSpan = 0x3F00;

struct SplitIndex
{
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    friend bool operator==(const SplitIndex&, const SplitIndex&) = default;
};

SplitIndex splitPointIndex(std::int32_t index);

// Counts of the model's delay tick in a time: trunc(seconds / tick); 0 for a tick not above 0, a negative
// or non-finite time. Large values are kept (the sums saturate, see saturatedCount).
std::uint64_t tickCounts(double seconds, double tick);
// A settle or delay sum as its 16-bit field: values above 65535 give 65535 instead of wrapping.
std::uint16_t saturatedCount(std::uint64_t counts);

} // namespace reflect

// The values of one plan point that the reflectometer records use.
struct ReflectPlanPoint
{
    double frequency = 0;
    double delay = 0;
    double ifBandwidth = 0;
    double sourceFrequency = 0;
    double power = 0;
    PowerCodes codes;
};

class ReflectRequestBuilder : public BaseStreamRequestBuilder<S2RavuviRequest>, public IRfOutControl
{
public:
    // None of the pointers is owned; the power module may be null.
    ReflectRequestBuilder(const AbstractSynthesizer* synthesizer, const IPowerModule* powerModule,
                          const DeviceCapabilities* capabilities);

    IRfOutControl* rfOutControl() override { return this; }
    void setRfOutEnabled(bool enabled) override { m_rfOff = !enabled; }
    bool isRfOutEnabled() const override { return !m_rfOff; }

    // The reflectometers have no mode record: one point is sent again with the RF output in the state of
    // the byte (0 = off): the last requested point, or before any the model's fallback point.
    RequestSpan modeRequest(std::uint8_t state) override;
    RequestSpan optionRequest(std::uint8_t) override { return {}; }
    RequestSpan fractionsRequest(std::uint8_t, double, double, double, double) override { return {}; }
    RequestSpan frequencyAdjustRequest(std::uint8_t) override { return {}; }
    RequestSpan calibrationModeRequest(std::uint8_t, std::uint8_t) override { return {}; }
    RequestSpan hdrRequest(bool, const HdrThresholds&) override { return {}; }

    // The plan point of a descriptor (port 0). Throws std::out_of_range for an index outside the plan.
    static ReflectPlanPoint planPoint(const PointDescriptor& point);
    // The divider record of a point: null where the plan has none for it.
    static const std::uint8_t* dividerRecord(const PointDescriptor& point, std::size_t size);

    const DeviceSpec* spec() const { return m_capabilities ? m_capabilities->spec : nullptr; }
    int hardwareRevision() const;
    // The model's delay-counter period in seconds.
    double tick() const;
    bool rfOff() const { return m_rfOff; }
    const std::optional<ReflectPlanPoint>& lastPoint() const { return m_lastPoint; }

protected:
    // The point record of a plan point: cleared, with the split index written.
    RecordBytes& beginPointRecord(const PointDescriptor& point);
    // The IF code of a bandwidth (encodeIfBandwidthCode); the last bandwidth's code is kept, as the points
    // of a sweep mostly share it.
    std::uint16_t ifBandwidthCode(double bandwidth);
    void rememberPoint(const PointDescriptor& point) { m_lastPoint = planPoint(point); }
    static RecordBytes controlRecord(std::uint16_t code);

    const AbstractSynthesizer* m_synthesizer;
    const IPowerModule* m_powerModule;
    const DeviceCapabilities* m_capabilities;
    RecordBytes m_point{};
    std::vector<std::uint8_t> m_setup;

private:
    bool m_rfOff = false;
    std::optional<ReflectPlanPoint> m_lastPoint;
    double m_codedIfBandwidth = 0;
    std::uint16_t m_ifBandwidthCode = 0;
};

} // namespace sdk
