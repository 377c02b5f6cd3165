#include <sdk/ivna.h>

namespace sdk {

std::unique_ptr<IVna> createVnaObject(std::shared_ptr<internal::DeviceManagerPrivate>, const DeviceSpec*,
                                      const DeviceId&)
{
    return nullptr;
}

} // namespace sdk
