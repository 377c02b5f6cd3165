// Temperature sources of an analyzer (stream records, bulk requests, control requests) and the
// temperature control that names and combines their readings.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/replyparser.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

namespace sdk {

class IVnaIO;
class IStreamRequestBuilder;

class ITemperatureReader
{
public:
    virtual ~ITemperatureReader() = default;
    virtual asio::awaitable<std::error_code> read(IVnaIO* io) = 0;
};

class ITemperatureRequester
{
public:
    virtual ~ITemperatureRequester() = default;
    virtual asio::awaitable<std::error_code> request(IVnaIO* io) = 0;
    virtual std::chrono::milliseconds interval() const = 0;
};

class ITemperatureObserver
{
public:
    virtual ~ITemperatureObserver() = default;
    virtual void onTemperatures(const TemperatureReadings& readings) = 0;
};

class ITemperatureControl : public IVnaControl
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void temperatureChanged() = 0;
    };
    ~ITemperatureControl() override = default;
    bool isAvailable() const override { return true; }
    virtual float temperature() const = 0;
    virtual const std::unordered_map<std::string, float>& temperatures() const = 0;
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
};

class StreamTemperatureReader : public ITemperatureReader, public IStreamReplyParser::Observer
{
public:
    StreamTemperatureReader(std::unique_ptr<IStreamReplyParser> parser, ITemperatureObserver* observer);
    asio::awaitable<std::error_code> read(IVnaIO* io) override;
    void onTemperatures(const TemperatureReadings& readings) override;

private:
    std::unique_ptr<IStreamReplyParser> m_parser;
    ITemperatureObserver* m_observer;
    std::vector<std::uint8_t> m_buffer;
};

class BulkTemperatureRequester : public ITemperatureRequester
{
public:
    BulkTemperatureRequester(IStreamRequestBuilder* builder, std::uint64_t intervalMs);
    asio::awaitable<std::error_code> request(IVnaIO* io) override;
    std::chrono::milliseconds interval() const override { return std::chrono::milliseconds(m_intervalMs); }

private:
    IStreamRequestBuilder* m_builder;
    std::uint64_t m_intervalMs;
};

class ControlTemperatureRequester : public ITemperatureRequester
{
public:
    ControlTemperatureRequester(std::unordered_map<std::uint8_t, std::uint64_t> sensors,
                                ITemperatureObserver* observer, std::uint64_t intervalMs);
    asio::awaitable<std::error_code> request(IVnaIO* io) override;
    std::chrono::milliseconds interval() const override { return std::chrono::milliseconds(m_intervalMs); }

private:
    ITemperatureObserver* m_observer;
    std::unordered_map<std::uint8_t, std::uint64_t> m_sensors;
    std::uint64_t m_intervalMs;
};

class TemperatureControl : public ITemperatureControl
{
public:
    struct Average
    {
    };
    struct Maximum
    {
    };
    using TemperatureMode = std::variant<Average, Maximum, std::uint64_t>;
    static const std::unordered_map<std::uint64_t, std::string>& defaultSensorNames();
    static constexpr std::uint64_t kSingleSensorKey = 0x24e36f945d72e481ULL;

    explicit TemperatureControl(
        TemperatureMode mode = Average{},
        std::optional<std::unordered_map<std::uint64_t, std::string>> names = std::nullopt);

    void update(const TemperatureReadings& readings);
    float temperature() const override { return m_combined; }
    const std::unordered_map<std::string, float>& temperatures() const override { return m_named; }
    void addObserver(Observer* observer) override { m_observers.push_back(observer); }
    void removeObserver(Observer* observer) override { std::erase(m_observers, observer); }

private:
    TemperatureMode m_mode;
    std::unordered_map<std::uint64_t, std::string> m_sensorNames;
    float m_combined = 0;
    TemperatureReadings m_readings;
    std::unordered_map<std::string, float> m_named;
    std::vector<Observer*> m_observers;
};

} // namespace sdk
