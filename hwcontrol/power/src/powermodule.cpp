#include <sdk/dacprofile.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/memoryblocks.h>
#include <sdk/powermodule.h>
#include <sdk/utils/crc.h>

#include <algorithm>

namespace sdk {

template <int N>
PowerModule<N>::PowerModule(const DeviceSpec* spec)
    : m_spec(spec), m_algorithmVersion(spec ? powerAlgorithmOf(*spec) : 3),
      m_defaultDac(static_cast<std::int16_t>(spec ? defaultDacCodeOf(*spec) : defaultDacCode(3)))
{}

template <int N> PowerCodes PowerModule<N>::powerCodes(int, double, double) const
{
    return {10, m_defaultDac};
}

template <int N> std::int32_t PowerModule<N>::dacCode(std::int32_t value) const
{
    const std::int32_t limit = m_spec ? static_cast<std::int32_t>(m_spec->auxLimit) : 65535;
    const std::int32_t c = value > limit ? limit : value < 0 ? 0 : value;
    return ~c;
}

template <int N> std::int32_t PowerModule<N>::levelCode(std::int32_t step) const
{
    return levelCodeFor(m_algorithmVersion, step);
}

template <int N> asio::awaitable<std::error_code> PowerModule<N>::readCalibration(IVnaBinaryMemory* memory)
{
    m_freqAdjust.reset();
    const auto header = co_await readCrcProtectedRegion(memory, {kHeaderAddress, kHeaderSize}, nullptr);
    if (!header)
        co_return header.error();
    // The frequency adjustment is its own block: a CRC mismatch leaves the module without one and the load
    // goes on; a failed transfer ends it.
    const auto adjust =
        co_await readCrcProtectedRegion(memory, {kFrequencyAdjustAddress, kFrequencyAdjustSize}, nullptr);
    if (adjust)
        m_freqAdjust = static_cast<std::int8_t>((*adjust)[0]);
    else if (adjust.error() != utils::crc::make_error_code(1))
        co_return adjust.error();
    // The power, term, sensitivity and IF-switch sections are not read by this module yet: the load is not
    // complete, and the module keeps its uncalibrated defaults.
    co_return makeGeneralErrorCode(5);
}

template <int N> std::error_code PowerModule<N>::writeConfiguration(std::ostream&) const
{
    return makeGeneralErrorCode(5);
}

template class PowerModule<2>;
template class PowerModule<4>;
template class PowerModule<6>;
template class PowerModule<8>;
template class PowerModule<10>;
template class PowerModule<12>;
template class PowerModule<14>;
template class PowerModule<16>;

} // namespace sdk
