// The SCPI engine of the simulated power sensor (and of the plain bench instrument beside it): what it
// answers, its error queue and event status, its readings and the faults tests inject. Thread-safe; the
// same engine serves the USB side and the loopback socket.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dud::devices::simusb {

class SensorScpiEngine
{
public:
    using Clock = std::chrono::steady_clock;

    struct Reply
    {
        std::string text; // without the line end
        Clock::time_point readyAt;
    };

    // `identity` is the "*IDN?" reply; a sensor takes readings, a plain instrument answers only the
    // common commands and the error queue.
    SensorScpiEngine(std::string identity, bool sensor);

    // One message (one command); a query yields its reply and when it is ready, a command nothing.
    std::optional<Reply> execute(std::string_view message);

    // Bench settings.
    void setSpeedFactor(double factor);
    // The power delivered to the sensor in watts at a frequency (default: 1 mW everywhere).
    void setPowerSource(std::function<double(double frequencyHz)> source);
    void setNoise(bool on);

    // Faults.
    void queueError(int code, std::string text);
    void queueErrorAfterNextReading(int code, std::string text);
    void replaceNextReply(std::string text);
    // The next reply to this query (as sent, case-insensitive) is replaced by the text.
    void replaceReplyTo(std::string query, std::string text);
    void muteNextReply();
    void failNextZero();
    // From now on every reading query is answered with text that is no number, or not at all.
    enum class ReadingFault
    {
        None,
        Garbage,
        Silent
    };
    void setReadingFault(ReadingFault fault);

    // The messages executed, in order, while the engine records (on from construction; a program's bench
    // keeps no log: it grows with every reading).
    std::vector<std::string> commandLog() const;
    void clearCommandLog();
    void setRecording(bool on);
    bool zeroed() const;

private:
    std::optional<Reply> run(std::string_view header, std::string_view argument, Clock::time_point now);
    void pushError(int code, std::string text);
    std::string popError();

    mutable std::mutex m_mutex;
    std::string m_identity;
    bool m_sensor;
    double m_speedFactor = 0.0;
    std::function<double(double)> m_source;
    bool m_noise = true;
    std::mt19937 m_random{20261214};
    std::deque<std::pair<int, std::string>> m_errors;
    int m_eventStatus = 0;
    double m_frequency = 50e6;
    std::optional<double> m_reading;
    bool m_zeroed = false;
    Clock::time_point m_busyUntil{};
    std::optional<std::pair<int, std::string>> m_errorAfterReading;
    std::optional<std::string> m_replacement;
    std::optional<std::pair<std::string, std::string>> m_replacementFor;
    bool m_mute = false;
    bool m_failZero = false;
    ReadingFault m_readingFault = ReadingFault::None;
    bool m_recording = true;
    std::vector<std::string> m_log;
};

// "%.6E" without the locale ("1.000000E-03").
std::string scientific6(double value);

} // namespace dud::devices::simusb
