// What ended a piece of spawned work with an exception, written to the error stream: for the
// completion handlers of that work, which must not throw themselves.
#pragma once

#include <exception>
#include <iostream>
#include <string_view>

namespace sdk {

// Writes "<what>: <message>" for an exception with a message, "<what>" for any other; nothing
// when `error` is empty.
inline void logFailure(std::string_view what, const std::exception_ptr& error) noexcept
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << what << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << what << std::endl;
    }
}

} // namespace sdk
