#include <dud/utils/error.h>

namespace dud::utils {
namespace details {
namespace {

class FallbackCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "dud error"; }
    std::string message(int value) const override
    {
        return value == 1 ? unknownErrorMessage() : unrecognizedErrorMessage();
    }
};

} // namespace

const std::error_category& fallbackErrorCategory()
{
    static const FallbackCategory category;
    return category;
}

} // namespace details

std::vector<const IError*> errorChain(const IError& error)
{
    std::vector<const IError*> chain;
    const IError* current = &error;
    // Bounded walk: a chain is owned by value, so it cannot loop, but stay safe anyway.
    while (current && chain.size() < 1024) {
        chain.push_back(current);
        const auto detail = current->detail();
        current = detail ? detail->get().get() : nullptr;
    }
    return chain;
}

std::string unknownErrorMessage()
{
    return "Unknown error code.";
}

std::string unrecognizedErrorMessage()
{
    return "Unrecognized error code.";
}

} // namespace dud::utils
