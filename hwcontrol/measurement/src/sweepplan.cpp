#include <sdk/abstractsynthesizer.h>
#include <sdk/stimulus.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/sweepplan.h>
#include <sdk/vnaproperties.h>

#include <algorithm>
#include <exception>
#include <iostream>

namespace sdk {

SweepPlan buildSweepPlan(int portCount, const IStimulus& stimulus, const Fom& fom,
                         const AbstractSynthesizer* synthesizer, const IPowerModule* powerModule,
                         const VnaProperties& properties, std::span<const std::vector<double>> offsets)
{
    SweepPlan plan;
    buildSweepPlan(plan, portCount, stimulus, fom, synthesizer, powerModule, properties, offsets);
    return plan;
}

void buildSweepPlan(SweepPlan& plan, int portCount, const IStimulus& stimulus, const Fom& fom,
                    const AbstractSynthesizer* synthesizer, const IPowerModule* powerModule,
                    const VnaProperties& properties, std::span<const std::vector<double>> offsets)
{
    const int n = std::max(stimulus.pointCount(), 0);
    const auto points = static_cast<std::size_t>(n);
    const auto ports = static_cast<std::size_t>(std::max(portCount, 0));
    // The vectors keep their storage: a plan of the same size is rebuilt in place.
    plan.portCount = static_cast<int>(ports);
    plan.frequency.assign(points, 0.0);
    plan.delay.assign(points, 0.0);
    plan.ifbw.assign(points, 0.0);
    plan.portFrequency.assign(points * ports, 0.0);
    plan.portPower.assign(points * ports, 0.0);
    plan.powerCodes.assign(points * ports, PowerCodes{});
    plan.portDividers.assign(ports, nullptr);
    plan.unsynthesized.assign(ports, std::string{});

    // The frequency list of every port: without frequency offsets every port shares the stimulus
    // frequencies, which the plan holds already.
    std::vector<std::vector<double>> offsetLists(fom.enable() ? ports : 0);
    const auto listOf = [&](std::size_t p) -> const std::vector<double>& {
        return fom.enable() ? offsetLists[p] : plan.frequency;
    };
    for (std::size_t p = 0; p < ports; ++p) {
        if (p == 0 || fom.enable()) {
            for (int i = 0; i < n; ++i)
                plan.frequency[static_cast<std::size_t>(i)] = stimulus.frequency(i);
            if (fom.enable()) {
                auto& list = offsetLists[p];
                list.resize(points);
                for (std::size_t i = 0; i < points; ++i)
                    list[i] = fom.getFreqPoint(static_cast<int>(p), plan.frequency[i]);
            }
            if (synthesizer) {
                // A list the synthesizer cannot synthesize leaves the port without settings, and the plan
                // says why: a sweep through the port is refused rather than run without a signal.
                try {
                    plan.portDividers[p] = synthesizer->synthesize(listOf(p), fom.enable());
                } catch (const std::exception& error) {
                    std::cerr << "Synthesis of port " << p << " failed: " << error.what() << '\n';
                    plan.unsynthesized[p] = error.what();
                    if (plan.unsynthesized[p].empty())
                        plan.unsynthesized[p] = "the synthesizer failed";
                }
            }
        } else {
            plan.portDividers[p] = plan.portDividers[0];
            plan.unsynthesized[p] = plan.unsynthesized[0];
        }
    }
    const bool sourceOffset = fom.enable() && fom.offsetType() == OffsetType::SourceReceiver;
    for (int i = 0; i < n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        plan.ifbw[ui] = stimulus.ifbw(i);
        plan.delay[ui] = stimulus.delay(i).count();
        for (std::size_t p = 0; p < ports; ++p) {
            const double offset = p < offsets.size() && ui < offsets[p].size() ? offsets[p][ui] : 0.0;
            const double power =
                fitPowerToDevice(stimulus.power(i, static_cast<int>(p)) + offset, properties);
            const std::size_t at = plan.at(i, static_cast<int>(p));
            plan.portFrequency[at] = listOf(p)[ui];
            plan.portPower[at] = power;
            if (powerModule) {
                const std::size_t q = sourceOffset ? static_cast<std::size_t>(fom.getSrcOffsetPort()) : p;
                const double f = q < ports ? listOf(q)[ui] : listOf(p)[ui];
                plan.powerCodes[at] = powerModule->sourceCodes(static_cast<int>(p), f, power);
            }
        }
    }
}

std::set<MeasurePath> measurePaths(const PortsMeasMap& measures, const Fom& fom)
{
    std::set<MeasurePath> paths;
    for (const auto& [source, sourceSynthesis, receiverSynthesis] : Fom::portFrequencies(measures, fom))
        paths.insert(MeasurePath{source, sourceSynthesis, receiverSynthesis});
    return paths;
}

namespace {

struct PointRequestWriter
{
    std::vector<std::uint8_t> lastConfiguration;
    std::optional<PointDescriptor> lastPoint;
    const SweepPlan* plan = nullptr;
    IStreamRequestBuilder* builder = nullptr;
};

// Appends the requests of one point to `out`: its configuration block where it differs from the last one
// sent, then its point request.
void appendPointRequests(PointRequestWriter& writer, std::vector<std::uint8_t>& out, const MeasurePath& path,
                         std::int32_t point)
{
    const PointDescriptor descriptor{point, path.sourcePort, path.sourceSynthesisPort,
                                     path.receiverSynthesisPort, writer.plan};
    const RequestSpan configuration = writer.builder->configurationRequest(descriptor, writer.lastPoint);
    if (!std::ranges::equal(configuration, writer.lastConfiguration)) {
        out.insert(out.end(), configuration.begin(), configuration.end());
        writer.lastConfiguration.assign(configuration.begin(), configuration.end());
    }
    const RequestSpan request = writer.builder->pointRequest(descriptor);
    out.insert(out.end(), request.begin(), request.end());
    writer.lastPoint = descriptor;
}

void flushPendingWrite(std::vector<std::uint8_t>& pending, std::uint64_t& pendingPoints,
                       std::vector<SweepStep>& steps)
{
    if (pending.empty())
        return;
    // The step keeps what was written, not the room the writing grew into.
    steps.emplace_back(WriteStep{std::vector<std::uint8_t>(pending.begin(), pending.end())});
    pending.clear();
    pendingPoints = 0;
}

// The bytes of the write being built. The buffer is kept from sweep to sweep of the thread, so that a
// sweep writes into memory already in use instead of growing a new buffer point by point; one larger than
// kKeptWriteBuffer is let go after its sweep.
constexpr std::size_t kKeptWriteBuffer = std::size_t(8) << 20;

std::vector<std::uint8_t>& pendingWriteBuffer()
{
    thread_local std::vector<std::uint8_t> buffer;
    buffer.clear();
    return buffer;
}

} // namespace

std::vector<SweepStep> buildSweepSteps(const SweepPlan& plan, const std::set<MeasurePath>& paths,
                                       IStreamRequestBuilder& builder, const std::set<int>& pacedPorts)
{
    std::vector<SweepStep> steps;
    if (paths.empty())
        return steps;
    std::vector<std::uint8_t>& pending = pendingWriteBuffer();
    std::uint64_t pendingPoints = 0;
    PointRequestWriter writer{{}, std::nullopt, &plan, &builder};
    const RequestSpan begin = builder.beginRequest(writer.lastPoint, &plan);
    pending.insert(pending.end(), begin.begin(), begin.end());
    const int n = plan.pointCount();
    const auto points = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> block;
    for (const MeasurePath& path : paths) {
        if (pacedPorts.contains(path.sourcePort)) {
            flushPendingWrite(pending, pendingPoints, steps);
            PacedStep paced{path.sourcePort, {}};
            paced.points.reserve(points);
            for (int i = 0; i < n; ++i) {
                block.clear();
                appendPointRequests(writer, block, path, i);
                paced.points.push_back(block);
            }
            steps.emplace_back(std::move(paced));
            continue;
        }
        for (int i = 0; i < n; ++i) {
            appendPointRequests(writer, pending, path, i);
            ++pendingPoints;
        }
    }
    // The closing request ends the last write, or is a write of its own after a paced path.
    const RequestSpan end = builder.endRequest();
    pending.insert(pending.end(), end.begin(), end.end());
    flushPendingWrite(pending, pendingPoints, steps);
    if (pending.capacity() > kKeptWriteBuffer)
        pending = {};
    return steps;
}

} // namespace sdk
