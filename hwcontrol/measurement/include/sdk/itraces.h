// The traces of a standard measurement as SDK callers follow them: one quantity, format, source port and
// receiving port each, with cached formatted values per point.
#pragma once

#include <complex>
#include <cstdint>

namespace sdk {

struct TraceParameters
{
    std::uint8_t quantity = 0; // 0 S-parameter, 1 reference, 2 test, 4 source power, 5 receiver power
    std::uint8_t format = 0;   // 0 magnitude (power for 1..3), 1 dB, 2 phase (degrees), 3 real, 4 imaginary
    std::int32_t sourcePort = 0;
    std::int32_t receiverPort = 0;

    friend bool operator==(const TraceParameters&, const TraceParameters&) = default;
};

class ITraceResult
{
public:
    virtual ~ITraceResult() = default;
    virtual double value(int index) const = 0;
    virtual std::complex<double> complexValue(int index) const = 0;
    virtual int pointCount() const = 0;
    virtual int calculatedCount() const = 0;
    virtual int measuredCount() const = 0;
};

class ITrace
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void parametersChanged(const TraceParameters& parameters) = 0;
        virtual void resultChanged(ITraceResult* result) = 0;
        virtual void pointsUpdated(int count) = 0;
    };

    virtual ~ITrace() = default;
    virtual void setObserver(Observer* observer) = 0;
    virtual void setParameters(const TraceParameters& parameters) = 0;
    virtual TraceParameters parameters() const = 0;
};

class ITraces
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void beginUpdate() = 0;
        virtual void endUpdate() = 0;
    };

    virtual ~ITraces() = default;
    virtual void setObserver(Observer* observer) = 0;
    virtual ITrace* createTrace(const TraceParameters& parameters) = 0;
    virtual void removeTrace(ITrace* trace) = 0;
};

} // namespace sdk
