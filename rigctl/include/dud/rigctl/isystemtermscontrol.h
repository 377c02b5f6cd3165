// The factory system error terms stored in the analyzer: the frequency plan they follow, and writes of
// new terms with start, progress, end and error reports.
#pragma once

#include <dud/core/stimulus/frequencysegment.h>

#include <netcalc/calibration/errorterms.h>

#include <QDateTime>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class ISystemTermsControl
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onWriteStarted() = 0;
        virtual void onWriteProgress(std::uint32_t percent) = 0;
        virtual void onWriteFinished() = 0;
        // 1 to 9 as the analyzer reports them, 0 for any other failure.
        virtual void onWriteFailed(std::int32_t code) = 0;
    };

    ISystemTermsControl() = default;
    ISystemTermsControl(const ISystemTermsControl&) = default;
    ISystemTermsControl& operator=(const ISystemTermsControl&) = default;
    virtual ~ISystemTermsControl() {}

    virtual std::vector<dud::vna::FrequencySegment> frequencyPlan() = 0;
    // Return at once; the outcome reaches the observers.
    virtual void saveSystemTerms(QDateTime time, double stampValue,
                                 std::vector<dud::vna::FrequencySegment> plan,
                                 const dud::vna::ErrorTerms& terms) = 0;
    virtual void saveSystemTerms(QDateTime time, double stampValue, const dud::vna::ErrorTerms& terms) = 0;
    virtual bool isFrequencyPlanSupported() = 0;
    // Not owned; an observer added twice hears every report twice; one removal takes all its entries.
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
};

} // namespace dud::devices::service
