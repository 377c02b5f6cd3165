#include <sdk/abstractsynthesizer.h>

namespace sdk {

std::unique_ptr<IDividers> AbstractSynthesizer::synthesize(const std::vector<double>&, bool) const
{
    return nullptr;
}

} // namespace sdk
