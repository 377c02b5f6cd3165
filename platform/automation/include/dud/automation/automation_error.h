// The exception of a failed remote command: one SCPI error number, with an optional text that says
// what went wrong beyond the number's own message.
#pragma once

#include <dud/automation/scpi_context.h>

#include <QException>

#include <memory>
#include <string>
#include <string_view>

namespace dud::automation {

class AutomationError : public QException
{
public:
    explicit AutomationError(short code) noexcept : m_code(code) {}
    // `detail` (plain text, no quotes) follows the code's message after a semicolon, as the error
    // query replies it: "-200,\"Execution error;no printer\"".
    AutomationError(short code, std::string_view detail);

    short code() const noexcept { return m_code; }
    // The text given at construction; empty for an error of the code alone.
    std::string_view detail() const noexcept { return m_detail ? std::string_view(*m_detail) : std::string_view(); }
    // The message text in double quotes, e.g. "\"Parameter error\"", with the detail inside them.
    const char* what() const noexcept override;

    // Let the error survive being stored in a QFuture and rethrown from it.
    void raise() const override { throw *this; }
    AutomationError* clone() const override { return new AutomationError(*this); }

private:
    short m_code;
    std::shared_ptr<const std::string> m_detail;
    std::shared_ptr<const std::string> m_text;
};

// Throws the parser error pending in the context; returns when none is pending.
void throwErrorIfExist(_scpi_t* context);
// Throws the pending parser error, or AutomationError(code) when none is pending.
[[noreturn]] void throwErrorOrDefault(_scpi_t* context, short code);

} // namespace dud::automation
