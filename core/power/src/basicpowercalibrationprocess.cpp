/*
 * Steps through a list of ports, measuring the power at one port per step, and tracks the status
 * of the steps, the overall state and the last error. measureCurrentStep() hands the port to the
 * controller and picks up the result when the returned future ends; the last missing result turns
 * the state to ReadyToApply. Applying happens outside: applyCorrection() only emits a request, and
 * the owner answers through finishApply(), failApply() or resetForNextPass(). The setters at the
 * end store a value first and signal only a real change, so slots read the new value.
 */
#include <dud/core/power/basicpowercalibrationprocess.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/utils/futures.h>

#include <QPointer>

#include <algorithm>

namespace dud::core {

// The last two initializers read m_ports, not the moved-from parameter, so m_ports has to be
// declared before m_stepStatuses and m_state.
BasicPowerCalibrationProcess::BasicPowerCalibrationProcess(
    utils::Association<PowerCalibrationController> controller, utils::Association<Channel> channel,
    std::vector<int> ports, QObject* parent)
    : QObject(parent), m_controller(controller), m_channel(channel), m_ports(std::move(ports)),
      m_stepStatuses(m_ports.size(), Pending), m_state(m_ports.empty() ? Idle : Ready)
{}

BasicPowerCalibrationProcess::~BasicPowerCalibrationProcess() = default;

int BasicPowerCalibrationProcess::measuredStepCount() const
{
    return static_cast<int>(std::ranges::count(m_stepStatuses, Measured));
}

bool BasicPowerCalibrationProcess::allMeasured() const
{
    // Without the empty test a process with no ports would compare 0 with 0 and count as fully
    // measured.
    return !m_stepStatuses.empty() && measuredStepCount() == stepCount();
}

int BasicPowerCalibrationProcess::portIndexAt(int index) const
{
    return validStep(index) ? m_ports[static_cast<std::size_t>(index)] : -1;
}

auto BasicPowerCalibrationProcess::stepStatusAt(int index) const -> StepStatus
{
    // An index out of range also reads as Pending, so the answer alone does not prove that the
    // step exists.
    return validStep(index) ? m_stepStatuses[static_cast<std::size_t>(index)] : Pending;
}

void BasicPowerCalibrationProcess::setCurrentStepIndex(int index)
{
    // With no ports the upper bound below would be -1, and std::clamp requires a range that is not
    // reversed.
    if (m_ports.empty())
        return;
    // With 3 ports, 3 becomes 2 and -1 becomes 0, so stepping past either end stays put and emits
    // nothing.
    setCurrentStepIndexInternal(std::clamp(index, 0, stepCount() - 1));
}

void BasicPowerCalibrationProcess::goToNextStep()
{
    setCurrentStepIndex(m_currentStepIndex + 1);
}

void BasicPowerCalibrationProcess::goToPreviousStep()
{
    setCurrentStepIndex(m_currentStepIndex - 1);
}

void BasicPowerCalibrationProcess::measureCurrentStep()
{
    if (m_state == Measuring || !validStep(m_currentStepIndex))
        return;
    // The selection may move while the sweep runs; the copies tie the result to the step that was
    // started.
    const int step = m_currentStepIndex;
    const int port = m_ports[static_cast<std::size_t>(step)];
    m_cancelled = false;
    if (!m_controller) {
        setErrorMessage(QString::fromStdString(
            PowerCalibrationController::Error(PowerCalibrationController::ErrorCode::Unknown).message()));
        setState(Failed);
        return;
    }
    // The outer result tells whether the run could start at all; how it went comes later through
    // the future.
    const auto started = m_controller->performMeasureProcess(m_channel, port);
    if (!started) {
        setErrorMessage(QString::fromStdString(started.error().message()));
        setState(Failed);
        return;
    }
    setErrorMessage({});
    setStepStatus(step, InProgress);
    setState(Measuring);
    utils::onFinished(*started, this, [this, step, port](QFuture<void> finished) {
        // A failed future also reads as cancelled in Qt, so the exception has to be tested first.
        if (utils::hasException(finished)) {
            // cancel() has already reset the steps and set Cancelled; a late failure must not
            // replace that with Failed.
            if (m_cancelled)
                return;
            setStepStatus(step, Pending);
            const QString cause = sensorFailureCause(finished);
            setErrorMessage(cause.isEmpty() ? tr("Measurement failed for port %1.").arg(port + 1)
                                            : tr("Measurement failed for port %1: %2").arg(port + 1).arg(cause));
            setState(Failed);
        } else if (finished.isCanceled()) {
            // The run can also be cancelled from elsewhere, for example when the controller drops
            // the channel's record. The state then has to leave Measuring, or no new measurement
            // could start.
            setStepStatus(step, Pending);
            if (m_state != Cancelled)
                recomputeOverallState();
        } else if (!m_cancelled) {
            setStepStatus(step, Measured);
            const QPointer<BasicPowerCalibrationProcess> alive(this);
            recomputeOverallState();
            // The owner may have ended the run inside the state change.
            if (!alive)
                return;
            // Moves on only to a step that still needs measuring: repeating step 0 while step 1 is
            // Measured leaves the selection alone.
            if (validStep(step + 1) && stepStatusAt(step + 1) != Measured)
                setCurrentStepIndexInternal(step + 1);
        }
    });
}

void BasicPowerCalibrationProcess::requestZeroing()
{
    emit zeroingRequested();
}

void BasicPowerCalibrationProcess::cancel()
{
    if (m_state == Completed || m_state == Cancelled)
        return;
    // Set before the cleanup, because dropping the record cancels the running sweep and its
    // handler must already see the flag.
    m_cancelled = true;
    if (m_controller)
        m_controller->cleanupChannelData(m_channel);
    resetSteps();
    setState(Cancelled);
}

void BasicPowerCalibrationProcess::applyCorrection()
{
    // Tests the steps and not the state, so after failApply(), which keeps the measured steps, the
    // correction can be requested again.
    if (allMeasured())
        emit applyRequested();
}

void BasicPowerCalibrationProcess::resetForNextPass()
{
    resetSteps();
    setCurrentStepIndexInternal(0);
    setState(Ready);
}

void BasicPowerCalibrationProcess::finishApply()
{
    setState(Completed);
}

void BasicPowerCalibrationProcess::failApply(const QString& message)
{
    setErrorMessage(message);
    setState(Failed);
}

void BasicPowerCalibrationProcess::resetSteps()
{
    // All statuses are cleared before the first signal, so no slot sees a half-reset list.
    for (auto& status : m_stepStatuses)
        status = Pending;
    for (int i = 0; i < stepCount(); ++i)
        emit stepStatusChanged(i);
    emit measuredStepCountChanged();
}

void BasicPowerCalibrationProcess::recomputeOverallState()
{
    setState(allMeasured() ? ReadyToApply : Ready);
}

void BasicPowerCalibrationProcess::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void BasicPowerCalibrationProcess::setStepStatus(int index, StepStatus status)
{
    if (!validStep(index) || m_stepStatuses[static_cast<std::size_t>(index)] == status)
        return;
    m_stepStatuses[static_cast<std::size_t>(index)] = status;
    emit stepStatusChanged(index);
    emit measuredStepCountChanged();
}

// Does no range check; callers pass an index that is clamped, tested with validStep(), or 0.
void BasicPowerCalibrationProcess::setCurrentStepIndexInternal(int index)
{
    if (index == m_currentStepIndex)
        return;
    m_currentStepIndex = index;
    emit currentStepIndexChanged();
}

void BasicPowerCalibrationProcess::setErrorMessage(const QString& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

} // namespace dud::core

#include <dud/core/power/moc_basicpowercalibrationprocess.cpp>
