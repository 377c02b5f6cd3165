/*
 * Runs one VCO calibration sweep and keeps what the instrument reports for its points. measure()
 * resets the intake, has buildRequests() turn the stimulus into a flat byte stream and hands that
 * to the stream exchange. The replies come back through onVcoRecord() or onPointStatus(), which
 * feed the same intake that capIndices() reads, so the results belong to the latest sweep and are
 * cleared by the next one.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/fom.h>
#include <sdk/ivnadevice.h>
#include <sdk/stimulus.h>
#include <sdk/streamexchange.h>
#include <sdk/sweepplan.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vcomeasure.h>
#include <sdk/vnaproperties.h>

#include <iostream>
#include <variant>

namespace sdk {

VcoMeasure::VcoMeasure(IVnaDevice* device, IVnaIO* io)
    : Streamer(device, nullptr), m_device(device), m_io(io)
{
    parser()->setStatusOnly(true);
}

// An empty result has two meanings. With a refusal text, the synthesizer has no settings for port
// 1; without one, the port count is not served, there is no builder, or the steps gave no bytes.
// measure() maps the two to different errors.
std::vector<std::uint8_t> VcoMeasure::buildRequests(IVnaDevice& device, const IStimulus& stimulus,
                                                    std::string* refusal)
{
    const DeviceSpec* spec = device.deviceSpec();
    const int ports = spec ? static_cast<int>(spec->portCount) : 0;
    // Served are 1 port and even counts from 2 to 16. No spec counts as 0 ports and returns early,
    // which is what allows spec to be dereferenced below.
    const bool served = ports == 1 || (ports >= 2 && ports <= 16 && ports % 2 == 0);
    IStreamRequestBuilder* builder = device.requestBuilder();
    if (!served || !builder)
        return {};
    const Fom fom(0, 0.0, 0.0);
    const VnaProperties properties = vnaProperties(*spec);
    const SweepPlan plan =
        buildSweepPlan(ports, stimulus, fom, device.synthesizer(), device.powerModule(), properties, {});
    // The calibration sweeps run through port 1: without its settings the requests would carry none.
    if (!plan.unsynthesized.empty() && !plan.unsynthesized.front().empty()) {
        if (refusal)
            *refusal = "the synthesizer has no settings for the frequencies of the VCO calibration sweep (" +
                       plan.unsynthesized.front() + ")";
        return {};
    }
    const std::set<MeasurePath> paths{MeasurePath{0, 0, 0}};
    std::vector<std::uint8_t> bytes;
    // Plain writes and paced points are joined in step order; the pacing itself is not carried
    // over into the byte stream.
    for (const SweepStep& step : buildSweepSteps(plan, paths, *builder, {})) {
        if (const auto* write = std::get_if<WriteStep>(&step)) {
            bytes.insert(bytes.end(), write->bytes.begin(), write->bytes.end());
        } else {
            for (const auto& point : std::get<PacedStep>(step).points)
                bytes.insert(bytes.end(), point.begin(), point.end());
        }
    }
    return bytes;
}

asio::awaitable<std::error_code> VcoMeasure::measure(const IStimulus& stimulus)
{
    // This check has to come first, since start() would clear the records of a sweep that is still
    // running.
    if (isBusy())
        co_return makeGeneralErrorCode(6);
    m_intake.start(stimulus.pointCount(), m_twoRecordsPerPoint != 0);
    m_refusal.clear();
    const std::vector<std::uint8_t> requests = buildRequests(*m_device, stimulus, &m_refusal);
    if (!m_refusal.empty()) {
        std::cerr << "The VCO calibration sweep is refused: " << m_refusal << std::endl;
        co_return makeVcoSweepUnsynthesizedError();
    }
    // Without a request stream no reply would ever end the sweep.
    if (requests.empty())
        co_return makeGeneralErrorCode(5);
    prepare(m_io);
    setRequests(requests);
    co_return co_await runStreamExchange(this, 0);
}

std::vector<std::uint8_t> VcoMeasure::capIndices() const
{
    return m_intake.capIndices();
}

void VcoMeasure::onVcoRecord(const VcoRecord& record)
{
    m_intake.take(record);
}

void VcoMeasure::onPointStatus(const PointStatus& status)
{
    m_intake.take(status);
}

} // namespace sdk
