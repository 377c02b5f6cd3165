// The power module of the S2/S4 analyzers, as far as binding reads it: the CRC-protected header and the
// frequency adjustment. The power tables, terms and the configuration document come with the module's
// own build; until then its gains are neutral and it has no document to write.
#pragma once

#include <sdk/ipowermodule.h>

namespace sdk {

struct DeviceSpec;

template <int N> class PowerModule : public IPowerModule
{
public:
    explicit PowerModule(const DeviceSpec* spec) : m_spec(spec) {}

    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::optional<std::int32_t> frequencyAdjust() const override { return m_freqAdjust; }
    double referenceScale(int, double) const override { return 1.0; }
    std::complex<double> testFactor(int, double) const override { return 1.0; }
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::error_code writeConfiguration(std::ostream& out) const override;
    PowerCodes powerCodes(int, double, double) const override { return {10, kDefaultDac}; }

    static constexpr std::int16_t kDefaultDac = 2048;

    static constexpr std::uint32_t kHeaderAddress = 0;
    static constexpr std::uint32_t kHeaderSize = 8;
    static constexpr std::uint32_t kFrequencyAdjustAddress = 14;
    static constexpr std::uint32_t kFrequencyAdjustSize = 2;

private:
    const DeviceSpec* m_spec;
    std::optional<std::int32_t> m_freqAdjust;
};

extern template class PowerModule<2>;
extern template class PowerModule<4>;
extern template class PowerModule<6>;
extern template class PowerModule<8>;
extern template class PowerModule<10>;
extern template class PowerModule<12>;
extern template class PowerModule<14>;
extern template class PowerModule<16>;

} // namespace sdk
