// An error category whose texts come from a fixed table: code 1 is the unknown error, every
// value without a text (0 included) reads "Unrecognized error code.".
#pragma once

#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace dud::core {

class MessageTableCategory : public std::error_category
{
public:
    // messages[0] is the text of code 2, messages[1] of code 3, and so on.
    MessageTableCategory(const char* name, std::initializer_list<const char*> messages);

    const char* name() const noexcept override { return m_name; }
    std::string message(int value) const override;

    int lastCode() const { return static_cast<int>(m_messages.size()) + 1; }

private:
    const char* m_name;
    std::vector<const char*> m_messages;
};

} // namespace dud::core
