// What the next scans measure: stimulus, source ports, step-by-step ports and the receivers read.
#pragma once

#include <dud/devices/deviceconstraints.h>
#include <netcalc/calibration/correctortype.h>
#include <netcalc/calibration/errorterms.h>
#include <sdk/powercorrection.h>
#include <sdk/stimulus.h>

#include <compare>
#include <cstdint>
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

// One factory correction of the analyzer: its error terms at the points of the plan's stimulus
// (the receiver gains folded in as the raw ratios carry them), the kind of corrector they make
// and its ports.
struct FactoryCorrectionTerms
{
    vna::ErrorTerms terms;
    vna::CorrectorType type = vna::CorrectorType::FullTwoPort;
    std::vector<int> ports;
};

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
    // The analyzer's factory corrections at the current stimulus; none without a stimulus or
    // when the analyzer holds none.
    virtual std::vector<FactoryCorrectionTerms> factoryCorrections() const { return {}; }

    // User power corrections of the source ports: the analyzer adds an enabled port's table
    // (interpolated on the stimulus, held at its ends) to that port's output power.
    virtual void setPowerCorrections(std::map<int, sdk::PowerCorrectionForPort> corrections) = 0;
    virtual void setPortPowerCorrection(int port, bool enabled) = 0;
    virtual bool portPowerCorrection(int port) const = 0;
    virtual void clearPowerCorrections() = 0;
    // Range status of every corrected port against the current stimulus: 0 exact, 1 no data,
    // 2 interpolated, 4 some points below the table, 8 some above it (flags combine).
    virtual std::map<int, std::uint16_t> powerCorrectionStatus() const = 0;
};

class IMeasurePlanFactory
{
public:
    virtual ~IMeasurePlanFactory() = default;
    virtual std::unique_ptr<IMeasurePlan> create() = 0;
};

// A factory whose plans read no receivers and do nothing: for channels made before any analyzer.
IMeasurePlanFactory* nullMeasurePlanFactory();

// The receivers an analyzer of these constraints reads for every (test, active) port pair.
ReceiverTable receiverTableOf(const DeviceConstraints& constraints);

// User power corrections adapted to the stimulus points (an empty stimulus has none): per port the
// points, and per port the range status (0 exact, 1 no data, 2 interpolated, 4 below, 8 above).
std::pair<std::map<int, std::vector<sdk::PowerCorrectionPoint>>,
          std::map<int, sdk::PowerCorrectionRangeStatus>>
adaptPowerCorrections(const sdk::IStimulus* stimulus,
                      const std::map<int, sdk::PowerCorrectionForPort>& corrections, int portCount);
// The range status of every corrected port, as `IMeasurePlan::powerCorrectionStatus` reports it.
std::map<int, std::uint16_t>
powerCorrectionStatusOf(const sdk::IStimulus* stimulus,
                        const std::map<int, sdk::PowerCorrectionForPort>& corrections, int portCount);

} // namespace dud::devices
