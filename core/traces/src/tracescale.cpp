/*
 * Holds the vertical scale of a trace and derives its lower and upper limits from step, reference
 * and divisions. The public setters for step, reference and position push undo commands, which
 * call the matching Impl setters; those limit the value, store it and signal a change. The signals
 * in turn refresh the limits. New constraints reset step and reference to the defaults of the
 * format, so they have to be set before saved values are recalled.
 */
#include <dud/core/traces/tracescale.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

constexpr double huge = 1e18;
constexpr double tiny = 1e-18;
// The first three values are the largest, default and smallest step, the last three the same for
// the reference.
const ScaleConstraints logMagConstraints{huge, 10, tiny, huge, 0, -huge};
const ScaleConstraints swrConstraints{huge, 1, tiny, huge, 1, -huge};
const ScaleConstraints phaseConstraints{huge, 45, tiny, huge, 0, -huge};
const ScaleConstraints expPhaseConstraints{huge, 100, tiny, huge, 0, -huge};
const ScaleConstraints groupDelayConstraints{huge, 1e-8, tiny, huge, 0, -huge};
const ScaleConstraints linMagConstraints{huge, 0.1, tiny, huge, 0, -huge};
const ScaleConstraints realImagConstraints{huge, 0.2, tiny, huge, 0, -huge};
// The reference of a round chart is its centre.
const ScaleConstraints roundConstraints{huge, 1, tiny, 0, 0, 0};

// A relative comparison is of no use near zero, so magnitudes up to 1e-12 count as zero: 0 and
// 1e-13 are equal, 1e-13 and 1e-8 are not.
bool scaleFuzzyEqual(double a, double b)
{
    if (std::abs(a) <= 1e-12 || std::abs(b) <= 1e-12)
        return std::abs(a) <= 1e-12 && std::abs(b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

// Undo and redo both apply a value through the scale's own setter; a scale gone by then is left
// alone.
template <class T> class ScaleCommand : public QUndoCommand
{
public:
    ScaleCommand(TraceScale* scale, T newValue, T oldValue, void (TraceScale::*apply)(T), const QString& text)
        : QUndoCommand(text), m_scale(scale), m_new(newValue), m_old(oldValue), m_apply(apply)
    {}
    void undo() override
    {
        if (m_scale)
            (m_scale.data()->*m_apply)(m_old);
    }
    void redo() override
    {
        if (m_scale)
            (m_scale.data()->*m_apply)(m_new);
    }

private:
    // Becomes null when the scale is deleted, which may happen while the command is still in the
    // undo history.
    QPointer<TraceScale> m_scale;
    T m_new;
    T m_old;
    // Points to an Impl setter; a public one would push a new command during undo or redo.
    void (TraceScale::*m_apply)(T);
};

} // namespace

// Never returns null. Formats of one group share one object, so going from SmithLog to PolarLin
// yields the same pointer and setConstraints() leaves the scale as it is.
const ScaleConstraints* scaleConstraints(trace::TraceFormat format)
{
    using F = trace::TraceFormat;
    switch (format) {
    case F::Swr:
        return &swrConstraints;
    case F::Phase:
        return &phaseConstraints;
    case F::ExpPhase:
        return &expPhaseConstraints;
    case F::GroupDelay:
        return &groupDelayConstraints;
    case F::LinMag:
        return &linMagConstraints;
    case F::Real:
    case F::Imag:
        return &realImagConstraints;
    case F::SmithLog:
    case F::SmithLin:
    case F::SmithReIm:
    case F::SmithRjX:
    case F::SmithGjB:
    case F::PolarLog:
    case F::PolarLin:
    case F::PolarReIm:
        return &roundConstraints;
    default:
        return &logMagConstraints;
    }
}

// Reads the current step as the old value when built, so it must be created before the new step is
// applied. The two commands below work the same way.
class TraceScale::SetStepCommand : public ScaleCommand<double>
{
public:
    SetStepCommand(TraceScale* scale, double value)
        : ScaleCommand(scale, value, scale->step(), &TraceScale::setStepImpl,
                       TraceScale::tr("Set scale step"))
    {}
};

class TraceScale::SetReferenceCommand : public ScaleCommand<double>
{
public:
    SetReferenceCommand(TraceScale* scale, double value)
        : ScaleCommand(scale, value, scale->reference(), &TraceScale::setReferenceImpl,
                       TraceScale::tr("Set scale reference"))
    {}
};

class TraceScale::SetPositionCommand : public ScaleCommand<int>
{
public:
    SetPositionCommand(TraceScale* scale, int value)
        : ScaleCommand(scale, value, scale->position(), &TraceScale::setPositionImpl,
                       TraceScale::tr("Set scale position"))
    {}
};

TraceScale::TraceScale(objkit::UndoManager* undoManager, QObject* parent)
    : QObject(parent), Undoable(undoManager), m_constraints(&logMagConstraints)
{
    connect(this, &TraceScale::stepChanged, this, &TraceScale::updateMinMax);
    connect(this, &TraceScale::referenceChanged, this, &TraceScale::updateMinMax);
    connect(this, &TraceScale::divisionsChanged, this, [this] {
        updateMinMax();
        // Fewer divisions can leave the position beyond the last one: position 8 becomes 6 when
        // the divisions drop to 6.
        setPositionImpl(m_position);
    });
    connect(this, &TraceScale::constraintsChanged, this, &TraceScale::updateValues);
    // Called directly because updateValues() signals only if the defaults differ from the initial
    // values, and the limits must be set either way.
    updateMinMax();
    updateValues();
}

void TraceScale::setStep(double step)
{
    auto* command = new SetStepCommand(this, step);
    pushCommand(command->text(), command);
}

void TraceScale::setReference(double reference)
{
    auto* command = new SetReferenceCommand(this, reference);
    pushCommand(command->text(), command);
}

void TraceScale::setPosition(int position)
{
    auto* command = new SetPositionCommand(this, position);
    pushCommand(command->text(), command);
}

void TraceScale::setDivisions(int divisions)
{
    divisions = std::max(divisions, 2);
    if (divisions == m_divisions)
        return;
    m_divisions = divisions;
    emit divisionsChanged();
}

void TraceScale::setConstraints(const ScaleConstraints* constraints)
{
    // Compares addresses, not contents, which works because scaleConstraints() returns shared
    // constants.
    if (!constraints || constraints == m_constraints)
        return;
    m_constraints = constraints;
    emit constraintsChanged();
}

bool TraceScale::operator==(const TraceScale& other) const
{
    // The limits are left out because they follow from these values; the constraints are not
    // compared either.
    return m_step == other.m_step && m_reference == other.m_reference && m_position == other.m_position &&
           m_divisions == other.m_divisions;
}

void TraceScale::setStepImpl(double step)
{
    // Clamping would let NaN through, and it would then spread to the limits.
    if (std::isnan(step))
        return;
    // Zero or a negative step becomes the smallest allowed one, so the step stays above zero.
    step = std::clamp(step, m_constraints->minStep, m_constraints->maxStep);
    if (scaleFuzzyEqual(step, m_step))
        return;
    m_step = step;
    emit stepChanged();
}

void TraceScale::setReferenceImpl(double reference)
{
    if (std::isnan(reference))
        return;
    // For round charts both bounds are 0, so any reference ends up at the centre.
    reference = std::clamp(reference, m_constraints->minReference, m_constraints->maxReference);
    if (scaleFuzzyEqual(reference, m_reference))
        return;
    m_reference = reference;
    emit referenceChanged();
}

void TraceScale::setPositionImpl(int position)
{
    // Both ends are included: 10 divisions allow the positions 0 to 10.
    position = std::clamp(position, 0, m_divisions);
    if (position == m_position)
        return;
    m_position = position;
    emit positionChanged();
}

void TraceScale::updateMinMax()
{
    // The reference lies midway between the limits: step 10, 10 divisions and reference 0 give a
    // span of 100, from -50 to 50.
    const double span = m_divisions * m_step;
    const double min = m_reference - span / 2;
    const double max = m_reference + span / 2;
    if (scaleFuzzyEqual(min, m_min) && scaleFuzzyEqual(max, m_max))
        return;
    m_min = min;
    m_max = max;
    emit limitsChanged();
}

void TraceScale::updateValues()
{
    // The Impl setters keep these defaults out of the undo history.
    setStepImpl(m_constraints->defaultStep);
    setReferenceImpl(m_constraints->defaultReference);
}

void TraceScale::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("scale_reference"), m_reference);
    settings.setValue(QStringLiteral("scale_step"), m_step);
    settings.setValue(QStringLiteral("scale_position"), m_position);
}

void TraceScale::recall(QSettings& settings)
{
    // Uses the public setters, so recalled values go through undo commands and are limited by the
    // current constraints and divisions.
    setReference(
        settings.value(QStringLiteral("scale_reference"), m_constraints->defaultReference).toDouble());
    setStep(settings.value(QStringLiteral("scale_step"), m_constraints->defaultStep).toDouble());
    // Read as a double and then cut to an integer, so a stored text such as "5.0" still gives 5.
    setPosition(static_cast<int>(settings.value(QStringLiteral("scale_position"), 5).toDouble()));
}

} // namespace dud::core

#include <dud/core/traces/moc_tracescale.cpp>
