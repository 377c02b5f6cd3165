#include <sdk/abstractsynthesizer.h>
#include <sdk/errorcategories.h>

namespace sdk {

asio::awaitable<std::error_code> Synthesizer6382::readTables(IVnaBinaryMemory*)
{
    co_return makeGeneralErrorCode(5);
}

std::error_code Synthesizer6382::writeConfig(std::ostream&) const
{
    return makeGeneralErrorCode(5);
}

} // namespace sdk
