// Calibration modules and amplifier units on the simulated bus behind a device manager: waiting for a
// callback's answer, observers that record what they hear, and the test's own readers of the module's
// flash, written from the module's memory format.
#pragma once

#include "devicemanager_fixture.h"

#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simlnaunit.h>

#include <sdk/errorcategories.h>
#include <sdk/iacm.h>
#include <sdk/ilna.h>

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <cstdint>
#include <future>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace sdk::testing {

using dud::devices::simusb::SimAcmModule;
using dud::devices::simusb::SimLnaUnit;

template <typename T> struct Answer
{
    T value{};
    std::error_code error;
};

// Starts an operation with a callback of (value, error) and waits for its answer.
template <typename T, typename Start> Answer<T> answerOf(Start start)
{
    auto promise = std::make_shared<std::promise<Answer<T>>>();
    auto future = promise->get_future();
    start([promise](auto&& value, std::error_code error) {
        promise->set_value(Answer<T>{T(std::forward<decltype(value)>(value)), error});
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return {};
    }
    return future.get();
}

// Starts an operation with a completion callback and waits for it.
template <typename Start> std::error_code completionOf(Start start)
{
    auto promise = std::make_shared<std::promise<std::error_code>>();
    auto future = promise->get_future();
    start([promise](std::error_code error) { promise->set_value(error); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return std::make_error_code(std::errc::timed_out);
    }
    return future.get();
}

inline std::error_code acmCode(int value)
{
    return {value, get_acm_category()};
}
inline std::error_code lnaCode(int value)
{
    return {value, get_lna_category()};
}

// A record of what observers hear, in order, shared by every observer of a test.
class EventLog
{
public:
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t count(const std::string& event) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event));
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class AcmRecorder : public IAcm::Observer
{
public:
    explicit AcmRecorder(EventLog& log) : m_log(log) {}
    void stateChanged(IAcm::State state) override { m_log.add("state " + std::to_string(int(state))); }
    void errorOccurred(std::error_code error) override { m_log.add("error " + error.message()); }
    void propertiesChanged(const AcmProperties&) override { m_log.add("properties"); }
    void temperatureChanged(double) override { m_log.add("temperature"); }

private:
    EventLog& m_log;
};

class LnaRecorder : public ILna::Observer
{
public:
    explicit LnaRecorder(EventLog& log) : m_log(log) {}
    void stateChanged(ILna::State state) override { m_log.add("state " + std::to_string(int(state))); }

private:
    EventLog& m_log;
};

// ---- the test's own readers of the module's memory format ----

inline std::uint32_t readLe(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint32_t(bytes.at(at + i)) << (8 * i);
    return value;
}

inline std::int32_t signExtend(std::uint32_t value, int bits)
{
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

// True when the four bytes behind `size` data bytes hold their CRC-32.
inline bool crcHolds(const std::vector<std::uint8_t>& bytes, std::size_t size)
{
    if (bytes.size() < size + 4)
        return false;
    return SimAcmModule::crc32(std::span(bytes.data(), size)) == readLe(bytes, size, 4);
}

// A point block: bounds L and U in 0.01 dB, then per point a 24-bit level and a 24-bit phase code.
inline std::vector<std::complex<double>> readPointBlock(const std::vector<std::uint8_t>& block, std::size_t n)
{
    const double lo = signExtend(readLe(block, 0, 2), 16) / 100.0;
    const double hi = signExtend(readLe(block, 2, 2), 16) / 100.0;
    std::vector<std::complex<double>> points;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = signExtend(readLe(block, 4 + 6 * i, 3), 24);
        const double p = signExtend(readLe(block, 7 + 6 * i, 3), 24);
        const double level = c * (hi - lo) / 16777215.0 + (hi + lo) / 2.0;
        points.push_back(std::polar(std::pow(10.0, level / 20.0), p * std::numbers::pi / 8388607.0));
    }
    return points;
}

// A coefficient table: bounds, then 16-bit codes.
inline std::vector<double> readCoefficientTable(const std::vector<std::uint8_t>& table, std::size_t n)
{
    const double lo = signExtend(readLe(table, 0, 2), 16) / 100.0;
    const double hi = signExtend(readLe(table, 2, 2), 16) / 100.0;
    std::vector<double> values;
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(signExtend(readLe(table, 4 + 2 * i, 2), 16) * (hi - lo) / 65535.0 + (hi + lo) / 2.0);
    return values;
}

// Points equal within the 24-bit quantization of a point block.
inline void expectPointsNear(const std::vector<std::complex<double>>& actual,
                             const std::vector<std::complex<double>>& expected, double tolerance = 1e-5)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double scale = std::max(1.0, std::abs(expected[i]));
        ASSERT_LE(std::abs(actual[i] - expected[i]), tolerance * scale) << "point " << i;
    }
}

} // namespace sdk::testing
