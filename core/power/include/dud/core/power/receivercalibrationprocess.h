// One receiver calibration run on one channel: its ordered steps with a status each, an overall
// state, the current step and the last error. Reference and test steps are measured through the
// receiver calibration controller; source-power steps are handed back to the owner.
#pragma once

#include <dud/core/power/receivercalibrationcontroller.h>
#include <dud/utils/association.h>

#include <QObject>
#include <QString>

#include <vector>

namespace dud::core {

class Channel;

class ReceiverCalibrationProcess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(
        int currentStepIndex READ currentStepIndex WRITE setCurrentStepIndex NOTIFY currentStepIndexChanged)
    Q_PROPERTY(int measuredStepCount READ measuredStepCount NOTIFY measuredStepCountChanged)
    Q_PROPERTY(bool allMeasured READ allMeasured NOTIFY measuredStepCountChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    struct StepDescriptor
    {
        int portIndex = 0;
        int sourcePortIndex = 0;
        ReceiverMeasurementType type = ReceiverMeasurementType::ReferenceReceiver;
        // Progress is also recorded per step in m_stepStatuses, so a change to how a step becomes
        // measured has to keep the two in agreement.
        bool measured = false;
    };

    enum class State
    {
        Ready = 0,
        Measuring = 1,
        ReadyToApply = 2,
        Completed = 3,
        Cancelled = 4,
        Failed = 5,
    };
    Q_ENUM(State)

    enum class StepStatus
    {
        Pending = 0,
        InProgress = 1,
        Measured = 2,
    };
    Q_ENUM(StepStatus)

    ReceiverCalibrationProcess(utils::Association<ReceiverCalibrationController> controller,
                               utils::Association<Channel> channel, std::vector<StepDescriptor> steps,
                               QObject* parent = nullptr);
    ~ReceiverCalibrationProcess() override;

    State state() const { return m_state; }
    // The property is declared CONSTANT, so QML bindings do not read it again. The step list must
    // therefore keep its size after construction.
    int stepCount() const { return static_cast<int>(m_steps.size()); }
    int currentStepIndex() const { return m_currentStepIndex; }
    int measuredStepCount() const;
    // Shares its notify signal with measuredStepCount, so whatever alters the outcome of this
    // check has to emit measuredStepCountChanged, or bindings keep the old answer.
    bool allMeasured() const;
    const QString& errorMessage() const { return m_errorMessage; }

    Q_INVOKABLE int portIndexAt(int stepIndex) const;
    Q_INVOKABLE int sourcePortIndexAt(int stepIndex) const;
    Q_INVOKABLE dud::core::ReceiverMeasurementType measurementTypeAt(int stepIndex) const;
    Q_INVOKABLE bool isReferenceChannelAt(int stepIndex) const;
    Q_INVOKABLE bool isSourcePowerAt(int stepIndex) const;
    Q_INVOKABLE dud::core::ReceiverCalibrationProcess::StepStatus stepStatusAt(int stepIndex) const;

    Q_INVOKABLE void setCurrentStepIndex(int stepIndex);
    Q_INVOKABLE void measureCurrentStep();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void applyCorrection();
    Q_INVOKABLE void finishApply();

    // The owner's answer to sourcePowerMeasureRequested.
    void completeDelegatedStep(int stepIndex);
    // `cause`, when given, says why (worded to follow "Measurement failed for step N: ").
    void failDelegatedStep(int stepIndex, const QString& cause = {});

signals:
    void stateChanged();
    void currentStepIndexChanged();
    void measuredStepCountChanged();
    void errorMessageChanged();
    void stepStatusChanged(int stepIndex);
    void applyRequested();
    // The owner answers with completeDelegatedStep or failDelegatedStep and has to pass back the
    // same stepIndex, because the answer carries nothing else that identifies the step.
    void sourcePowerMeasureRequested(int stepIndex, int sourcePort);

private:
    // With three steps, 0 to 2 pass while -1 and 3 fail. With no steps every index fails,
    // including the initial current index of 0, so check before indexing either vector.
    bool validIndex(int stepIndex) const { return stepIndex >= 0 && stepIndex < stepCount(); }
    void recomputeOverallState();
    void setStepStatus(int stepIndex, StepStatus status);
    void setState(State state);
    void setErrorMessage(const QString& message);
    void setCurrentStepIndexInternal(int stepIndex);
    void failStep(int stepIndex, const QString& message);
    static QString failureText(int stepIndex, const QString& cause);

    utils::Association<ReceiverCalibrationController> m_controller;
    utils::Association<Channel> m_channel;
    std::vector<StepDescriptor> m_steps;
    // Runs parallel to m_steps: entry i is the status of step i. validIndex checks only against
    // the size of m_steps, so both vectors need the same length for that check to cover this one.
    std::vector<StepStatus> m_stepStatuses;
    State m_state = State::Ready;
    int m_currentStepIndex = 0;
    QString m_errorMessage;
    // Held apart from m_state, so a cancellation can still be known after m_state has taken
    // another value. Code that changes one should consider the other.
    bool m_cancelled = false;
};

} // namespace dud::core
