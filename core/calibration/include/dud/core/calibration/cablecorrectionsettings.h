// The cable correction of a channel (enabled, cable type, frequency, loss, velocity factor),
// which traces follow in their time-domain and gating stages.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

namespace dud::core {

class CableCorrectionSettings : public QObject
{
    Q_OBJECT
    // A write from QML is a request whose future is dropped.
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE writeIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString typeName READ typeName WRITE writeTypeName NOTIFY typeNameChanged)
    Q_PROPERTY(double frequency READ frequency WRITE writeFrequency NOTIFY frequencyChanged)
    Q_PROPERTY(double loss READ loss WRITE writeLoss NOTIFY lossChanged)
    Q_PROPERTY(double velocityFactor READ velocityFactor WRITE writeVelocityFactor NOTIFY velocityFactorChanged)

public:
    explicit CableCorrectionSettings(QObject* parent = nullptr) : QObject(parent) {}

    bool isEnabled() const { return m_enabled; }
    QString typeName() const { return m_typeName; }
    double frequency() const { return m_frequency; }
    double loss() const { return m_loss; }
    double velocityFactor() const { return m_velocityFactor; }

    void setIsEnabled(bool enabled)
    {
        assign(m_enabled, enabled, &CableCorrectionSettings::isEnabledChanged);
    }
    // A name equal to the stored one, character for character, changes nothing.
    void setTypeName(const QString& name)
    {
        if (name != m_typeName) {
            m_typeName = name;
            emit typeNameChanged(m_typeName);
        }
    }
    // The values are limited wherever they come from (a menu, a cable file, a state, a remote
    // command): the frequency to 0 to 1e12 Hz, the loss to 0 to 200 dB/m and the velocity
    // factor to 0.01 to 1; a value that is not a finite number changes nothing.
    void setFrequency(double value);
    void setLoss(double value);
    void setVelocityFactor(double value);

    // Requests that run on the object's thread: at once there (a ready future), else queued, the
    // future finishing once the change has run. The frequency is limited to 0 to 1e12 Hz, the
    // loss to 0 to 200 dB/m and the velocity factor to 0.01 to 1; a value within a relative 1e-12
    // of the stored one, or one that is not a finite number, changes nothing.
    QFuture<void> requestSetTypeName(const QString& name);
    QFuture<void> requestSetFrequency(const double& hertz);
    QFuture<void> requestSetLoss(const double& dBPerMetre);
    QFuture<void> requestSetVelocityFactor(const double& factor);
    QFuture<void> requestSetIsEnabled(bool enabled);

signals:
    void isEnabledChanged(bool enabled);
    void typeNameChanged(const QString& typeName);
    void frequencyChanged(double frequency);
    void lossChanged(double loss);
    void velocityFactorChanged(double velocityFactor);

private:
    void writeIsEnabled(bool enabled) { requestSetIsEnabled(enabled); }
    void writeTypeName(const QString& name) { requestSetTypeName(name); }
    void writeFrequency(double hertz) { requestSetFrequency(hertz); }
    void writeLoss(double dBPerMetre) { requestSetLoss(dBPerMetre); }
    void writeVelocityFactor(double factor) { requestSetVelocityFactor(factor); }

    template <class T> void assign(T& member, T value, void (CableCorrectionSettings::*signal)(T))
    {
        if (member == value)
            return;
        member = value;
        emit(this->*signal)(value);
    }

    bool m_enabled = false;
    QString m_typeName = QStringLiteral("Noname");
    double m_frequency = 1e9;
    double m_loss = 0.0;
    double m_velocityFactor = 1.0;
};

} // namespace dud::core
