// The sweep of a channel: which points it measures and with which source and receiver settings.
#pragma once

#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/stimulus/powerconfiguration.h>
#include <dud/core/stimulus/sweepgrowth.h>
#include <netcalc/network/iabscissa.h>

#include <QList>
#include <QObject>
#include <QSettings>

#include <chrono>
#include <memory>
#include <optional>

namespace sdk {
class IStimulus;
}
namespace dud::devices {
class DeviceConstraints;
}

namespace dud::core {

using Seconds = std::chrono::duration<double>;

class IStimulus : public QObject
{
    Q_OBJECT

public:
    enum class Type : int
    {
        Linear = 0,
        Logarithmic = 1,
        Segment = 2,
        Power = 3,
        ContinuousWave = 4
    };
    Q_ENUM(Type)

    enum ConfigurationChange : int
    {
        Abscissa = 0,
        Parameters = 1
    };

    using QObject::QObject;

    virtual Type type() const = 0;
    virtual std::unique_ptr<vna::IAbscissa> makeAbscissa() const = 0;
    virtual void save(QSettings& settings) = 0;
    virtual void recall(QSettings& settings) = 0;
    virtual std::unique_ptr<sdk::IStimulus> toSdkStimulus() const = 0;
    virtual QList<double> portPowers() const;
    virtual std::optional<PowerConfiguration> powerConfiguration() const;
    virtual std::unique_ptr<StimulusFrequencyPoints> makeFrequencyPoints() const = 0;
    virtual Seconds approximateSweepTime() const = 0;
    virtual void updateConstraints(const devices::DeviceConstraints& constraints) = 0;
    // The points a sweep of this kind has with its settings as they are (by default its abscissa's).
    virtual qint64 sweepPointsCount() const;
    // Asked before a user or a remote client gives this sweep more points; the recall of a state
    // is not asked (the state was weighed whole).
    void setGrowthCheck(SweepGrowthCheck check);
    SweepAdmission admitsPoints(qint64 points) const;

signals:
    void configurationChanged(dud::core::IStimulus::ConfigurationChange change);

protected:
    // Kinds whose points a controller of theirs keeps hand the check on.
    virtual void growthCheckChanged() {}
    const SweepGrowthCheck& growthCheck() const { return m_growthCheck; }

private:
    SweepGrowthCheck m_growthCheck;
};

// Registers the meta types of the stimulus classes (the list of kinds, the change kind).
void registerStimulusMetaTypes();

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::IStimulus::ConfigurationChange)
Q_DECLARE_METATYPE(QList<dud::core::IStimulus::Type>)
