// The service control through which service tools write an analyzer's factory system error terms: its
// operations, its observer and its error codes, shared by every kind of terms storage.
#pragma once

#include <sdk/errorterms.h>
#include <sdk/frequencyaxis.h>
#include <sdk/ivnacontrol.h>

#include <chrono>
#include <cstdint>

namespace sdk::service {

inline constexpr Key kSystemTermsControlKey = 0x1e7084d947290478ULL;

// The codes an observer's errorOccurred receives.
enum class SystemTermsError : std::uint32_t
{
    MemoryUnavailable = 1,
    InvalidTerms = 2,
    AddressReadFailed = 3,
    HeaderReadFailed = 4,
    HeaderCrcMismatch = 5,
    HeaderParseFailed = 6,
    HeaderWriteFailed = 7,
    TermsWriteFailed = 8,
    NotSupported = 9
};

class ISystemTermsControl : public virtual IVnaControl
{
public:
    // Told on the device thread; not owned by the control.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void started() = 0;
        virtual void progressChanged(std::uint32_t percent) = 0;
        virtual void finished() = 0;
        virtual void errorOccurred(std::uint32_t error) = 0;
    };
    using sys_seconds = std::chrono::sys_seconds;

    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    // The plan the terms must follow.
    virtual FrequencyPlan frequencyPlan() const = 0;
    // Which terms a binary-memory control stores.
    virtual void setTermsFormat(std::uint16_t format) = 0;
    // The writes return at once; their outcome reaches the observers.
    virtual void writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                                   corrections::ErrorTerms terms) = 0;
    virtual void writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                            corrections::ErrorTerms terms) = 0;
    virtual void writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms) = 0;
    virtual bool supportsCustomFrequencyPlan() const = 0;
};

} // namespace sdk::service
