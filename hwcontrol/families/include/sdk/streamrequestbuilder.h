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

// Record forms: the code is 16 bits wide in S2 records (payload from offset 2) and 32 bits in S4 records
// (payload from offset 4). The control records of the Ravuvi and the stream forms are identical; their point
// records belong to the families. Control codes are 0xFFxx (S2) and 0xFFFFFFxx (S4); only the option
// request differs in its low byte (0xF8 in S2, 0xFA in S4).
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
struct S2StreamRequest : S2RavuviRequest
{
};
struct S4StreamRequest : S4RavuviRequest
{
};

using RecordBytes = std::array<std::uint8_t, 32>;

// Little-endian field of `width` bytes at `at`.
inline void putLe(RecordBytes& record, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        record[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A fraction word: trunc(f x 4294967295) as a 64-bit integer, its low 32 bits. Values outside the 64-bit
// range saturate and NaN gives 0, so that no argument leads to an undefined conversion.
inline std::uint32_t fractionWord(double f)
{
    const double x = f * 4294967295.0;
    if (!(x == x))
        return 0;
    if (x >= 9223372036854775807.0)
        return 0xFFFFFFFFu;
    if (x <= -9223372036854775808.0)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
}

template <typename Request> class BaseStreamRequestBuilder : public IStreamRequestBuilder
{
public:
    BaseStreamRequestBuilder() { resetRequests(); }

    RequestSpan stopRequest() override { return control(kStop, 0xFF); }
    RequestSpan startRequest() override { return control(kStart, 0xFE); }
    RequestSpan modeRequest(std::uint8_t value) override
    {
        RecordBytes& record = code(kMode, 0xF2);
        record[kPayload] = value;
        return record;
    }
    RequestSpan markerRequest(std::uint16_t value) override
    {
        RecordBytes& record = code(kMarker, 0xFB);
        putLe(record, kPayload, value, 2);
        return record;
    }
    RequestSpan optionRequest(std::uint8_t value) override
    {
        RecordBytes& record = code(kOption, Request::kOptionLow);
        record[kPayload] = value;
        return record;
    }
    // The value, then the words of f2, f3, f0 and f1 two bytes after it (at 4, 8, 12, 16 in S2; at 6, 10,
    // 14, 18 in S4).
    RequestSpan fractionsRequest(std::uint8_t value, double f0, double f1, double f2, double f3) override
    {
        RecordBytes& record = code(kFractions, 0xEF);
        record[kPayload] = value;
        std::size_t at = kPayload + 2;
        for (double f : {f2, f3, f0, f1}) {
            putLe(record, at, fractionWord(f), 4);
            at += 4;
        }
        return record;
    }
    RequestSpan hdrRequest(bool enabled, const HdrThresholds& t) override
    {
        return fractionsRequest(enabled ? 1 : 0, t.t0, t.t1, t.t2, t.t3);
    }
    RequestSpan frequencyAdjustRequest(std::uint8_t value) override
    {
        RecordBytes& record = code(kAdjust, 0xF1);
        record[kPayload] = value;
        return record;
    }
    RequestSpan calibrationModeRequest(std::uint8_t enable, std::uint8_t selector) override
    {
        RecordBytes& record = code(kCalibration, 0xEE);
        record[kPayload] = enable;
        record[kPayload + 1] = selector;
        return record;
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
    // Zeroes the eight control records; the join buffer and the sequence counter stay.
    void resetRequests() override
    {
        for (auto& record : m_records)
            record.fill(0);
    }

protected:
    static constexpr std::size_t kPayload = static_cast<std::size_t>(Request::kCodeWidth);

    // Writes a record's code: 0xFF<low> in S2, 0xFFFFFF<low> in S4.
    static void writeCode(RecordBytes& record, std::uint8_t low)
    {
        record[0] = low;
        for (int i = 1; i < Request::kCodeWidth; ++i)
            record[static_cast<std::size_t>(i)] = 0xFF;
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

    // Each control request rewrites only its own record, so the bytes it does not name stay zero.
    RecordBytes& code(Slot slot, std::uint8_t low)
    {
        RecordBytes& record = m_records[slot];
        writeCode(record, low);
        return record;
    }
    RequestSpan control(Slot slot, std::uint8_t low) { return code(slot, low); }

    std::array<RecordBytes, 8> m_records{};
    std::vector<std::uint8_t> m_join;
    std::uint16_t m_sequence = 0;
};

} // namespace sdk
