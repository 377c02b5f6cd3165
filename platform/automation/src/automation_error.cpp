/*
 * Builds the quoted message of an automation error and raises errors recorded in the parser
 * context as exceptions.
 */
#include <dud/automation/automation_error.h>

#include <dud/automation/error_texts.h>

#include <cstdio>
#include <string_view>

namespace dud::automation {

AutomationError::AutomationError(short code, const char* detail) noexcept : m_code(code), m_detail(detail)
{
    if (m_detail == nullptr || *m_detail == '\0')
        return;
    // The code's text is quoted: the detail goes before the closing quote.
    const std::string_view text = errorText(m_code);
    // Drops the text's closing quote and restores it after the detail: "No error" with detail x
    // becomes "No error;x".
    std::snprintf(m_text, sizeof m_text, "%.*s;%s\"", static_cast<int>(text.size() > 0 ? text.size() - 1 : 0),
                  text.data(), m_detail);
}

const char* AutomationError::what() const noexcept
{
    return m_text[0] != '\0' ? m_text : errorText(m_code);
}

void throwErrorIfExist(_scpi_t* context)
{
    if (context && context->commandError && context->pendingError != 0)
        throw AutomationError(context->pendingError);
}

// Never returns normally: an error already recorded in the context wins, and code is thrown only
// without one.
void throwErrorOrDefault(_scpi_t* context, short code)
{
    throwErrorIfExist(context);
    throw AutomationError(code);
}

} // namespace dud::automation
