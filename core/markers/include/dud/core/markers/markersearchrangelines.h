// The search range of a trace: two lines, start and stop, inside the trace's abscissa span, that
// limit the marker searches while enabled.
#pragma once

#include <dud/not_null.h>

#include <QObject>

// Holds the start and stop that searches read, with the limits that bound them. RangeLine carries
// the values and signals their changes; MarkerSearchRangeLines owns one for its whole life and
// adds two separate switches, one for limiting searches and one for showing the lines.
class QSettings;

namespace dud::core {

class IDataOutput;

struct RangeData
{
    double start = 0.0;
    double stop = 0.0;
};

// Deriving from RangeData lets a processor hold this object as a const RangeData pointer and read
// the current bounds directly. The accessors hide the fields of the same name, hence the qualified
// names in their bodies.
class RangeLine : public QObject, public RangeData
{
    Q_OBJECT
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY startChanged FINAL)
    Q_PROPERTY(double stop READ stop WRITE setStop NOTIFY stopChanged FINAL)

public:
    RangeLine(double start, double stop);

    double start() const { return RangeData::start; }
    double stop() const { return RangeData::stop; }
    double lowerLimit() const { return m_lower; }
    double upperLimit() const { return m_upper; }
    // Clamped into the limits; the other line is dragged along when passed.
    void setStart(double value);
    void setStop(double value);
    void setLimits(double lower, double upper);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void startChanged();
    void stopChanged();

private:
    double clamp(double value) const;
    void normalise();

    // Neither limit has a default, so the constructor must set both before they are read.
    double m_lower;
    double m_upper;
};

class MarkerSearchRangeLines : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged FINAL)
    Q_PROPERTY(
        bool linesVisible READ isLinesVisible WRITE setIsLinesVisible NOTIFY isLinesVisibleChanged FINAL)
    Q_PROPERTY(dud::core::RangeLine* rangeLine READ rangeLine CONSTANT FINAL)

public:
    explicit MarkerSearchRangeLines(dud::not_null<const IDataOutput*> input);

    bool isEnabled() const { return m_enabled; }
    void setIsEnabled(bool enabled);
    bool isLinesVisible() const { return m_linesVisible; }
    void setIsLinesVisible(bool visible);
    RangeLine* rangeLine() { return &m_rangeLine; }
    const RangeLine* rangeLine() const { return &m_rangeLine; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void isEnabledChanged();
    void isLinesVisibleChanged();

private:
    void followAbscissa();

    const IDataOutput* m_input;
    // Processors keep their own copy of this flag, so a change affects a search only after
    // setRangeEnabled() passes it on.
    bool m_enabled = false;
    bool m_linesVisible = false;
    // Declared after m_input, which is therefore already set when the first start and stop are
    // worked out.
    RangeLine m_rangeLine;
};

} // namespace dud::core
