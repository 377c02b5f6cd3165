#include <sdk/errorcategories.h>
#include <sdk/vu371controls.h>

namespace sdk::service {

std::error_code FileMemorySystemTermsControl::readTerms()
{
    return makeGeneralErrorCode(5);
}

} // namespace sdk::service
