// The vertical scale of a chart trace (reference, its grid position, value per division,
// divisions), or the radius of a Smith or polar chart, clamped per display format and undoable.
#pragma once

#include <dud/charts/span.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/stimulus/undoable.h>

#include <QObject>
#include <QUndoCommand>

class QSettings;

namespace dud::core {

struct ScaleConstraints
{
    double maxStep;
    double defaultStep;
    double minStep;
    double maxReference;
    double defaultReference;
    double minReference;
};

// The constraints record of a display format (LogMag's for a value outside the enumeration).
const ScaleConstraints* scaleConstraints(trace::TraceFormat format);

class TraceScale : public QObject, public Undoable
{
    Q_OBJECT
    Q_PROPERTY(double step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(double reference READ reference WRITE setReference NOTIFY referenceChanged)
    Q_PROPERTY(double position READ position WRITE setPositionProperty NOTIFY positionChanged)
    Q_PROPERTY(int divisions READ divisions NOTIFY divisionsChanged)
    Q_PROPERTY(double min READ min NOTIFY limitsChanged)
    Q_PROPERTY(double max READ max NOTIFY limitsChanged)

public:
    class SetStepCommand;
    class SetReferenceCommand;
    class SetPositionCommand;

    TraceScale(objkit::UndoManager* undoManager, QObject* parent);

    double step() const { return m_step; }
    double reference() const { return m_reference; }
    int position() const { return m_position; }
    int divisions() const { return m_divisions; }
    double min() const { return m_min; }
    double max() const { return m_max; }
    const ScaleConstraints* constraints() const { return m_constraints; }

    // Each one undo step.
    void setStep(double step);
    void setReference(double reference);
    void setPosition(int position);
    // Not undoable; at least 2.
    void setDivisions(int divisions);
    // A new record applies its default step and reference.
    void setConstraints(const ScaleConstraints* constraints);

    Charts::Span toSpan() const { return {m_min, m_max}; }
    bool operator==(const TraceScale& other) const;

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void stepChanged();
    void referenceChanged();
    void positionChanged();
    void divisionsChanged();
    void limitsChanged();
    void constraintsChanged();

private:
    void setPositionProperty(double position) { setPosition(static_cast<int>(position)); }
    void setStepImpl(double step);
    void setReferenceImpl(double reference);
    void setPositionImpl(int position);
    void updateMinMax();
    void updateValues();

    const ScaleConstraints* m_constraints;
    double m_step = 10.0;
    double m_reference = 0.0;
    int m_position = 5;
    int m_divisions = 10;
    double m_min = 0.0;
    double m_max = 0.0;
};

} // namespace dud::core
