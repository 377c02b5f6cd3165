/*
 * Specialises the common frequency sweep for linear and logarithmic spacing. The linear one also
 * tracks whether its points are multiples of the start frequency, re-evaluating this whenever
 * start, stop or point count changes.
 */
#include <dud/core/stimulus/linearstimulus.h>

#include <dud/core/stimulus/comparisons.h>
#include <dud/core/stimulus/logarithmicstimulus.h>

#include <sdk/stimulus.h>

namespace dud::core {

LinearStimulus::LinearStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                               objkit::UndoManager* undoManager)
    : BaseFrequencyStimulus(constraints,
                            {Type::Linear, constraints.defaultPointsCount(), constraints.frequencyRange().min,
                             constraints.frequencyRange().max},
                            taskQueue, undoManager)
{
    // Evaluated once by hand, because the connections below only report later changes.
    updateHarmonicOrder();
    connect(this, &BaseFrequencyStimulus::startFrequencyChanged, this, &LinearStimulus::updateHarmonicOrder);
    connect(this, &BaseFrequencyStimulus::stopFrequencyChanged, this, &LinearStimulus::updateHarmonicOrder);
    connect(this, &BaseFrequencyStimulus::pointCountChanged, this, &LinearStimulus::updateHarmonicOrder);
}

void LinearStimulus::updateHarmonicOrder()
{
    // With n points from f to n * f the step is (n * f - f) / (n - 1) = f, so the points are f,
    // 2f, 3f and so on. Ten points from 100 MHz to 1 GHz qualify.
    const bool harmonic = isNearlyEqual(pointCount() * startFrequency(), stopFrequency());
    if (harmonic == m_harmonicOrder)
        return;
    m_harmonicOrder = harmonic;
    emit isFrequenciesInHarmonicOrderChanged();
}

QFuture<void> LinearStimulus::requestSetFrequenciesInHarmonicOrder()
{
    const int n = pointCount();
    const double f = minimalFrequency();
    const double stop = stopFrequency();
    // Keeps the stop frequency if it can. With 201 points and a minimum of 100 kHz, a stop of 2.01
    // GHz gives a start of 10 MHz. A stop of 10 MHz would need a start below the minimum, so the
    // range becomes 100 kHz to 20.1 MHz.
    if (n * f > stop)
        return requestSetStartStopFrequency(f, n * f);
    return requestSetStartFrequency(stop / n);
}

std::unique_ptr<sdk::IStimulus> LinearStimulus::toSdkStimulus() const
{
    return std::make_unique<sdk::LinearStimulus>(sdkParams<sdk::LinearStimulus::Params>());
}

LogarithmicStimulus::LogarithmicStimulus(const devices::DeviceConstraints& constraints,
                                         runners::TaskQueue* taskQueue, objkit::UndoManager* undoManager)
    : BaseFrequencyStimulus(constraints,
                            {Type::Logarithmic, constraints.defaultPointsCount(),
                             constraints.frequencyRange().min, constraints.frequencyRange().max},
                            taskQueue, undoManager)
{}

std::unique_ptr<sdk::IStimulus> LogarithmicStimulus::toSdkStimulus() const
{
    return std::make_unique<sdk::LogStimulus>(sdkParams<sdk::LogStimulus::Params>());
}

} // namespace dud::core

#include <dud/core/stimulus/moc_linearstimulus.cpp>
