/*
 * Reads, checks and sets receiver attenuations through the attenuator control of an SDK
 * measurement. Calls fetch that control anew through `control()`, which also replays the
 * remembered settings when the control has changed. A setting is first checked against the
 * available values, then sent and read back, and it is remembered only if the analyzer took it.
 * The mutex guards the remembered values and the last control seen, and is not held during SDK
 * calls.
 */
#include "usbattenuators.h"

#include <dud/utils/futures.h>

#include <cmath>
#include <stdexcept>

namespace dud::devices {

namespace {

sdk::IAttenuatorsControl* attenuatorsOf(sdk::IStandardVnaMeasure& measure)
{
    return dynamic_cast<sdk::IAttenuatorsControl*>(measure.measurementControl(sdk::kAttenuatorsControlKey));
}

// Callers rule out negative ports first: -1 would become 0 here, and -2 a huge unsigned number.
std::uint64_t sdkPort(int port)
{
    return static_cast<std::uint64_t>(port) + 1;
}

} // namespace

bool UsbAttenuators::offeredBy(sdk::IStandardVnaMeasure& measure)
{
    return attenuatorsOf(measure) != nullptr;
}

sdk::IAttenuatorsControl* UsbAttenuators::control() const
{
    sdk::IAttenuatorsControl* current = attenuatorsOf(m_measure);
    std::map<std::pair<int, int>, double> values;
    {
        const std::lock_guard lock(m_mutex);
        // A missing control is remembered as well, so one that appears after a null was seen gets
        // the values again, even at the same address.
        if (current == m_last)
            return current;
        m_last = current;
        // Copied so that the replay below runs without the lock.
        values = m_values;
    }
    if (current) {
        for (const auto& [receiver, dB] : values)
            current->setAttenuation(sdkPort(receiver.first), receiver.second, dB);
    }
    return current;
}

std::optional<double> UsbAttenuators::attenuation(int port, Receiver receiver) const
{
    if (port < 0)
        return std::nullopt;
    sdk::IAttenuatorsControl* attenuators = control();
    if (!attenuators)
        return std::nullopt;
    return attenuators->attenuation(sdkPort(port), static_cast<std::int32_t>(receiver));
}

QFuture<void> UsbAttenuators::setAttenuation(int port, Receiver receiver, double dB)
{
    const auto available = availableAttenuations();
    const auto portIt = available.find(port);
    if (portIt == available.end() || !portIt->second.contains(receiver))
        return utils::exceptionalFuture<void>(std::invalid_argument("No attenuator at that port and receiver"));
    // The match is exact: with a list of 0, 10 and 20, a request for 10.5 fails rather than being
    // rounded.
    if (!portIt->second.at(receiver).contains(dB))
        return utils::exceptionalFuture<void>(std::invalid_argument("The attenuator has no such setting"));
    sdk::IAttenuatorsControl* attenuators = control();
    if (!attenuators)
        return utils::exceptionalFuture<void>(std::runtime_error("The analyzer has no attenuators now"));
    try {
        attenuators->setAttenuation(sdkPort(port), static_cast<std::int32_t>(receiver), dB);
        const std::optional<double> taken = attenuators->attenuation(sdkPort(port), static_cast<std::int32_t>(receiver));
        if (!taken || *taken != dB)
            return utils::exceptionalFuture<void>(std::runtime_error("The analyzer did not take the attenuation"));
    } catch (const std::exception& e) {
        return utils::exceptionalFuture<void>(std::runtime_error(e.what()));
    }
    // Reached only after the read-back matched, so a refused value is never replayed to a later
    // control.
    const std::lock_guard lock(m_mutex);
    m_values[{port, static_cast<int>(receiver)}] = dB;
    return utils::readyFuture();
}

std::map<int, std::map<IAttenuatorsControl::Receiver, QList<double>>> UsbAttenuators::availableAttenuations() const
{
    std::map<int, std::map<Receiver, QList<double>>> out;
    sdk::IAttenuatorsControl* attenuators = control();
    if (!attenuators)
        return out;
    for (const auto& [port, kinds] : attenuators->availableAttenuations()) {
        // SDK ports 1 to 16 become keys 0 to 15; port 0 has no zero-based counterpart.
        if (port == 0 || port > 16)
            continue;
        for (const auto& [kind, values] : kinds) {
            // Other kinds have no `Receiver` value here. A port with no other kinds than those
            // gets no entry at all, since the entry is created by the assignment below.
            if (kind != static_cast<std::int32_t>(Receiver::Test) &&
                kind != static_cast<std::int32_t>(Receiver::Reference))
                continue;
            out[static_cast<int>(port - 1)][static_cast<Receiver>(kind)] = QList<double>(values.begin(), values.end());
        }
    }
    return out;
}

} // namespace dud::devices
