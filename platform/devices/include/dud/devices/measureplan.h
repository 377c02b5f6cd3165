// What the next scans measure: stimulus, source ports, step-by-step ports and the receivers read.
#pragma once

#include <sdk/stimulus.h>

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dud::devices {

struct ScanPorts
{
    int testPort = 0;
    int activePort = 0;

    friend bool operator==(const ScanPorts&, const ScanPorts&) = default;
    friend std::strong_ordering operator<=>(const ScanPorts&, const ScanPorts&) = default;
};

enum MeasureTypes
{
    Reference = 0,
    Test = 1
};

using ReceiverTable = std::map<ScanPorts, std::vector<MeasureTypes>>;

// Lookup of controls by interface identifier; the same object on every call, null when absent.
class IControlSource
{
public:
    virtual ~IControlSource() = default;
    virtual void* controlById(const char* interfaceId) const = 0;

    template <class I> I* control() const { return static_cast<I*>(controlById(I::interfaceId)); }
};

class IMeasurePlan : public IControlSource
{
public:
    virtual void setStimulus(std::unique_ptr<sdk::IStimulus> stimulus) = 0;
    virtual const sdk::IStimulus* stimulus() const = 0;
    virtual ReceiverTable receiverTable() const = 0;
    virtual void setSourcePorts(std::set<int> ports) = 0;
    virtual std::set<int> sourcePorts() const = 0;
    virtual std::set<int> stepByStepPorts() const = 0;
    virtual void setStepByStepPorts(std::set<int> ports) = 0;
    // Called on any thread when the plan's factory corrections change.
    virtual void registerNotifier(std::function<void()> notifier) = 0;
};

class IMeasurePlanFactory
{
public:
    virtual ~IMeasurePlanFactory() = default;
    virtual std::unique_ptr<IMeasurePlan> create() = 0;
};

// A factory whose plans read no receivers and do nothing: for channels made before any analyzer.
IMeasurePlanFactory* nullMeasurePlanFactory();

} // namespace dud::devices
