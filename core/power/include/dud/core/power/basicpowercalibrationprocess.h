// The steps of one quick source-power calibration run: one step per port to measure, the status of
// each, the current step and the overall state; it starts each step's measurement through the power
// calibration controller and passes Apply and zeroing requests to its owner.
#pragma once

#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/utils/association.h>

#include <QObject>
#include <QString>

#include <vector>

namespace dud::core {

class BasicPowerCalibrationProcess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY stepCountChanged)
    Q_PROPERTY(
        int currentStepIndex READ currentStepIndex WRITE setCurrentStepIndex NOTIFY currentStepIndexChanged)
    Q_PROPERTY(int measuredStepCount READ measuredStepCount NOTIFY measuredStepCountChanged)
    Q_PROPERTY(bool allMeasured READ allMeasured NOTIFY measuredStepCountChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    enum State
    {
        Idle = 0,
        Ready = 1,
        Measuring = 2,
        ReadyToApply = 3,
        Completed = 4,
        Cancelled = 5,
        Failed = 6
    };
    Q_ENUM(State)
    enum StepStatus
    {
        Pending = 0,
        InProgress = 1,
        Measured = 2
    };
    Q_ENUM(StepStatus)

    BasicPowerCalibrationProcess(utils::Association<PowerCalibrationController> controller,
                                 utils::Association<Channel> channel, std::vector<int> ports,
                                 QObject* parent = nullptr);
    ~BasicPowerCalibrationProcess() override;

    State state() const { return m_state; }
    int stepCount() const { return static_cast<int>(m_ports.size()); }
    int currentStepIndex() const { return m_currentStepIndex; }
    int measuredStepCount() const;
    bool allMeasured() const;
    QString errorMessage() const { return m_errorMessage; }

    Q_INVOKABLE int portIndexAt(int index) const;
    Q_INVOKABLE dud::core::BasicPowerCalibrationProcess::StepStatus stepStatusAt(int index) const;
    Q_INVOKABLE void setCurrentStepIndex(int index);
    Q_INVOKABLE void goToNextStep();
    Q_INVOKABLE void goToPreviousStep();
    Q_INVOKABLE void measureCurrentStep();
    Q_INVOKABLE void requestZeroing();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void applyCorrection();
    Q_INVOKABLE void resetForNextPass();
    Q_INVOKABLE void finishApply();
    // An Apply that stored nothing ends the run as a failure with the message.
    void failApply(const QString& message);

signals:
    void stateChanged();
    void stepCountChanged();
    void currentStepIndexChanged();
    void measuredStepCountChanged();
    void errorMessageChanged();
    void stepStatusChanged(int stepIndex);
    void zeroingRequested();
    void applyRequested();

private:
    bool validStep(int index) const { return index >= 0 && index < stepCount(); }
    void setState(State state);
    void setStepStatus(int index, StepStatus status);
    void setCurrentStepIndexInternal(int index);
    void setErrorMessage(const QString& message);
    void recomputeOverallState();
    // Every step back to Pending with a signal for each.
    void resetSteps();

    utils::Association<PowerCalibrationController> m_controller;
    utils::Association<Channel> m_channel;
    std::vector<int> m_ports;
    std::vector<StepStatus> m_stepStatuses;
    State m_state = Idle;
    int m_currentStepIndex = 0;
    QString m_errorMessage;
    bool m_cancelled = false;
};

} // namespace dud::core
