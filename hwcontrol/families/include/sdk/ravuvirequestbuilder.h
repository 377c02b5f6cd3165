// The Ravuvi request builder of the hb6382 group: point-setup and point records of a sweep plan in the S2
// (two ports) or S4 (four ports) form, over the control records of the base builder.
#pragma once

#include <sdk/streamrequestbuilder.h>

#include <array>
#include <cstdint>

namespace sdk {

class IPowerModule;

// The IF-bandwidth code: exponent in the high byte, mantissa 10, 15, 20, 30, 50 or 70 in the low byte.
std::uint16_t ifBandwidthCode(double bandwidth);

template <typename Request> class J6382RequestBuilder : public BaseStreamRequestBuilder<Request>
{
public:
    J6382RequestBuilder(const IPowerModule* powerModule, const AbstractSynthesizer* synthesizer)
        : m_powerModule(powerModule), m_synthesizer(synthesizer)
    {}

    RequestSpan configurationRequest(const PointDescriptor& point,
                                     const std::optional<PointDescriptor>& previous) override;
    RequestSpan pointRequest(const PointDescriptor& point) override;

    // Duration of one settle count.
    static constexpr double kSettleTick = 100e-9;

private:
    std::array<std::uint8_t, 32> m_point{};
    std::array<std::uint8_t, 32> m_setup{};
    const IPowerModule* m_powerModule;
    const AbstractSynthesizer* m_synthesizer;
};

extern template class J6382RequestBuilder<S2RavuviRequest>;
extern template class J6382RequestBuilder<S4RavuviRequest>;

} // namespace sdk
