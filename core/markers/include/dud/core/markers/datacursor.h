// The position of a marker on a trace output: an abscissa value, the point or pair of points it
// falls on, its place as a fraction of the span, and the data value there, kept up to date as
// data and abscissa change.
#pragma once

#include <dud/not_null.h>
#include <dud/units/unittype.h>
#include <dud/utils/position.h>
#include <dud/view.h>

#include <QObject>

#include <complex>
#include <map>

namespace dud::core {

class IDataOutput;

class DataCursor : public QObject
{
    Q_OBJECT

public:
    using Index = utils::Position;

    struct UpdatePositionResult
    {
        bool positionChanged = false;
        bool indexChanged = false;
        bool relativeChanged = false;

        bool any() const { return positionChanged || indexChanged || relativeChanged; }
    };

    enum class Direction
    {
        Previous = 0,
        Next = 1
    };

    explicit DataCursor(dud::not_null<IDataOutput*> input);

    const std::complex<double>& value() const { return m_value; }
    double abscissaPosition() const { return m_position; }
    double relativePosition() const { return m_relative; }
    Index abscissaIndex() const { return m_index; }
    const IDataOutput* input() const { return m_input; }
    bool isInterpolationEnabled() const { return m_interpolation; }
    units::UnitType valueUnit() const;

    void setAbscissaPosition(double x);
    void setRelativePosition(double r);
    void goToNextAbscissaPoint();
    void goToPrevAbscissaPoint();
    // The point a step would go to; 0 without points.
    int adjacentAbscissaIndex(Direction direction) const;
    void enableInterpolation(bool enable);
    // Re-settles on a new abscissa: same kind keeps the value, another kind the relative place.
    void forceUpdate();
    void setInput(dud::not_null<IDataOutput*> input);

    // True when the input has an abscissa with points (what a read-out needs).
    bool hasData() const;
    // True when the stored index is the one the abscissa gives for the stored position.
    bool isInStep() const;

signals:
    void valueChanged();
    void abscissaPositionChanged();
    void relativePositionChanged();
    void inputChanged();

private:
    UpdatePositionResult updatePosition(double x);
    UpdatePositionResult setIndexAndPosition(const Index& index, double position);
    void recalculateOn(double x);
    void recalculateInRelativeMode();
    void recalculateValue();
    std::complex<double> valueAt(const Index& index) const;
    void connectInput();
    void onDataReady(int begin, dud::view<std::complex<double>> values);
    int pointsCount() const;

    IDataOutput* m_input;
    int m_abscissaUnit = 0;
    // The last position on each abscissa unit the cursor left (frequency, time, distance): back
    // on that unit, the cursor returns there instead of to its relative place.
    std::map<int, double> m_positionOfUnit;
    std::complex<double> m_value{};
    double m_position = 0.0;
    double m_relative = 0.0;
    Index m_index = 0;
    bool m_interpolation = true;
};

// Equality of Qt's fuzzy comparison: |a - b| * 1e12 <= min(|a|, |b|), so 0 equals only 0.
bool fuzzyEqual(double a, double b);
bool fuzzyEqual(std::complex<double> a, std::complex<double> b);

} // namespace dud::core
