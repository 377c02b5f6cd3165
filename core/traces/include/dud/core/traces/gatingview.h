// The gate of a trace on screen: a cursor that follows one horizontal position on the trace's
// output and reports the value there, and the three cursors at the gate's start, centre and stop
// that the gate markers of a diagram are drawn and dragged with.
#pragma once

#include <dud/core/traces/itrace.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/units/unittype.h>
#include <dud/utils/association.h>
#include <dud/utils/position.h>

#include <QObject>

#include <complex>

namespace dud::core {

class GatingCursor : public QObject
{
    Q_OBJECT

public:
    // Stands for no value: the position lies outside the abscissa.
    static constexpr std::complex<double> noValue{-300.0, 0.0};

    explicit GatingCursor(utils::Association<const IDataOutput> input);

    const IDataOutput* input() const { return m_input.get(); }
    void setInput(utils::Association<const IDataOutput> input);
    double abscissaPosition() const { return m_abscissaPosition; }
    void setAbscissaPosition(double position);
    std::complex<double> value() const { return m_value; }
    units::UnitType valueUnit() const;

signals:
    void valueChanged();
    void abscissaPositionChanged();

private slots:
    void onInputDataChanged();

private:
    void recalculateIndices();
    void recalculateValue();

    utils::Association<const IDataOutput> m_input;
    std::complex<double> m_value = noValue;
    double m_abscissaPosition = 0.0;
    utils::Position m_position = -1;
    QList<QMetaObject::Connection> m_inputConnections;
};

class GatingView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double startX READ startX WRITE setStartX NOTIFY startXChanged FINAL)
    Q_PROPERTY(double startY READ startY NOTIFY startYChanged FINAL)
    Q_PROPERTY(double centerX READ centerX WRITE setCenterX NOTIFY centerXChanged FINAL)
    Q_PROPERTY(double centerY READ centerY NOTIFY centerYChanged FINAL)
    Q_PROPERTY(double stopX READ stopX WRITE setStopX NOTIFY stopXChanged FINAL)
    Q_PROPERTY(double stopY READ stopY NOTIFY stopYChanged FINAL)

public:
    GatingView(ITrace* trace, QObject* parent);

    double startX() const;
    double centerX() const;
    double stopX() const;
    void setStartX(double x);
    void setCenterX(double x);
    void setStopX(double x);
    double startY() const { return m_start.value().real(); }
    double centerY() const { return m_center.value().real(); }
    double stopY() const { return m_stop.value().real(); }

    const GatingCursor& startCursor() const { return m_start; }
    const GatingCursor& centerCursor() const { return m_center; }
    const GatingCursor& stopCursor() const { return m_stop; }

signals:
    void startXChanged();
    void startYChanged();
    void centerXChanged();
    void centerYChanged();
    void stopXChanged();
    void stopYChanged();

private:
    utils::Association<ITrace> m_trace;
    GatingCursor m_start;
    GatingCursor m_center;
    GatingCursor m_stop;
};

} // namespace dud::core
