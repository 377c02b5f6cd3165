/*
 * Keeps one stimulus for each sweep type asked for and makes one of them current. Type changes
 * from outside are weighed against the growth check, then run as tasks on the queue; recall and
 * constraint updates switch at once. The keeper forwards the current stimulus's configuration
 * signal and rebuilds the shared abscissa before doing so, so listeners read matching data.
 * Stimuli that are not current keep their own settings until a constraint update drops their type.
 */
#include <dud/core/channels/stimuluskeeper.h>

#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/stimulus/logarithmicstimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/objkit/readsettings.h>
#include <dud/objkit/undocommand.h>
#include <dud/runners/taskqueue.h>
#include <dud/units/unittype.h>
#include <dud/utils/futures.h>

#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {

// The order of the sweep modes matters: the first type becomes the initial one and the fallback in
// recall and updateConstraints. A Frequency mode listed first therefore makes Linear the default.
QList<IStimulus::Type> typesFor(const devices::DeviceConstraints& constraints)
{
    QList<IStimulus::Type> types;
    for (const devices::SweepMode mode : constraints.availableSweepModes()) {
        switch (mode) {
        case devices::SweepMode::Frequency:
            types << IStimulus::Type::Linear << IStimulus::Type::Logarithmic << IStimulus::Type::Segment;
            break;
        case devices::SweepMode::Power:
            types << IStimulus::Type::Power;
            break;
        case devices::SweepMode::ContinuousWave:
            types << IStimulus::Type::ContinuousWave;
            break;
        }
    }
    return types;
}

bool isLinearOrLog(IStimulus::Type type)
{
    return type == IStimulus::Type::Linear || type == IStimulus::Type::Logarithmic;
}

} // namespace

StimulusKeeper::StimulusKeeper(const devices::DeviceConstraints& constraints,
                               dud::not_null<runners::TaskQueue*> queue, objkit::UndoManager* undoManager)
    : Undoable(undoManager), m_constraints(constraints), m_queue(queue.get()),
      m_supportedTypes(typesFor(constraints))
{
    if (!m_supportedTypes.isEmpty())
        setTypeImpl(m_supportedTypes.front());
    connect(this, &StimulusKeeper::configurationChanged, this, &StimulusKeeper::updateApproximateSweepTime);
}

StimulusKeeper::~StimulusKeeper()
{
    // The stimuli are destroyed with the members, after this body. Cutting the connection now
    // keeps a late signal from reaching a keeper that is half torn down.
    if (m_current)
        disconnect(m_current, nullptr, this, nullptr);
}

IStimulus::Type StimulusKeeper::type() const
{
    // Without a current stimulus Linear is reported, so callers that need to know whether one
    // exists must not rely on this value.
    return m_current ? m_current->type() : IStimulus::Type::Linear;
}

// Makes the stimulus on first use and returns the same object afterwards. The map owns it; the raw
// pointer is good until updateConstraints erases that type.
IStimulus* StimulusKeeper::stimulusForType(IStimulus::Type type)
{
    if (const auto it = m_stimuli.find(type); it != m_stimuli.end())
        return it->second.get();
    std::unique_ptr<IStimulus> stimulus;
    auto* undo = undoManager();
    switch (type) {
    case IStimulus::Type::Linear:
        stimulus = std::make_unique<LinearStimulus>(m_constraints, m_queue, undo);
        break;
    case IStimulus::Type::Logarithmic:
        stimulus = std::make_unique<LogarithmicStimulus>(m_constraints, m_queue, undo);
        break;
    case IStimulus::Type::Segment:
        stimulus = std::make_unique<SegmentStimulus>(m_constraints, m_queue, undo);
        break;
    case IStimulus::Type::Power:
        stimulus = std::make_unique<PowerStimulus>(m_constraints, m_queue, undo);
        break;
    case IStimulus::Type::ContinuousWave:
        stimulus = std::make_unique<ContinuousWaveStimulus>(m_constraints, m_queue, undo);
        break;
    }
    IStimulus* raw = stimulus.get();
    // Only the current stimulus's points are swept; another's are weighed when it becomes current.
    raw->setGrowthCheck([this, raw](const SweepGrowth& growth) -> SweepAdmission {
        if (raw != m_current)
            return true;
        // m_growthCheck is read at the time of the call, so a check set later also covers stimuli
        // made earlier.
        return admitsGrowth(m_growthCheck, growth);
    });
    m_stimuli.emplace(type, std::move(stimulus));
    return raw;
}

void StimulusKeeper::replaceAbscissa()
{
    // The pointer is swapped rather than the abscissa edited, so whoever still holds the former
    // one keeps it alive.
    m_abscissa = m_current ? std::shared_ptr<vna::IAbscissa>(m_current->makeAbscissa()) : nullptr;
}

// Does the switch itself, with no growth check. All state is in place before the three signals go
// out, so a slot that asks for the type or abscissa gets the new one.
void StimulusKeeper::setTypeImpl(IStimulus::Type type)
{
    if (m_current && m_current->type() == type)
        return;
    IStimulus* next = stimulusForType(type);
    if (m_current) {
        // The former stimulus stays in the map; without this its later changes would still be
        // forwarded as if it were current.
        disconnect(m_current, nullptr, this, nullptr);
        if (isLinearOrLog(m_current->type()) && isLinearOrLog(type)) {
            // The casts hold because both sides were just found to be linear or logarithmic, the
            // two types that share BaseFrequencyStimulus.
            const auto* from = static_cast<const BaseFrequencyStimulus*>(m_current);
            static_cast<BaseFrequencyStimulus*>(next)->requestSetSnapshot(from->snapshot());
        }
    }
    m_current = next;
    replaceAbscissa();
    connect(m_current, &IStimulus::configurationChanged, this, [this](IStimulus::ConfigurationChange change) {
        if (change == IStimulus::Abscissa)
            replaceAbscissa();
        emit configurationChanged(change);
    });
    emit configurationChanged(IStimulus::Abscissa);
    emit stimulusTypeChanged();
    emit currentStimulusChanged();
}

void StimulusKeeper::updateApproximateSweepTime()
{
    const double seconds = m_current ? m_current->approximateSweepTime().count() : 0.0;
    // An exact comparison is enough here: it only holds back the signal when the same figure comes
    // out again.
    if (seconds == m_approximateSweepTime)
        return;
    m_approximateSweepTime = seconds;
    emit approximateSweepTimeChanged();
}

std::optional<utils::Range<double>> StimulusKeeper::frequencyRange() const
{
    // Power sweeps and other abscissas not in hertz have no frequency range, nor has an empty one.
    if (!m_abscissa || m_abscissa->size() < 1 || m_abscissa->unitType() != units::UnitType::Hertz)
        return std::nullopt;
    const double first = m_abscissa->at(0);
    const double last = m_abscissa->at(m_abscissa->size() - 1);
    // Only the two end points are read, and they may be in falling order: 6 GHz down to 1 GHz
    // gives {1e9, 6e9}.
    return utils::Range<double>{std::min(first, last), std::max(first, last)};
}

qint64 StimulusKeeper::pointsOfType(IStimulus::Type type)
{
    // Linear and logarithmic sweeps hand their settings on to each other.
    if (m_current && isLinearOrLog(m_current->type()) && isLinearOrLog(type))
        return m_current->sweepPointsCount();
    // This may create the stimulus just to count its points; it is then kept for the switch.
    return stimulusForType(type)->sweepPointsCount();
}

void StimulusKeeper::setGrowthCheck(SweepGrowthCheck check)
{
    m_growthCheck = std::move(check);
}

// The switch happens later, on the queue, so type() can still give the old value on return. An
// unsupported or refused type yields a cancelled future.
QFuture<void> StimulusKeeper::requestSetType(IStimulus::Type type)
{
    if (!m_supportedTypes.contains(type))
        return utils::canceledFuture();
    const SweepAdmission admission = admitsType(type);
    if (!admission)
        return utils::canceledFuture();
    // The type's points stay weighed until the type is taken (or the task dropped).
    return m_queue->appendFuncAsTask([this, type, hold = admission.hold()] { setTypeImpl(type); },
                                     runners::use_future);
}

SweepAdmission StimulusKeeper::admitsType(IStimulus::Type type)
{
    // No growth to weigh here; requestSetType turns unsupported types away by itself.
    if (type == this->type() || !m_supportedTypes.contains(type))
        return true;
    const qint64 points = pointsOfType(type);
    // Only growth needs admission. With 201 points now, a type of 201 or 101 passes at once, while
    // one of 1001 goes to the check.
    if (points <= (m_abscissa ? m_abscissa->size() : 0))
        return true;
    return admitsGrowth(m_growthCheck, SweepGrowth{points});
}

void StimulusKeeper::requestSetTypeWithUndo(IStimulus::Type type)
{
    // A type refused is no step to undo.
    if (!admitsType(type))
        return;
    // Read now, since the undo step must return to the type in force before the command. Both
    // steps go through requestSetType and are weighed again each time.
    const IStimulus::Type old = this->type();
    pushCommand(tr("Set stimulus type"), new objkit::UndoCommand(
                                             tr("Set stimulus type"), [this, old] { requestSetType(old); },
                                             [this, type] { requestSetType(type); }));
}

void StimulusKeeper::updateConstraints(const devices::DeviceConstraints& constraints)
{
    m_constraints = constraints;
    m_supportedTypes = typesFor(m_constraints);
    // Dropped types are only noted here. Erasing waits until the current stimulus has been
    // replaced, because m_current points into the map and setTypeImpl still reads it.
    std::vector<IStimulus::Type> dropped;
    for (auto& [type, stimulus] : m_stimuli) {
        if (m_supportedTypes.contains(type))
            stimulus->updateConstraints(m_constraints);
        else
            dropped.push_back(type);
    }
    if (m_current && std::find(dropped.begin(), dropped.end(), m_current->type()) != dropped.end()) {
        if (m_supportedTypes.isEmpty()) {
            disconnect(m_current, nullptr, this, nullptr);
            m_current = nullptr;
            emit stimulusTypeChanged();
            emit currentStimulusChanged();
        } else {
            // A stimulus created by this call already gets the new constraints, as m_constraints
            // was set first.
            setTypeImpl(m_supportedTypes.front());
        }
    }
    for (const IStimulus::Type type : dropped)
        m_stimuli.erase(type);
    if (m_current) {
        // A current stimulus that was kept may have been changed by the new constraints, so its
        // abscissa is rebuilt even when the type stayed the same.
        replaceAbscissa();
        emit configurationChanged(IStimulus::Abscissa);
    } else {
        m_abscissa.reset();
    }
    emit supportedTypesChanged();
}

void StimulusKeeper::save(QSettings& settings) const
{
    if (!m_current)
        return;
    // The enumerator's number is what gets stored, so renumbering IStimulus::Type would change the
    // meaning of saved settings.
    settings.setValue("type", static_cast<int>(m_current->type()));
    settings.beginGroup("abscissa");
    m_current->save(settings);
    settings.endGroup();
}

void StimulusKeeper::recall(QSettings& settings)
{
    if (m_supportedTypes.isEmpty())
        return;
    bool ok = false;
    int stored = settings.value("type").toInt(&ok);
    // Two fallbacks follow each other: a missing or non-numeric type becomes Linear, and a type
    // the device lacks becomes the first supported one. On a device with only ContinuousWave, a
    // missing entry thus ends as ContinuousWave.
    if (!ok)
        stored = static_cast<int>(IStimulus::Type::Linear);
    auto type = static_cast<IStimulus::Type>(stored);
    if (!m_supportedTypes.contains(type))
        type = m_supportedTypes.front();
    setTypeImpl(type);
    // m_current is set by now: the supported list is not empty, and setTypeImpl leaves a current
    // stimulus.
    if (objkit::ReadSettings group(settings, QStringLiteral("abscissa")); group)
        m_current->recall(settings);
}

} // namespace dud::core

#include <dud/core/channels/moc_stimuluskeeper.cpp>
