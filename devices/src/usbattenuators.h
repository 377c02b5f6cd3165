// The receiver attenuators of an analyzer driven through the instrument SDK, as one measure plan
// sets them: the SDK keeps them per measurement and writes them with the next sweep.
#pragma once

#include <dud/devices/controls.h>

#include <sdk/attenuatorscontrol.h>
#include <sdk/ivnameasure.h>

#include <map>
#include <mutex>

namespace dud::devices {

// Ports are zero-based here and one-based in the SDK's table; the receiver is the SDK's receiver kind.
class UsbAttenuators : public IAttenuatorsControl
{
public:
    // The measurement must outlive this object.
    explicit UsbAttenuators(sdk::IStandardVnaMeasure& measure) : m_measure(measure) {}

    // Whether the measurement's analyzer has attenuators.
    static bool offeredBy(sdk::IStandardVnaMeasure& measure);

    std::optional<double> attenuation(int port, Receiver receiver) const override;
    // A value outside the attenuator's list, or one the analyzer did not take, fails the future.
    QFuture<void> setAttenuation(int port, Receiver receiver, double dB) override;
    std::map<int, std::map<Receiver, QList<double>>> availableAttenuations() const override;

private:
    // The measurement's control; a new one (the analyzer's device was rebuilt) gets the values set here.
    sdk::IAttenuatorsControl* control() const;

    sdk::IStandardVnaMeasure& m_measure;
    mutable std::mutex m_mutex;
    mutable sdk::IAttenuatorsControl* m_last = nullptr;
    std::map<std::pair<int, int>, double> m_values;
};

} // namespace dud::devices
