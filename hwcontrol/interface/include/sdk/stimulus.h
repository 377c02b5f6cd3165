// What an analyzer sweeps: the stimulus interface and its six value classes.
#pragma once

#include <sdk/vnaproperties.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

using Seconds = std::chrono::duration<double>;

struct SweepPoint
{
    double frequency = 0.0;
    double power = 0.0;
    double ifbw = 0.0;
    // A plain number, unlike the Seconds that delay() returns, so the unit has to be kept by
    // whoever fills or reads it.
    double delay = 0.0;
};

struct Segment
{
    std::int32_t points = 0;
    double start = 0.0;
    double stop = 0.0;
    double power = 0.0;
    double ifbw = 0.0;
    Seconds delay{0.0};

    // Doubles are compared exactly, with no tolerance as in nearlyEqual1e13, and a segment holding
    // a NaN is not equal even to itself.
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The per-port powers and the power slope of a sweep, shared by the linear and segment sweeps.
struct PortPowerSettings
{
    bool portCoupled = true;
    std::vector<double> portPowers;
    double slope = 0.0;
    std::vector<double> portSlopes;
    bool slopeEnabled = false;

    // The power at `frequency` from `commonPower` and the common slope; for a port (>= 0) of an
    // uncoupled sweep, that port's own power and slope where they are given.
    double powerAt(double frequency, int port, double commonPower) const;

    // Compares settings, not their effect: two coupled sweeps that differ only in portPowers are
    // unequal although coupling leaves those powers unused.
    friend bool operator==(const PortPowerSettings&, const PortPowerSettings&) = default;
};

class IStimulus
{
public:
    // Has to be spelled out because the declared copy constructor suppresses the implicit default
    // constructor.
    IStimulus() = default;
    IStimulus(const IStimulus&) = default;
    // Not virtual: an assignment through two IStimulus references copies no sweep field, since the
    // base has none. Use clone() to copy a sweep of unknown kind.
    IStimulus& operator=(const IStimulus&) = default;
    // Virtual because clone() hands out sweeps as unique_ptr<IStimulus>, which deletes them
    // through the base.
    virtual ~IStimulus();

    virtual int pointCount() const = 0;
    virtual double frequency(int index) const = 0;
    // Power of one source port; by default the common power.
    virtual double power(int index, int port) const;
    virtual double power(int index) const = 0;
    virtual double ifbw(int index) const = 0;
    virtual Seconds delay(int index) const = 0;
    // The limits come from the analyzer's properties, so the same sweep can be valid for one model
    // and not for another. The inline setters below store values unchecked and leave the judgement
    // to this call.
    virtual bool valid(const VnaProperties& properties) const = 0;
    virtual std::unique_ptr<IStimulus> clone() const = 0;
    virtual bool equals(const IStimulus& other) const = 0;
    // The result has room for one power and takes no port, so per-port powers must be asked for
    // with power(index, port).
    virtual SweepPoint point(int index) const;
};

// Linear frequency sweep, optionally with a power slope and per-port powers.
class LinearStimulus : public IStimulus
{
public:
    // The settings are a base class, which aggregate initialisation fills first: the first
    // positional value goes to portCoupled, not to points.
    struct Params : PortPowerSettings
    {
        std::int32_t points = 0;
        double start = 0.0;
        double stop = 0.0;
        double power = 0.0;
        double ifbw = 0.0;
        Seconds delay{0.0};
    };

    explicit LinearStimulus(Params params);

    int points() const { return m_points; }
    // Virtual, like setRange, because LogStimulus holds values that depend on the points and the
    // range and overrides both setters.
    virtual void setPoints(int points) { m_points = points; }
    double startFrequency() const { return m_start; }
    double stopFrequency() const { return m_stop; }
    virtual void setRange(double start, double stop)
    {
        m_start = start;
        m_stop = stop;
    }
    double power() const { return m_power; }
    void setPower(double power) { m_power = power; }
    bool portCoupled() const { return m_portPower.portCoupled; }
    void setPortCoupled(bool coupled) { m_portPower.portCoupled = coupled; }
    // Refers to the member itself, so iterators and element references taken from it do not
    // survive a setPortPowers call.
    const std::vector<double>& portPowers() const { return m_portPower.portPowers; }
    void setPortPowers(std::vector<double> powers) { m_portPower.portPowers = std::move(powers); }
    double slope() const { return m_portPower.slope; }
    void setSlope(double slope) { m_portPower.slope = slope; }
    const std::vector<double>& portSlopes() const { return m_portPower.portSlopes; }
    void setPortSlopes(std::vector<double> slopes) { m_portPower.portSlopes = std::move(slopes); }
    bool slopeEnabled() const { return m_portPower.slopeEnabled; }
    void setSlopeEnabled(bool enabled) { m_portPower.slopeEnabled = enabled; }
    double ifbw() const { return m_ifbw; }
    void setIFBW(double ifbw) { m_ifbw = ifbw; }
    void setDelay(Seconds delay) { m_delay = delay; }

    int pointCount() const override { return m_points; }
    double frequency(int index) const override;
    double power(int index, int port) const override;
    double power(int index) const override;
    double ifbw(int index) const override;
    Seconds delay(int index) const override;
    bool valid(const VnaProperties& properties) const override;
    std::unique_ptr<IStimulus> clone() const override;
    bool equals(const IStimulus& other) const override;

protected:
    // The parameter also accepts a LogStimulus, so the signature alone does not ensure that both
    // sweeps are of the same kind.
    bool fieldsEqual(const LinearStimulus& other) const;

    // A derived class that writes the points or range fields directly bypasses the virtual
    // setters.
    std::int32_t m_points = 0;
    double m_start = 0.0;
    double m_stop = 0.0;
    double m_power = 0.0;
    PortPowerSettings m_portPower;
    double m_ifbw = 0.0;
    Seconds m_delay{0.0};
};

// Logarithmic frequency sweep.
class LogStimulus : public LinearStimulus
{
public:
    using Params = LinearStimulus::Params;
    // Virtual calls made while the LinearStimulus part is being built do not reach the overrides
    // here, so the log fields have to be set by this constructor itself.
    explicit LogStimulus(Params params);

    void setPoints(int points) override;
    void setRange(double start, double stop) override;

    double frequency(int index) const override;
    bool valid(const VnaProperties& properties) const override;
    // Needed although LinearStimulus has a clone: an object built as a LinearStimulus would lose
    // the log fields and the overridden frequency().
    std::unique_ptr<IStimulus> clone() const override;
    bool equals(const IStimulus& other) const override;

private:
    void updateLogSteps();

    // Cached from the range and the point count; a change to either must refresh both fields
    // before the next frequency() call.
    double m_logStart = 0.0;
    double m_logStep = 0.0;
};

// Power sweep at one frequency.
class PowerStimulus : public IStimulus
{
public:
    struct Initializer
    {
        double frequency = 0.0;
        double startPower = 0.0;
        double stopPower = 0.0;
        std::int32_t points = 0;
        double ifbw = 0.0;
        Seconds delay{0.0};
    };

    explicit PowerStimulus(const Initializer& init);

    int points() const { return m_points; }
    void setPoints(int points) { m_points = points; }
    double startPower() const { return m_startPower; }
    double stopPower() const { return m_stopPower; }
    void setPowerRange(double start, double stop)
    {
        // Stored in the order given, so a start above the stop stays as it is and is not swapped.
        m_startPower = start;
        m_stopPower = stop;
    }
    double frequency() const { return m_frequency; }
    void setFixedFrequency(double frequency) { m_frequency = frequency; }
    double ifbw() const { return m_ifbw; }
    void setIFBW(double ifbw) { m_ifbw = ifbw; }
    void setDelay(Seconds delay) { m_delay = delay; }

    int pointCount() const override { return m_points; }
    double frequency(int index) const override;
    // Declared next to power(int) so that both overloads stay visible on a PowerStimulus;
    // overriding one alone would hide the other.
    double power(int index, int port) const override;
    double power(int index) const override;
    double ifbw(int index) const override;
    Seconds delay(int index) const override;
    bool valid(const VnaProperties& properties) const override;
    std::unique_ptr<IStimulus> clone() const override;
    bool equals(const IStimulus& other) const override;

private:
    double m_frequency = 0.0;
    double m_startPower = 0.0;
    double m_stopPower = 0.0;
    std::int32_t m_points = 0;
    double m_ifbw = 0.0;
    Seconds m_delay{0.0};
};

// Fixed-frequency sweep over time.
class ContinousWaveStimulus : public IStimulus
{
public:
    // The order differs from PowerStimulus::Initializer, with points last. Positional values {1e9,
    // -10.0, 1000.0} set frequency, power and ifbw and leave points at 0.
    struct Initializer
    {
        double frequency = 0.0;
        double power = 0.0;
        double ifbw = 0.0;
        Seconds delay{0.0};
        std::int32_t points = 0;
    };

    explicit ContinousWaveStimulus(const Initializer& init);

    Seconds approximateSweepTime() const;
    // No field keeps the requested time; it can only be expressed through the other fields, so the
    // time read back may differ from the one set.
    void setApproximateSweepTime(Seconds time);
    void setDelay(Seconds delay) { m_delay = delay; }

    int pointCount() const override { return m_points; }
    double frequency(int index) const override;
    // Hides the two-argument power() of the base: a call with a port needs an IStimulus reference,
    // where the default returns this common power.
    double power(int index) const override;
    double ifbw(int index) const override;
    Seconds delay(int index) const override;
    bool valid(const VnaProperties& properties) const override;
    std::unique_ptr<IStimulus> clone() const override;
    bool equals(const IStimulus& other) const override;

private:
    double m_frequency = 0.0;
    double m_power = 0.0;
    double m_ifbw = 0.0;
    Seconds m_delay{0.0};
    std::int32_t m_points = 0;
};

// Sweep over a list of segments.
class SegmentStimulus : public IStimulus
{
public:
    struct Params : PortPowerSettings
    {
        std::vector<Segment> segments;
        bool powerSharing = false;
        double sharedPower = 0.0;
    };

    explicit SegmentStimulus(Params params);
    explicit SegmentStimulus(std::vector<Segment> segments);

    // Read-only on purpose of consistency: changes go through the four functions below, so the
    // point offsets can be kept matching the list.
    const std::vector<Segment>& segments() const { return m_segments; }
    void setSegments(const std::vector<Segment>& segments);
    void addSegment(const Segment& segment);
    // Throws std::out_of_range("Segment index out of range") for a missing segment.
    void removeSegment(std::size_t index);
    // A new point count moves every later segment. With segments of 3, 5 and 2 points, giving the
    // first one 4 makes the others begin at points 4 and 9 instead of 3 and 8.
    void updateSegment(std::size_t index, const Segment& segment);

    int pointCount() const override;
    double frequency(int index) const override;
    double power(int index, int port) const override;
    double power(int index) const override;
    double ifbw(int index) const override;
    Seconds delay(int index) const override;
    bool valid(const VnaProperties& properties) const override;
    std::unique_ptr<IStimulus> clone() const override;
    bool equals(const IStimulus& other) const override;

private:
    // Has to run after each change to m_segments and before the next lookup, or points are
    // assigned by the old counts.
    void updatePointOffsets();
    // Takes an index over the whole sweep. With segments of 3, 5 and 2 points, index 3 is the
    // first point of the second segment and index 9 the last point of the third.
    std::size_t findSegmentForPoint(int point) const;
    // Segment of a clamped index, or null when there are no points (then the first segment's values apply).
    const Segment* segmentAt(int index) const;

    std::vector<Segment> m_segments;
    bool m_powerSharing = false;
    double m_sharedPower = 0.0;
    PortPowerSettings m_portPower;
    // Derived from m_segments and held as int, so the points of all segments together must fit in
    // an int.
    std::vector<int> m_pointOffsets;
};

// Sweep over an arbitrary ascending list of frequencies.
class ArbitraryStimulus : public IStimulus
{
public:
    // Power and ifbw are neighbouring doubles, so swapped arguments still compile. There are no
    // setters: another list or level needs a new object or an assignment.
    ArbitraryStimulus(std::vector<double> frequencies, double power, double ifbw, Seconds delay);

    // Narrowed because the interface counts points in int; the list must not exceed 2147483647
    // entries.
    int pointCount() const override { return static_cast<int>(m_frequencies.size()); }
    double frequency(int index) const override;
    double power(int index) const override;
    double ifbw(int index) const override;
    Seconds delay(int index) const override;
    bool valid(const VnaProperties& properties) const override;
    std::unique_ptr<IStimulus> clone() const override;
    bool equals(const IStimulus& other) const override;

private:
    std::vector<double> m_frequencies;
    double m_power = 0.0;
    double m_ifbw = 0.0;
    Seconds m_delay{0.0};
};

} // namespace sdk
