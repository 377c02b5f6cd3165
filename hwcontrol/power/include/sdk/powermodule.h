// The power module of the S2/S4 analyzers, as far as binding reads it: the CRC-protected directory and the
// frequency adjustment, with the register encodings of the model's DAC profile. The power tables, terms and
// the configuration document come with the module's own build; until then loading the calibration reads
// the directory and the frequency adjustment and then answers general error 5 (the tables were not read),
// its gains are neutral, every power gets step 10 and the default DAC code of the model's algorithm version,
// and it has no document to write.
#pragma once

#include <sdk/ipowermodule.h>

namespace sdk {

struct DeviceSpec;

template <int N> class PowerModule : public IPowerModule
{
public:
    explicit PowerModule(const DeviceSpec* spec);

    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::optional<std::int32_t> frequencyAdjust() const override { return m_freqAdjust; }
    double referenceScale(int, double) const override { return 1.0; }
    std::complex<double> testFactor(int, double) const override { return 1.0; }
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::error_code writeConfiguration(std::ostream& out) const override;
    PowerCodes powerCodes(int, double, double) const override;
    // The bitwise complement of the code clamped to 0 .. the model's level-code limit.
    std::int32_t dacCode(std::int32_t value) const override;
    // The step's register code in the layout of the algorithm version.
    std::int32_t levelCode(std::int32_t step) const override;

    std::int32_t algorithmVersion() const { return m_algorithmVersion; }

    static constexpr std::uint32_t kHeaderAddress = 0;
    static constexpr std::uint32_t kHeaderSize = 8;
    static constexpr std::uint32_t kFrequencyAdjustAddress = 14;
    static constexpr std::uint32_t kFrequencyAdjustSize = 2;

private:
    const DeviceSpec* m_spec;
    std::optional<std::int32_t> m_freqAdjust;
    std::int32_t m_algorithmVersion = 3;
    std::int16_t m_defaultDac = 1024; // of the model's default algorithm version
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
