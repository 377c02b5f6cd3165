/*
 * Supplies the default behaviour of a stimulus: no port powers, no power configuration, and a
 * point count taken from the axis.
 */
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

qint64 IStimulus::sweepPointsCount() const
{
    // Builds the whole axis just to count it; a null axis counts as zero points.
    const std::unique_ptr<vna::IAbscissa> abscissa = makeAbscissa();
    return abscissa ? abscissa->size() : 0;
}

void IStimulus::setGrowthCheck(SweepGrowthCheck check)
{
    // Stored before the hook runs, so an override of growthCheckChanged() can already use the new
    // check.
    m_growthCheck = std::move(check);
    growthCheckChanged();
}

SweepAdmission IStimulus::admitsPoints(qint64 points) const
{
    return admitsGrowth(m_growthCheck, SweepGrowth{points});
}

void registerStimulusMetaTypes()
{
    qRegisterMetaType<IStimulus::ConfigurationChange>("dud::core::IStimulus::ConfigurationChange");
    qRegisterMetaType<QList<IStimulus::Type>>();
}

} // namespace dud::core

#include <dud/core/stimulus/moc_istimulus.cpp>
