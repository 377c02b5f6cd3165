// Measurement-wide hardware settings for QML: the attenuators of the analyzer's receivers.
#pragma once

#include <dud/devices/controls.h>

#include <QFuture>
#include <QObject>

#include <map>
#include <utility>

class QSettings;

namespace dud::devices {
class IControlSource;
}

namespace dud::core {

// The QML front of the receiver attenuators. The chosen values are kept here (so they survive
// in the saved state) and act on the analyzer once its attenuators control is handed over.
class AttenuatorsControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable CONSTANT)

public:
    using Receiver = devices::IAttenuatorsControl::Receiver;

    explicit AttenuatorsControl(QObject* parent = nullptr);

    void setControl(devices::IAttenuatorsControl* control) { m_control = control; }
    bool isAvailable() const { return m_control != nullptr; }

    // dB; 0 where no value was chosen.
    Q_INVOKABLE double attenuation(int port, bool reference) const;
    // Applies the value to the analyzer (a failed future without one, or for a value it cannot
    // take); the change is announced once the analyzer took it.
    Q_INVOKABLE QFuture<void> requestSetAttenuation(int port, bool reference, double dB);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void attenuationChanged(int port, double attenuation);

private:
    devices::IAttenuatorsControl* m_control = nullptr;
    std::map<std::pair<int, Receiver>, double> m_values;
};

class MeasurementControls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::AttenuatorsControl* attenuators READ attenuators CONSTANT FINAL)

public:
    // Without a source the attenuators reach no analyzer.
    explicit MeasurementControls(const devices::IControlSource* source);

    AttenuatorsControl* attenuators() { return &m_attenuators; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    AttenuatorsControl m_attenuators;
};

} // namespace dud::core
