// The measurements an analyzer runs: the exported interfaces of the standard measurement and its result,
// and the analyzer's side of a measurement.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/ports.h>
#include <sdk/powercorrection.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace sdk {

class IStimulus;
class ITraces;
class IVnaDevice;
class IVnaIO;
class IStreamRequestBuilder;
namespace corrections {
struct TermsCorrection;
}

class AbstractVnaMeasure
{
public:
    virtual ~AbstractVnaMeasure() = default;
    virtual const char* type() const = 0;
};

// Base of the controls that act on one measurement.
class IVnaMeasurementControl
{
public:
    virtual ~IVnaMeasurementControl() = default;
};

// A measurement control that writes its settings into the request builder before a rebuilt sweep.
class IApplicableMeasurementControl
{
public:
    virtual ~IApplicableMeasurementControl() = default;
    virtual void applyTo(IStreamRequestBuilder*& builder) = 0;
    virtual bool isModified() const = 0;
    virtual void clearModified() = 0;
};

using ProgressMap = std::unordered_map<int, int>;

class IStandardVnaMeasureResult
{
public:
    virtual ~IStandardVnaMeasureResult() = default;
    virtual std::complex<double> sParameter(int receiverPort, int sourcePort, int point) const = 0;
    virtual std::complex<double> referenceReading(int receiverPort, int sourcePort, int point) const = 0;
    virtual std::complex<double> testReading(int receiverPort, int sourcePort, int point) const = 0;
    virtual std::complex<double> sourcePower(int point, int port) const = 0;
    virtual std::complex<double> receiverPower(int point, int port) const = 0;
    virtual std::uint16_t sourcePortMask() const = 0;
    virtual int portCount() const = 0;
    virtual int pointCount() const = 0;
    virtual const ProgressMap& lastPoints() const = 0;
    virtual const ProgressMap& sweepLastPoints() const = 0;
};

class IStandardVnaMeasure : public AbstractVnaMeasure
{
public:
    // Called on the analyzer's thread.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void stimulusChanged() {}
        virtual void measuresChanged() {}
        virtual void resultChanged(const IStandardVnaMeasureResult*) {}
        virtual void dataUpdated(const ProgressMap&) {}
        virtual void factoryCorrectionsChanged() {}
    };

    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual const IStandardVnaMeasureResult* result() const = 0;
    virtual std::unique_ptr<IStimulus> stimulus() const = 0;
    virtual void setStimulus(std::unique_ptr<IStimulus> stimulus) = 0;
    virtual void setPowerCorrections(const std::map<int, PowerCorrectionForPort>& corrections) = 0;
    virtual void setPowerCorrectionEnabled(int port, bool enabled) = 0;
    virtual bool isPowerCorrectionEnabled(int port) const = 0;
    virtual std::map<int, PowerCorrectionForPort> powerCorrections() const = 0;
    virtual std::map<int, std::vector<PowerCorrectionPoint>> adaptedPowerCorrections() const = 0;
    virtual std::optional<std::vector<PowerCorrectionPoint>> adaptedPowerCorrection(int port) const = 0;
    virtual std::map<int, PowerCorrectionRangeStatus> powerCorrectionRangeStatuses() const = 0;
    virtual PowerCorrectionRangeStatus powerCorrectionRangeStatus(int port) const = 0;
    virtual void clearPowerCorrections() = 0;
    virtual void removePowerCorrection(int port) = 0;
    virtual PortsMeasMap supportedMeasures() const = 0;
    virtual void setMeasures(const PortsMeasMap& measures) = 0;
    virtual PortsMeasMap measures() const = 0;
    virtual ITraces* traces() = 0;
    virtual std::vector<corrections::TermsCorrection> factoryCorrections() const = 0;
    virtual IVnaMeasurementControl* measurementControl(Key key) = 0;
    virtual void setPacedPorts(const std::set<int>& ports) = 0;
    virtual std::set<int> pacedPorts() const = 0;
    virtual void continuePoint() = 0;
    // Why the last sweep ended refused (its code std::errc::invalid_argument): what in the settings the
    // analyzer could not take or plan; empty when it was not refused, or refused for no reason it can name.
    virtual std::string refusalReason() const { return {}; }
};

// A sweep that streams: since when, and the expected time of its slowest point (the longest the instrument takes
// between two of its replies).
struct StreamingSweep
{
    std::chrono::steady_clock::time_point since;
    std::chrono::duration<double> slowestPoint{0.0};
};

// The analyzer's side of a measurement (its thread only).
class IVnaMeasurePrivate
{
public:
    virtual ~IVnaMeasurePrivate() = default;
    virtual void setDevice(IVnaDevice* device) = 0;
    virtual void deviceReady() = 0;
    virtual asio::awaitable<std::error_code> sweep(IVnaIO* io) = 0;
    virtual void stop() = 0;
    virtual AbstractVnaMeasure* abstractMeasure() = 0;
    // The sweep that streams now, its slowest point from its settings. None while no sweep streams, and for a
    // sweep that may wait without bound between its replies (a paced point waits for the user's release).
    virtual std::optional<StreamingSweep> streamingSweep() const { return std::nullopt; }
};

class IMeasureFactory
{
public:
    virtual ~IMeasureFactory() = default;
    virtual AbstractVnaMeasure* create(const char* kind) = 0;
    virtual void destroy(AbstractVnaMeasure* measure) = 0;
};

} // namespace sdk
