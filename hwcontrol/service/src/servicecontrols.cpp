#include <sdk/errorcategories.h>
#include <sdk/servicecontrols.h>

namespace sdk::service {

R2I4SystemTermsControl::R2I4SystemTermsControl(std::uint8_t format, std::uint16_t code,
                                               asio::any_io_executor executor, IVnaIO* io,
                                               const DeviceSpec* spec)
    : m_format(format), m_code(code), m_executor(std::move(executor)), m_io(io), m_spec(spec)
{}

std::error_code R2I4SystemTermsControl::readTerms()
{
    return makeGeneralErrorCode(5);
}

} // namespace sdk::service
