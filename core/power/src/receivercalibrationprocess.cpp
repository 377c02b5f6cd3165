/*
 * Leads a list of calibration steps from pending to measured and then to an applied correction.
 * measureCurrentStep runs receiver steps through the controller, but hands a source power step to
 * a listener by signal; the listener must answer with completeDelegatedStep or failDelegatedStep,
 * or the process stays in Measuring. After a step succeeds, the overall state is worked out again
 * from the step statuses. Once all are measured, applyCorrection asks the listener to apply the
 * result, and the listener reports back through finishApply.
 */
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/power/receivercalibrationprocess.h>

#include <dud/utils/futures.h>

#include <algorithm>

namespace dud::core {

ReceiverCalibrationProcess::ReceiverCalibrationProcess(
    utils::Association<ReceiverCalibrationController> controller, utils::Association<Channel> channel,
    std::vector<StepDescriptor> steps, QObject* parent)
    : QObject(parent), m_controller(controller), m_channel(channel), m_steps(std::move(steps))
{
    // Steps described as measured count from the start, and no status signal is sent for them:
    // with three steps, one of them marked, the count is 1 and the state is Ready. An empty list
    // leaves the initial state as it is.
    m_stepStatuses.reserve(m_steps.size());
    for (const StepDescriptor& step : m_steps)
        m_stepStatuses.push_back(step.measured ? StepStatus::Measured : StepStatus::Pending);
    if (!m_steps.empty())
        recomputeOverallState();
}

ReceiverCalibrationProcess::~ReceiverCalibrationProcess() = default;

int ReceiverCalibrationProcess::measuredStepCount() const
{
    return static_cast<int>(std::ranges::count(m_stepStatuses, StepStatus::Measured));
}

bool ReceiverCalibrationProcess::allMeasured() const
{
    return !m_steps.empty() && measuredStepCount() == stepCount();
}

int ReceiverCalibrationProcess::portIndexAt(int stepIndex) const
{
    return validIndex(stepIndex) ? m_steps[static_cast<std::size_t>(stepIndex)].portIndex : -1;
}

int ReceiverCalibrationProcess::sourcePortIndexAt(int stepIndex) const
{
    return validIndex(stepIndex) ? m_steps[static_cast<std::size_t>(stepIndex)].sourcePortIndex : -1;
}

// An index out of range reads as ReferenceReceiver, so isReferenceChannelAt(-1) is true; callers
// that need to tell the difference have to check the index themselves.
ReceiverMeasurementType ReceiverCalibrationProcess::measurementTypeAt(int stepIndex) const
{
    return validIndex(stepIndex) ? m_steps[static_cast<std::size_t>(stepIndex)].type
                                 : ReceiverMeasurementType::ReferenceReceiver;
}

bool ReceiverCalibrationProcess::isReferenceChannelAt(int stepIndex) const
{
    return measurementTypeAt(stepIndex) == ReceiverMeasurementType::ReferenceReceiver;
}

bool ReceiverCalibrationProcess::isSourcePowerAt(int stepIndex) const
{
    return measurementTypeAt(stepIndex) == ReceiverMeasurementType::SourcePower;
}

auto ReceiverCalibrationProcess::stepStatusAt(int stepIndex) const -> StepStatus
{
    return validIndex(stepIndex) ? m_stepStatuses[static_cast<std::size_t>(stepIndex)] : StepStatus::Pending;
}

void ReceiverCalibrationProcess::setCurrentStepIndex(int stepIndex)
{
    // std::clamp needs an upper bound that is not below the lower one, which an empty list would
    // break (0 and -1). With three steps, 7 becomes 2 and -4 becomes 0.
    if (m_steps.empty())
        return;
    setCurrentStepIndexInternal(std::clamp(stepIndex, 0, stepCount() - 1));
}

void ReceiverCalibrationProcess::measureCurrentStep()
{
    if (m_state == State::Measuring || !validIndex(m_currentStepIndex))
        return;
    m_cancelled = false;
    const int i = m_currentStepIndex;
    const StepDescriptor d = m_steps[static_cast<std::size_t>(i)];
    if (!m_controller || !m_controller->isVnaConnected()) {
        setErrorMessage(tr("VNA is not connected."));
        setState(State::Failed);
        return;
    }
    if (d.type == ReceiverMeasurementType::SourcePower) {
        setErrorMessage({});
        setStepStatus(i, StepStatus::InProgress);
        setState(State::Measuring);
        // Emitted last, because the listener may fail the step before this call returns. Setting
        // Measuring afterwards would overwrite that Failed state and block further measurements.
        emit sourcePowerMeasureRequested(i, d.sourcePortIndex);
        return;
    }
    // The reference receiver is measured against the sensor on its port: one cabled elsewhere reads nothing
    // of it.
    if (d.type == ReceiverMeasurementType::ReferenceReceiver) {
        if (const QString elsewhere = sensorOnAnotherPort(m_controller->powerSensor(), d.portIndex);
            !elsewhere.isEmpty()) {
            failStep(i, failureText(i, elsewhere));
            return;
        }
    }
    const auto started =
        m_controller->performMeasureProcess(m_channel, d.portIndex, d.sourcePortIndex, d.type);
    // A measurement that could not start leaves the step's status untouched, so a step measured
    // earlier stays Measured. One that fails after starting goes back to Pending.
    if (!started) {
        setErrorMessage(QString::fromStdString(started.error().message()));
        setState(State::Failed);
        return;
    }
    setErrorMessage({});
    setStepStatus(i, StepStatus::InProgress);
    setState(State::Measuring);
    utils::onFinished(*started, this, [this, i](QFuture<void> finished) {
        // Qt marks a future that holds an exception as canceled too. The exception is therefore
        // looked for separately; otherwise a sensor failure would be reported as a mere
        // interruption and lose its cause.
        const bool failed = utils::hasException(finished);
        if (!finished.isCanceled() && !failed) {
            if (m_cancelled)
                return;
            setStepStatus(i, StepStatus::Measured);
            recomputeOverallState();
        } else if (failed) {
            if (!m_cancelled)
                failStep(i, failureText(i, sensorFailureCause(finished)));
        } else {
            setStepStatus(i, StepStatus::Pending);
            if (!m_cancelled) {
                setErrorMessage(tr("Measurement interrupted for step %1.").arg(i + 1));
                setState(State::Failed);
            } else if (m_state != State::Cancelled) {
                recomputeOverallState();
            }
        }
    });
}

void ReceiverCalibrationProcess::completeDelegatedStep(int stepIndex)
{
    // The answer can arrive after cancel() has reset the steps; it must not mark one of them
    // measured again.
    if (m_cancelled)
        return;
    setStepStatus(stepIndex, StepStatus::Measured);
    recomputeOverallState();
}

void ReceiverCalibrationProcess::failDelegatedStep(int stepIndex, const QString& cause)
{
    if (m_cancelled)
        return;
    failStep(stepIndex, failureText(stepIndex, cause));
}

QString ReceiverCalibrationProcess::failureText(int stepIndex, const QString& cause)
{
    // Steps are counted from 1 in texts, so index 1 reads "step 2". The cause is inserted last, so
    // a percent sign with a digit inside it is not taken for a placeholder.
    return cause.isEmpty() ? tr("Measurement failed for step %1.").arg(stepIndex + 1)
                           : tr("Measurement failed for step %1: %2").arg(stepIndex + 1).arg(cause);
}

void ReceiverCalibrationProcess::failStep(int stepIndex, const QString& message)
{
    setStepStatus(stepIndex, StepStatus::Pending);
    // The message comes before the state, because ReceiverPowerCalibration reads errorMessage() as
    // soon as it sees Failed.
    setErrorMessage(message);
    setState(State::Failed);
}

void ReceiverCalibrationProcess::cancel()
{
    if (m_state == State::Completed || m_state == State::Cancelled)
        return;
    // Set before the cleanup, so that a callback which the cleanup brings about already sees the
    // run as cancelled and raises no failure. All steps then return to Pending, those marked
    // measured at construction included, and one status signal goes out per step whether or not
    // its status changed.
    m_cancelled = true;
    if (m_controller)
        m_controller->cleanupChannelData(m_channel);
    for (std::size_t i = 0; i < m_stepStatuses.size(); ++i) {
        m_stepStatuses[i] = StepStatus::Pending;
        emit stepStatusChanged(static_cast<int>(i));
    }
    emit measuredStepCountChanged();
    setState(State::Cancelled);
}

void ReceiverCalibrationProcess::applyCorrection()
{
    if (allMeasured())
        emit applyRequested();
}

void ReceiverCalibrationProcess::finishApply()
{
    setState(State::Completed);
}

void ReceiverCalibrationProcess::recomputeOverallState()
{
    setState(allMeasured() ? State::ReadyToApply : State::Ready);
}

void ReceiverCalibrationProcess::setStepStatus(int stepIndex, StepStatus status)
{
    if (!validIndex(stepIndex) || m_stepStatuses[static_cast<std::size_t>(stepIndex)] == status)
        return;
    m_stepStatuses[static_cast<std::size_t>(stepIndex)] = status;
    emit stepStatusChanged(stepIndex);
    emit measuredStepCountChanged();
}

void ReceiverCalibrationProcess::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void ReceiverCalibrationProcess::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ReceiverCalibrationProcess::setCurrentStepIndexInternal(int stepIndex)
{
    if (m_currentStepIndex == stepIndex)
        return;
    m_currentStepIndex = stepIndex;
    emit currentStepIndexChanged();
}

} // namespace dud::core

#include <dud/core/power/moc_receivercalibrationprocess.cpp>
