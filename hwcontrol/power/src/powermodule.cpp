#include <sdk/errorcategories.h>
#include <sdk/memoryblocks.h>
#include <sdk/powermodule.h>

namespace sdk {

template <int N> asio::awaitable<std::error_code> PowerModule<N>::readCalibration(IVnaBinaryMemory* memory)
{
    const auto header = co_await readCrcProtectedRegion(memory, {kHeaderAddress, kHeaderSize}, nullptr);
    if (!header)
        co_return header.error();
    const auto adjust =
        co_await readCrcProtectedRegion(memory, {kFrequencyAdjustAddress, kFrequencyAdjustSize}, nullptr);
    if (!adjust)
        co_return adjust.error();
    m_freqAdjust = static_cast<std::int8_t>((*adjust)[0]);
    co_return std::error_code{};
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
