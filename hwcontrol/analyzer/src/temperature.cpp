#include <sdk/errorcategories.h>
#include <sdk/ivnaio.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/temperature.h>

#include <algorithm>
#include <cstring>

namespace sdk {

StreamTemperatureReader::StreamTemperatureReader(std::unique_ptr<IStreamReplyParser> parser,
                                                 ITemperatureObserver* observer)
    : m_parser(std::move(parser)), m_observer(observer), m_buffer(32 * m_parser->recordSize(), 0)
{
    m_parser->setObserver(this);
}

asio::awaitable<std::error_code> StreamTemperatureReader::read(IVnaIO* io)
{
    const auto [error, count] = co_await io->read(m_buffer);
    if (error == makeIoErrorCode(3))
        co_return std::error_code{1, get_vna_category()};
    if (error)
        co_return error;
    if (count > 0)
        m_parser->parse(std::span(m_buffer).first(std::min<std::size_t>(count, m_buffer.size())));
    co_return std::error_code{};
}

void StreamTemperatureReader::onTemperatures(const TemperatureReadings& readings)
{
    if (m_observer)
        m_observer->onTemperatures(readings);
}

BulkTemperatureRequester::BulkTemperatureRequester(IStreamRequestBuilder* builder, std::uint64_t intervalMs)
    : m_builder(builder), m_intervalMs(intervalMs)
{}

asio::awaitable<std::error_code> BulkTemperatureRequester::request(IVnaIO* io)
{
    const RequestSpan bytes = m_builder->temperatureRequest();
    const auto result = co_await io->write(bytes);
    co_return result.error;
}

ControlTemperatureRequester::ControlTemperatureRequester(
    std::unordered_map<std::uint8_t, std::uint64_t> sensors, ITemperatureObserver* observer,
    std::uint64_t intervalMs)
    : m_observer(observer), m_sensors(std::move(sensors)), m_intervalMs(intervalMs)
{}

asio::awaitable<std::error_code> ControlTemperatureRequester::request(IVnaIO* io)
{
    TemperatureReadings readings;
    for (const auto& [number, key] : m_sensors) {
        std::uint8_t answer[8] = {};
        if (auto error = co_await io->controlRequest(
                {.direction = 0, .request = 0x90, .index = number, .value = 0, .buffer = answer}))
            co_return error;
        float celsius = 0;
        std::memcpy(&celsius, answer + 4, 4);
        readings[key] = celsius;
    }
    if (!readings.empty() && m_observer)
        m_observer->onTemperatures(readings);
    co_return std::error_code{};
}

const std::unordered_map<std::uint64_t, std::string>& TemperatureControl::defaultSensorNames()
{
    static const std::unordered_map<std::uint64_t, std::string> names{{kSingleSensorKey, "Temperature"}};
    return names;
}

TemperatureControl::TemperatureControl(TemperatureMode mode,
                                       std::optional<std::unordered_map<std::uint64_t, std::string>> names)
    : m_mode(mode), m_sensorNames(names ? std::move(*names) : defaultSensorNames())
{}

void TemperatureControl::update(const TemperatureReadings& readings)
{
    m_readings = readings;
    m_named.clear();
    int unnamed = 0;
    for (const auto& [key, value] : m_readings) {
        const auto found = m_sensorNames.find(key);
        const std::string name =
            found != m_sensorNames.end() ? found->second : "Sensor " + std::to_string(++unnamed);
        m_named.emplace(name, value);
    }
    if (m_readings.empty())
        return;
    if (std::holds_alternative<Average>(m_mode)) {
        double sum = 0;
        for (const auto& [key, value] : m_readings)
            sum += value;
        m_combined = static_cast<float>(sum / double(m_readings.size()));
    } else if (std::holds_alternative<Maximum>(m_mode)) {
        float best = m_readings.begin()->second;
        for (const auto& [key, value] : m_readings)
            best = std::max(best, value);
        m_combined = best;
    } else if (const auto found = m_readings.find(std::get<std::uint64_t>(m_mode));
               found != m_readings.end()) {
        m_combined = found->second;
    }
    const auto observers = m_observers;
    for (Observer* observer : observers)
        observer->temperatureChanged();
}

} // namespace sdk
