/*
 * Turns error codes into text: 1 is the unknown error, codes from 2 to the last one read the
 * category's table, and others are reported as unrecognized.
 */
#include <dud/core/collections/errorcategory.h>

#include <dud/utils/error.h>

namespace dud::core {

MessageTableCategory::MessageTableCategory(const char* name, std::initializer_list<const char*> messages)
    : m_name(name)
    , m_messages(messages)
{}

std::string MessageTableCategory::message(int value) const
{
    if (value == 1)
        return utils::unknownErrorMessage();
    // Code 2 reads entry 0, code 5 entry 3.
    if (value >= 2 && value <= lastCode())
        return m_messages[static_cast<std::size_t>(value - 2)];
    return utils::unrecognizedErrorMessage();
}

} // namespace dud::core
