/*
 * Implements a terms control that transfers no terms. The write calls drop their arguments and end
 * in refuse, which reports NotSupported to the observers through the executor, while readTerms
 * hands its error straight back to the caller. The observer list is changed through the same
 * executor that refuse uses.
 */
#include <sdk/errorcategories.h>
#include <sdk/executesync.h>
#include <sdk/servicecontrols.h>

#include <algorithm>

namespace sdk::service {

R2I4SystemTermsControl::R2I4SystemTermsControl(std::uint8_t format, std::uint16_t code,
                                               asio::any_io_executor executor, IVnaIO* io,
                                               const DeviceSpec* spec)
    : m_format(format), m_code(code), m_executor(std::move(executor)), m_io(io), m_spec(spec)
{}

std::error_code R2I4SystemTermsControl::readTerms()
{
    return makeGeneralErrorCode(5);
}

void R2I4SystemTermsControl::addObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { m_observers.push_back(observer); });
}

void R2I4SystemTermsControl::removeObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
}

// The caller gets no return value, so the observer callback is the only sign of the refusal. The
// list is copied first because a callback that changed it would break the loop.
void R2I4SystemTermsControl::refuse()
{
    executeAsync(m_executor, weak_from_this(), [this] {
        const std::vector<Observer*> observers = m_observers;
        for (Observer* observer : observers)
            observer->errorOccurred(static_cast<std::uint32_t>(SystemTermsError::NotSupported));
    });
}

void R2I4SystemTermsControl::writeTermsForPort(std::uint8_t, sys_seconds, double, corrections::ErrorTerms)
{
    refuse();
}

void R2I4SystemTermsControl::writeTerms(sys_seconds, double, FrequencyPlan, corrections::ErrorTerms)
{
    refuse();
}

void R2I4SystemTermsControl::writeTerms(sys_seconds, double, corrections::ErrorTerms)
{
    refuse();
}

} // namespace sdk::service
