// The error a coroutine await raises when the awaited future was canceled or the task was
// stopped.
#pragma once

#include <QException>

namespace dud::utils::future {

class CanceledError : public QException
{
public:
    const char* what() const noexcept override { return "The operation was canceled."; }
    void raise() const override { throw *this; }
    CanceledError* clone() const override { return new CanceledError(*this); }
};

} // namespace dud::utils::future
