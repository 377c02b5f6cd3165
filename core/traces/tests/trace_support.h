// Helpers of the trace tests: a measurement data storage with values set by the test; the waits
// and point grids of the channel tests.
#pragma once

#include "pipeline_support.h"

#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/measurementdatastorage.h>
#include <dud/units/unittype.h>

#include <QSet>

#include <unordered_map>

namespace dud::test {

inline std::shared_ptr<vna::IAbscissa> linearAbscissa(int n, double start = 1e6, double stop = 1e9)
{
    return std::make_shared<core::ValueAbscissa>(linearPoints(n, start, stop));
}

// Offers the parameters the test lists, with the values the test sets.
class FakeStorage : public core::MeasurementDataStorage
{
public:
    units::UnitType unitType(const core::MeasureParameter&) const override { return unit; }
    std::shared_ptr<vna::IAbscissa> abscissa() const override { return axis; }
    core::DataGuard data(const core::MeasureParameter& parameter) const override
    {
        return core::DataGuard(values[parameter], mutex);
    }
    void lockData() const override { mutex.lock(); }
    void unlockData() const override { mutex.unlock(); }
    bool canSubscribe(const core::MeasureParameter& parameter, core::IPostProcessing*) const override
    {
        return offered.contains(parameter);
    }

    void setValues(const core::MeasureParameter& parameter, QList<std::complex<double>> list)
    {
        std::lock_guard lock(mutex);
        values[parameter] = std::move(list);
    }
    QFuture<void> publish(const core::MeasureParameter& parameter, utils::Segment segment)
    {
        return notifyDataChanged(parameter, segment);
    }
    // Sweep data on its way: the subscribers are told without a future.
    void tell(const core::MeasureParameter& parameter, utils::Segment segment)
    {
        tellDataChanged(parameter, segment);
    }
    QFuture<void> changeAbscissa(std::shared_ptr<vna::IAbscissa> newAxis)
    {
        notifyBeginUpdateAbscissa().waitForFinished();
        axis = std::move(newAxis);
        return notifyAbscissaChanged();
    }
    // The measured port pairs set up anew: their values start again on the same points.
    void setUpPairsAnew() { forgetMeasuredValues(); }
    int subscriberCount(const core::MeasureParameter& parameter) const
    {
        return static_cast<int>(subscribers(parameter).size());
    }

    QSet<core::MeasureParameter> offered;
    std::shared_ptr<vna::IAbscissa> axis;
    units::UnitType unit = units::UnitType::Plain;
    mutable std::unordered_map<core::MeasureParameter, QList<std::complex<double>>> values;
    mutable std::recursive_mutex mutex;
};

} // namespace dud::test
