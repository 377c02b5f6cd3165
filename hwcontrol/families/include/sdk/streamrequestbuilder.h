// Encoder of the 32-byte request records of an analyzer family's request stream: the control records,
// and the point records of a sweep plan for the families that measure.
#pragma once

#include <sdk/hdrthresholdprovider.h>
#include <sdk/sweepplan.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace sdk {

using RequestSpan = std::span<const std::uint8_t>;

// The RF-output side of the builders that carry the RF-output state in their requests.
class IRfOutControl
{
public:
    virtual ~IRfOutControl() = default;
    virtual void setRfOutEnabled(bool enabled) = 0;
    virtual bool isRfOutEnabled() const = 0;
};

class IStreamRequestBuilder
{
public:
    virtual ~IStreamRequestBuilder() = default;
    virtual IRfOutControl* rfOutControl() { return nullptr; }
    // The RF-output request: 0xFFF2 with the flag as its value.
    virtual RequestSpan rfOutRequest(bool enabled) { return modeRequest(enabled ? 1 : 0); }
    // Bytes that open a sweep's request stream (none in every family).
    virtual RequestSpan beginRequest(const std::optional<PointDescriptor>&, const SweepPlan*) { return {}; }
    // The configuration block that must precede a point's request (may be empty).
    virtual RequestSpan configurationRequest(const PointDescriptor&, const std::optional<PointDescriptor>&)
    {
        return {};
    }
    // The request of one point; empty for a builder that cannot measure.
    virtual RequestSpan pointRequest(const PointDescriptor&) { return {}; }
    // Bytes that close a sweep's request stream: the stop request.
    virtual RequestSpan endRequest() { return stopRequest(); }
    virtual RequestSpan stopRequest() = 0;
    virtual RequestSpan startRequest() = 0;
    virtual RequestSpan modeRequest(std::uint8_t value) = 0;
    virtual RequestSpan markerRequest(std::uint16_t value) = 0;
    virtual RequestSpan optionRequest(std::uint8_t value) = 0;
    virtual RequestSpan fractionsRequest(std::uint8_t value, double f0, double f1, double f2, double f3) = 0;
    virtual RequestSpan frequencyAdjustRequest(std::uint8_t value) = 0;
    virtual RequestSpan calibrationModeRequest(std::uint8_t enable, std::uint8_t selector) = 0;
    virtual std::uint16_t nextSequenceNumber() = 0;
    virtual RequestSpan joinRequests(std::initializer_list<RequestSpan> requests) = 0;
    virtual void resetRequests() = 0;
    // The request that makes the analyzer send a temperature record; empty for families whose analyzers
    // send them unasked.
    virtual RequestSpan temperatureRequest() { return {}; }
    // The HDR request: 0xFFEF, the enabled flag, then the thresholds in the order T2, T3, T0, T1, each
    // times 4294967295 and truncated. Empty for families without HDR.
    virtual RequestSpan hdrRequest(bool, const HdrThresholds&) { return {}; }
};

// Record forms: the code is 16 bits wide in S2 records and 32 bits in S4 records.
struct S2RavuviRequest
{
    static constexpr int kCodeWidth = 2;
    static constexpr std::uint8_t kOptionLow = 0xF8;
};
struct S4RavuviRequest
{
    static constexpr int kCodeWidth = 4;
    static constexpr std::uint8_t kOptionLow = 0xFA;
};

template <typename Request> class BaseStreamRequestBuilder : public IStreamRequestBuilder
{
public:
    BaseStreamRequestBuilder() { resetRequests(); }

    RequestSpan stopRequest() override { return control(kStop, 0xFF); }
    RequestSpan startRequest() override { return control(kStart, 0xFE); }
    RequestSpan modeRequest(std::uint8_t value) override { return control(kMode, 0xF2, {value}); }
    RequestSpan markerRequest(std::uint16_t value) override
    {
        return control(kMarker, 0xFB, {std::uint8_t(value & 0xFF), std::uint8_t(value >> 8)});
    }
    RequestSpan optionRequest(std::uint8_t value) override
    {
        return control(kOption, Request::kOptionLow, {value});
    }
    RequestSpan fractionsRequest(std::uint8_t value, double f0, double f1, double f2, double f3) override
    {
        // The value, one spare byte, then the words (at 4, 8, 12, 16 in S2; at 6, 10, 14, 18 in S4).
        std::vector<std::uint8_t> payload{value, 0};
        for (double f : {f2, f3, f0, f1}) {
            const auto word = static_cast<std::uint32_t>(static_cast<std::int64_t>(f * 4294967295.0));
            for (int i = 0; i < 4; ++i)
                payload.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
        return control(kFractions, 0xEF, payload);
    }
    RequestSpan hdrRequest(bool enabled, const HdrThresholds& t) override
    {
        return fractionsRequest(enabled ? 1 : 0, t.t0, t.t1, t.t2, t.t3);
    }
    RequestSpan frequencyAdjustRequest(std::uint8_t value) override
    {
        return control(kAdjust, 0xF1, {value});
    }
    RequestSpan calibrationModeRequest(std::uint8_t enable, std::uint8_t selector) override
    {
        return control(kCalibration, 0xEE, {enable, selector});
    }
    std::uint16_t nextSequenceNumber() override { return ++m_sequence; }
    RequestSpan joinRequests(std::initializer_list<RequestSpan> requests) override
    {
        m_join.clear();
        std::size_t total = 0;
        for (RequestSpan r : requests)
            total += r.size();
        m_join.reserve(total);
        for (RequestSpan r : requests)
            m_join.insert(m_join.end(), r.begin(), r.end());
        return m_join;
    }
    void resetRequests() override
    {
        for (auto& record : m_records)
            record.fill(0);
    }

private:
    enum Slot
    {
        kStop,
        kStart,
        kMode,
        kMarker,
        kOption,
        kFractions,
        kAdjust,
        kCalibration
    };
    using Record = std::array<std::uint8_t, 32>;

    RequestSpan control(Slot slot, std::uint8_t low, std::vector<std::uint8_t> payload = {})
    {
        Record& record = m_records[slot];
        record[0] = low;
        for (int i = 1; i < Request::kCodeWidth; ++i)
            record[i] = 0xFF;
        std::copy(payload.begin(), payload.end(), record.begin() + Request::kCodeWidth);
        return record;
    }

    std::array<Record, 8> m_records{};
    std::vector<std::uint8_t> m_join;
    std::uint16_t m_sequence = 0;
};

} // namespace sdk
