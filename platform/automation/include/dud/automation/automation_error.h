// The exception of a failed remote command: one SCPI error number.
#pragma once

#include <dud/automation/scpi_context.h>

#include <QException>

namespace dud::automation {

class AutomationError : public QException
{
public:
    explicit AutomationError(short code) noexcept : m_code(code) {}
    // detail: a static string the device adds to the code's text after a semicolon, e.g.
    // "\"Mass storage error;The disk is full\"".
    AutomationError(short code, const char* detail) noexcept;

    short code() const noexcept { return m_code; }
    const char* detail() const noexcept { return m_detail; }
    // The library's message text in double quotes, e.g. "\"Parameter error\"", with the detail.
    const char* what() const noexcept override;

    // Let the error survive being stored in a QFuture and rethrown from it.
    void raise() const override { throw *this; }
    AutomationError* clone() const override { return new AutomationError(*this); }

private:
    short m_code;
    const char* m_detail = nullptr;
    char m_text[128] = {};
};

// Throws the parser error pending in the context; returns when none is pending.
void throwErrorIfExist(_scpi_t* context);
// Throws the pending parser error, or AutomationError(code) when none is pending.
[[noreturn]] void throwErrorOrDefault(_scpi_t* context, short code);

} // namespace dud::automation
