// The sweep plan of a standard measurement and the request steps of one sweep, built once per change of
// the settings and streamed by the sweep.
#pragma once

#include <sdk/dividers.h>
#include <sdk/fom.h>
#include <sdk/ipowermodule.h>
#include <sdk/ports.h>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace sdk {

class AbstractSynthesizer;
class IStimulus;
class IStreamRequestBuilder;
struct VnaProperties;

// Per point: stimulus frequency, delay (s) and IF bandwidth; per point and port (point-major, N values per
// point): port frequency, power fitted to the device and the power module's codes; per port the synthesizer
// settings of the port's frequency list (ports sharing port 0's list share its object), and why the
// synthesizer found none for the list when it failed (empty when it did not).
struct SweepPlan
{
    int portCount = 0;
    std::vector<double> frequency;
    std::vector<double> delay;
    std::vector<double> ifbw;
    std::vector<double> portFrequency;
    std::vector<double> portPower;
    std::vector<PowerCodes> powerCodes;
    std::vector<std::shared_ptr<const IDividers>> portDividers;
    std::vector<std::string> unsynthesized;

    int pointCount() const { return static_cast<int>(frequency.size()); }
    std::size_t at(int point, int port) const
    {
        return static_cast<std::size_t>(point) * static_cast<std::size_t>(portCount) +
               static_cast<std::size_t>(port);
    }
};

struct MeasurePath
{
    std::int32_t sourcePort = 0;
    std::int32_t sourceSynthesisPort = 0;
    std::int32_t receiverSynthesisPort = 0;

    friend bool operator==(const MeasurePath&, const MeasurePath&) = default;
    friend auto operator<=>(const MeasurePath&, const MeasurePath&) = default;
};

struct PointDescriptor
{
    std::int32_t pointIndex = 0;
    std::int32_t sourcePort = 0;
    std::int32_t sourceSynthesisPort = 0;
    std::int32_t receiverSynthesisPort = 0;
    const SweepPlan* plan = nullptr;
};

struct WriteStep
{
    std::vector<std::uint8_t> bytes;
};

struct PacedStep
{
    std::int32_t sourcePort = 0;
    std::vector<std::vector<std::uint8_t>> points;
};

using SweepStep = std::variant<WriteStep, PacedStep>;

// The plan of a stimulus for N ports. `offsets` holds per port the dB added to each point's power (may be
// empty or short).
SweepPlan buildSweepPlan(int portCount, const IStimulus& stimulus, const Fom& fom,
                         const AbstractSynthesizer* synthesizer, const IPowerModule* powerModule,
                         const VnaProperties& properties, std::span<const std::vector<double>> offsets);
// The same into `plan`, whose vectors keep their storage (no new memory for a plan of the same size).
void buildSweepPlan(SweepPlan& plan, int portCount, const IStimulus& stimulus, const Fom& fom,
                    const AbstractSynthesizer* synthesizer, const IPowerModule* powerModule,
                    const VnaProperties& properties, std::span<const std::vector<double>> offsets);

// The paths of a measures map: one (s, s, s) per source port with the frequency-offset mode off.
std::set<MeasurePath> measurePaths(const PortsMeasMap& measures, const Fom& fom);

// The request stream of one sweep: the point requests of every path (a point's configuration block only
// when it changed), paced source ports as blocks of one point each, the closing request last.
std::vector<SweepStep> buildSweepSteps(const SweepPlan& plan, const std::set<MeasurePath>& paths,
                                       IStreamRequestBuilder& builder, const std::set<int>& pacedPorts);

} // namespace sdk
