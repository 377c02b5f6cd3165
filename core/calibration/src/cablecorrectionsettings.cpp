/*
 * Limits and applies changes to the values of a cable correction, on the object's own thread. The
 * setters ignore non-finite input and clamp the rest to shared limits before passing it to assign
 * with the matching change signal. The request methods can be called from another thread:
 * runOnThreadOf carries the change over and returns a future for its completion. Numeric requests
 * first go through setLimited, which drops a change that rounding alone could explain, and then
 * through the same setters.
 */
#include <dud/core/calibration/cablecorrectionsettings.h>

#include <dud/utils/futures.h>

#include <QMetaObject>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace dud::core {

namespace {

constexpr double maximumFrequency = 1e12;
constexpr double maximumLoss = 200.0;
constexpr double minimumVelocityFactor = 0.01;

// Runs the change on the object's thread.
QFuture<void> runOnThreadOf(QObject* object, std::function<void()> change)
{
    // On the object's own thread the change runs at once. Queuing it there would block forever a
    // caller that waits for the future, since the waiting thread is the one that has to run the
    // event.
    if (QThread::currentThread() == object->thread()) {
        change();
        return utils::readyFuture();
    }
    // The promise is shared because both the queued lambda and the failure path below use it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const bool queued = QMetaObject::invokeMethod(
        object,
        [promise, change = std::move(change)] {
            change();
            promise->finish();
        },
        Qt::QueuedConnection);
    if (!queued) {
        promise->future().cancel();
        promise->finish();
    }
    return future;
}

void setLimited(double& stored, double value, double low, double high, const std::function<void(double)>& set)
{
    // std::clamp would let NaN through, and an infinity would turn into a limit, so both are
    // dropped here.
    if (!std::isfinite(value))
        return;
    const double limited = std::clamp(value, low, high);
    // The tolerance is relative: at 1e9 it is 1e-3, so a request that differs by less leaves the
    // value alone. Two zeros give 0 <= 0 and count as equal.
    if (std::abs(limited - stored) <= 1e-12 * std::max(std::abs(limited), std::abs(stored)))
        return;
    set(limited);
}

} // namespace

void CableCorrectionSettings::setFrequency(double value)
{
    if (std::isfinite(value))
        assign(m_frequency, std::clamp(value, 0.0, maximumFrequency), &CableCorrectionSettings::frequencyChanged);
}

void CableCorrectionSettings::setLoss(double value)
{
    if (std::isfinite(value))
        assign(m_loss, std::clamp(value, 0.0, maximumLoss), &CableCorrectionSettings::lossChanged);
}

void CableCorrectionSettings::setVelocityFactor(double value)
{
    if (std::isfinite(value))
        assign(m_velocityFactor, std::clamp(value, minimumVelocityFactor, 1.0),
               &CableCorrectionSettings::velocityFactorChanged);
}

QFuture<void> CableCorrectionSettings::requestSetTypeName(const QString& name)
{
    return runOnThreadOf(this, [this, name] { setTypeName(name); });
}

QFuture<void> CableCorrectionSettings::requestSetFrequency(const double& hertz)
{
    // The number is captured by value, as the lambda may run after the caller's reference has
    // ended.
    return runOnThreadOf(this, [this, hertz] {
        setLimited(m_frequency, hertz, 0.0, maximumFrequency, [this](double v) { setFrequency(v); });
    });
}

QFuture<void> CableCorrectionSettings::requestSetLoss(const double& dBPerMetre)
{
    return runOnThreadOf(this, [this, dBPerMetre] {
        setLimited(m_loss, dBPerMetre, 0.0, maximumLoss, [this](double v) { setLoss(v); });
    });
}

QFuture<void> CableCorrectionSettings::requestSetVelocityFactor(const double& factor)
{
    return runOnThreadOf(this, [this, factor] {
        setLimited(m_velocityFactor, factor, minimumVelocityFactor, 1.0,
                   [this](double v) { setVelocityFactor(v); });
    });
}

QFuture<void> CableCorrectionSettings::requestSetIsEnabled(bool enabled)
{
    return runOnThreadOf(this, [this, enabled] { setIsEnabled(enabled); });
}

} // namespace dud::core

#include <dud/core/calibration/moc_cablecorrectionsettings.cpp>
