#include <dud/automation/automation_error.h>

#include <dud/automation/error_texts.h>

namespace dud::automation {

AutomationError::AutomationError(short code, std::string_view detail) : m_code(code)
{
    if (detail.empty())
        return;
    // A quote inside the text would end the quoted message early: it becomes an apostrophe.
    std::string clean(detail);
    for (char& c : clean)
        if (c == '"' || c == '\n' || c == '\r')
            c = c == '"' ? '\'' : ' ';
    std::string text(errorText(code));
    text.insert(text.size() - 1, ";" + clean);
    m_detail = std::make_shared<const std::string>(std::move(clean));
    m_text = std::make_shared<const std::string>(std::move(text));
}

const char* AutomationError::what() const noexcept
{
    return m_text ? m_text->c_str() : errorText(m_code);
}

void throwErrorIfExist(_scpi_t* context)
{
    if (context && context->commandError && context->pendingError != 0)
        throw AutomationError(context->pendingError);
}

void throwErrorOrDefault(_scpi_t* context, short code)
{
    throwErrorIfExist(context);
    throw AutomationError(code);
}

} // namespace dud::automation
