#include <sdk/adclinearizator.h>
#include <sdk/errorcategories.h>

namespace sdk {

asio::awaitable<std::error_code> AdcLinearizator::readConfig(IVnaBinaryMemory*)
{
    co_return makeGeneralErrorCode(5);
}

std::error_code AdcLinearizator::writeConfiguration(std::ostream&) const
{
    return makeGeneralErrorCode(5);
}

} // namespace sdk
