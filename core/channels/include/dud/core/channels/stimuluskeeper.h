// The stimulus of one channel's measurement: the stimulus types the analyzer supports, one
// stimulus object per type (so each type keeps its settings while the user switches), the
// current stimulus with its abscissa, type changes as queued and undoable operations, the sweep
// time estimate, and save and recall of the current stimulus.
#pragma once

#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/devices/deviceconstraints.h>
#include <dud/not_null.h>
#include <dud/utils/range.h>

#include <QFuture>
#include <QList>
#include <QObject>

#include <map>
#include <memory>
#include <optional>

class QSettings;

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

class StimulusKeeper : public QObject, public Undoable
{
    Q_OBJECT
    Q_PROPERTY(
        dud::core::IStimulus::Type type READ type WRITE requestSetTypeWithUndo NOTIFY stimulusTypeChanged)
    Q_PROPERTY(dud::core::IStimulus* currentStimulus READ currentStimulus NOTIFY currentStimulusChanged)
    Q_PROPERTY(double approximateSweepTime READ approximateSweepTimeInSeconds NOTIFY
                   approximateSweepTimeChanged FINAL)
    Q_PROPERTY(QList<dud::core::IStimulus::Type> supportedTypes READ supportedTypes NOTIFY
                   supportedTypesChanged FINAL)

public:
    StimulusKeeper(const devices::DeviceConstraints& constraints, dud::not_null<runners::TaskQueue*> queue,
                   objkit::UndoManager* undoManager);
    ~StimulusKeeper() override;

    // The current stimulus's own type; Linear when no type is supported.
    IStimulus::Type type() const;
    IStimulus* currentStimulus() const { return m_current; }
    const std::shared_ptr<vna::IAbscissa>& abscissa() const { return m_abscissa; }
    const QList<IStimulus::Type>& supportedTypes() const { return m_supportedTypes; }
    double approximateSweepTimeInSeconds() const { return m_approximateSweepTime; }
    // From the smaller to the larger end of a frequency abscissa; none for other sweeps.
    std::optional<utils::Range<double>> frequencyRange() const;

    // The points the sweep would have once switched to that type (each type keeps its own).
    qint64 pointsOfType(IStimulus::Type type);
    // Asked before a type or the current stimulus's settings give the sweep more points.
    void setGrowthCheck(SweepGrowthCheck check);

    // Queued on the task queue; an unsupported type, or one whose points the growth check
    // refuses, gives a canceled future and changes nothing.
    QFuture<void> requestSetType(IStimulus::Type type);
    void requestSetTypeWithUndo(IStimulus::Type type);

    void updateConstraints(const devices::DeviceConstraints& constraints);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void configurationChanged(dud::core::IStimulus::ConfigurationChange change);
    void stimulusTypeChanged();
    void currentStimulusChanged();
    void supportedTypesChanged();
    void approximateSweepTimeChanged();

private:
    void setTypeImpl(IStimulus::Type type);
    SweepAdmission admitsType(IStimulus::Type type);
    void updateApproximateSweepTime();
    IStimulus* stimulusForType(IStimulus::Type type);
    void replaceAbscissa();

    devices::DeviceConstraints m_constraints;
    runners::TaskQueue* m_queue;
    QList<IStimulus::Type> m_supportedTypes;
    std::map<IStimulus::Type, std::unique_ptr<IStimulus>> m_stimuli;
    IStimulus* m_current = nullptr;
    std::shared_ptr<vna::IAbscissa> m_abscissa;
    double m_approximateSweepTime = 0.0;
    SweepGrowthCheck m_growthCheck;
};

} // namespace dud::core
