#include <dud/automation/automation_error.h>

#include <dud/automation/error_texts.h>

namespace dud::automation {

const char* AutomationError::what() const noexcept
{
    return errorText(m_code);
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
