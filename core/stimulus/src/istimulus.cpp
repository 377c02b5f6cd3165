#include <dud/core/stimulus/istimulus.h>

#include <sdk/stimulus.h>

#include <QMetaType>

namespace dud::core {

QList<double> IStimulus::portPowers() const
{
    return {};
}

std::optional<PowerConfiguration> IStimulus::powerConfiguration() const
{
    return std::nullopt;
}

void registerStimulusMetaTypes()
{
    qRegisterMetaType<IStimulus::ConfigurationChange>("dud::core::IStimulus::ConfigurationChange");
    qRegisterMetaType<QList<IStimulus::Type>>();
}

} // namespace dud::core
