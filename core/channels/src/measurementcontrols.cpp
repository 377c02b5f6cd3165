#include <dud/core/channels/measurementcontrols.h>

#include <dud/devices/measureplan.h>
#include <dud/utils/futures.h>

#include <QSettings>

#include <cmath>
#include <stdexcept>

namespace dud::core {

AttenuatorsControl::AttenuatorsControl(QObject* parent) : QObject(parent) {}

double AttenuatorsControl::attenuation(int port, bool reference) const
{
    const auto it = m_values.find({port, reference ? Receiver::Reference : Receiver::Test});
    return it == m_values.end() ? 0.0 : it->second;
}

QFuture<void> AttenuatorsControl::requestSetAttenuation(int port, bool reference, double dB)
{
    if (!m_control)
        return utils::exceptionalFuture(std::runtime_error("The analyzer has no receiver attenuators"));
    if (!std::isfinite(dB))
        return utils::exceptionalFuture(std::invalid_argument("Attenuation must be a finite number"));
    const Receiver receiver = reference ? Receiver::Reference : Receiver::Test;
    return m_control->setAttenuation(port, receiver, dB).then(this, [this, port, receiver, dB] {
        double& stored = m_values[{port, receiver}];
        if (stored == dB)
            return;
        stored = dB;
        emit attenuationChanged(port, dB);
    });
}

void AttenuatorsControl::save(QSettings& settings) const
{
    settings.beginWriteArray("attenuators", static_cast<int>(m_values.size()));
    int index = 0;
    for (const auto& [key, value] : m_values) {
        settings.setArrayIndex(index++);
        settings.setValue("port", key.first);
        settings.setValue("reference", key.second == Receiver::Reference);
        settings.setValue("attenuation", value);
    }
    settings.endArray();
}

void AttenuatorsControl::recall(QSettings& settings)
{
    // The count comes from the state file: bounded before it is walked.
    const int n = std::clamp(settings.beginReadArray("attenuators"), 0, 1024);
    std::vector<std::tuple<int, bool, double>> stored;
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        bool portOk = false;
        bool valueOk = false;
        const int port = settings.value("port").toInt(&portOk);
        const double value = settings.value("attenuation").toDouble(&valueOk);
        if (portOk && valueOk && port >= 0)
            stored.emplace_back(port, settings.value("reference", false).toBool(), value);
    }
    settings.endArray();
    for (const auto& [port, reference, value] : stored) {
        if (m_control) {
            requestSetAttenuation(port, reference, value);
        } else {
            m_values[{port, reference ? Receiver::Reference : Receiver::Test}] = value;
        }
    }
}

MeasurementControls::MeasurementControls(const devices::IControlSource* source)
{
    if (source)
        m_attenuators.setControl(source->control<devices::IAttenuatorsControl>());
}

void MeasurementControls::save(QSettings& settings) const
{
    settings.beginGroup("measurement_controls");
    m_attenuators.save(settings);
    settings.endGroup();
}

void MeasurementControls::recall(QSettings& settings)
{
    settings.beginGroup("measurement_controls");
    m_attenuators.recall(settings);
    settings.endGroup();
}

} // namespace dud::core
