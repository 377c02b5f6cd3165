// The SDK's error codes by their category and number, as the tests compare them.
#pragma once

#include <sdk/errorcategories.h>

#include <system_error>

namespace sdk::testing {

inline std::error_code usbError(int v)
{
    return makeUsbErrorCode(v);
}
inline std::error_code ioError(int v)
{
    return makeIoErrorCode(v);
}
inline std::error_code vnaError(int v)
{
    return {v, get_vna_category()};
}
inline std::error_code memoryError(int v)
{
    return {v, get_vna_memory_category()};
}

} // namespace sdk::testing
