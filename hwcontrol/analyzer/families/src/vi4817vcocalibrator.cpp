#include <sdk/errorcategories.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/streamer.h>
#include <sdk/streamexchange.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vi4817synthesizer.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vi4817vcocalibrator.h>

#include <exception>
#include <iostream>

namespace sdk {

namespace {

constexpr int kVi4817VcoError = 5;

struct StatusCollector : IStreamReplyParser::Observer
{
    std::vector<PointStatus>* records = nullptr;
    void onPointStatus(const PointStatus& status) override { records->push_back(status); }
};

// Calibration mode off again when the calibration ends, however it ends.
struct CalibrationModeGuard
{
    Vi4817Synthesizer* synthesizer;
    explicit CalibrationModeGuard(Vi4817Synthesizer* s) : synthesizer(s) { synthesizer->setVcoCalibrationState(true); }
    ~CalibrationModeGuard() { synthesizer->setVcoCalibrationState(false); }
    CalibrationModeGuard(const CalibrationModeGuard&) = delete;
    CalibrationModeGuard& operator=(const CalibrationModeGuard&) = delete;
};

} // namespace

Vi4817StreamVcoMeasurement::Vi4817StreamVcoMeasurement(IVnaDevice* device, Vi4817Synthesizer* synthesizer)
    : m_device(device), m_synthesizer(synthesizer)
{}

asio::awaitable<std::error_code> Vi4817StreamVcoMeasurement::measure(IVnaIO* io,
                                                                     const std::vector<double>& frequencies,
                                                                     std::vector<PointStatus>& records)
{
    IStreamRequestBuilder* builder = m_device->requestBuilder();
    SweepPlan plan;
    plan.portCount = 2;
    plan.frequency = frequencies;
    plan.delay.assign(frequencies.size(), 0.0);
    plan.ifbw.assign(frequencies.size(), Vi4817VcoCalibrator::kIfBandwidth);
    for (double f : frequencies) {
        plan.portFrequency.insert(plan.portFrequency.end(), {f, f});
        plan.portPower.insert(plan.portPower.end(), {0.0, 0.0});
        plan.powerCodes.insert(plan.powerCodes.end(), {PowerCodes{}, PowerCodes{}});
    }
    // A sweep the synthesizer has no settings for is not written: its requests would carry none.
    std::shared_ptr<const IDividers> dividers;
    try {
        dividers = m_synthesizer->synthesize(frequencies, false);
    } catch (const std::exception& error) {
        std::cerr << "The VCO calibration sweep is refused: the synthesizer has no settings for its frequencies ("
                  << error.what() << ")" << std::endl;
        co_return makeVcoSweepUnsynthesizedError();
    }
    if (!dividers || dividers->size() != static_cast<int>(frequencies.size()))
        co_return std::error_code{kVi4817VcoError, get_vna_category()};
    plan.portDividers = {dividers, dividers};

    std::vector<std::uint8_t> requests;
    try {
        for (int i = 0; i < plan.pointCount(); ++i) {
            const PointDescriptor point{i, 0, 0, 1, &plan};
            if (i == 0) {
                const RequestSpan setup = builder->configurationRequest(point, std::nullopt);
                requests.insert(requests.end(), setup.begin(), setup.end());
            }
            const RequestSpan request = builder->pointRequest(point);
            requests.insert(requests.end(), request.begin(), request.end());
        }
    } catch (const std::exception&) {
        co_return std::error_code{kVi4817VcoError, get_vna_category()};
    }
    const RequestSpan stop = builder->stopRequest();
    requests.insert(requests.end(), stop.begin(), stop.end());

    auto parser = m_device->createReplyParser();
    parser->setStatusOnly(true);
    StatusCollector collector;
    collector.records = &records;
    Streamer streamer(std::move(parser), &collector);
    streamer.prepare(io);
    streamer.setRequests(requests);
    co_return co_await runStreamExchange(&streamer, requests.size());
}

Vi4817VcoCalibrator::Vi4817VcoCalibrator(IStreamRequestBuilder* builder, Vi4817Synthesizer* synthesizer,
                                         std::unique_ptr<IVi4817VcoMeasurement> measurement)
    : m_builder(builder), m_synthesizer(synthesizer), m_measurement(std::move(measurement))
{}

std::vector<double> Vi4817VcoCalibrator::sweepFrequencies()
{
    std::vector<double> frequencies(kPoints);
    for (int i = 0; i < kPoints; ++i)
        frequencies[static_cast<std::size_t>(i)] = kStart + (kStop - kStart) * i / (kPoints - 1);
    return frequencies;
}

asio::awaitable<std::error_code> Vi4817VcoCalibrator::calibrate(IVnaIO* io)
{
    if (!m_builder || !m_synthesizer || !m_measurement || !io)
        co_return std::error_code{kVi4817VcoError, get_vna_category()};
    CalibrationModeGuard mode(m_synthesizer);
    if (const auto result = co_await io->write(m_builder->calibrationModeRequest(1, 3)); result.error)
        co_return result.error;
    const std::vector<double> frequencies = sweepFrequencies();
    std::vector<PointStatus> records;
    if (const auto error = co_await m_measurement->measure(io, frequencies, records))
        co_return error;

    Vi4817VcoTables tables;
    bool valid = !records.empty();
    for (const PointStatus& record : records) {
        if (record.state != 2 || (record.source != 1 && record.source != 2) || record.point >= frequencies.size()) {
            valid = false;
            break;
        }
        tables.tables[record.source].push_back(
            {frequencies[record.point], record.band, record.status, record.tuning});
    }
    if (!valid)
        co_return std::error_code{kVi4817VcoError, get_vna_category()};
    if (const auto result = co_await io->write(m_builder->calibrationModeRequest(0, 3)); result.error)
        co_return result.error;
    m_synthesizer->applyVcoTables(tables);
    co_return std::error_code{};
}

} // namespace sdk
