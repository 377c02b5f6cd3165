// The sweep of a VCO calibration: a normal sweep over a stimulus, streamed through the device's request and
// reply streams with the reply parser in VCO mode, collecting what the instrument reports about the VCO of
// every point.
#pragma once

#include <sdk/streamer.h>
#include <sdk/vcorecordintake.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace sdk {

class IStimulus;
class IVnaDevice;
class IVnaIO;

class VcoMeasure : public Streamer
{
public:
    VcoMeasure(IVnaDevice* device, IVnaIO* io);

    // Makes the next sweeps reserve room for two records per point.
    void setTwoRecordsPerPoint(std::int32_t flag) { m_twoRecordsPerPoint = flag; }
    // One sweep over the stimulus: "general" 6 when the streams are busy (nothing written), "general" 5
    // when the model's port count has no sweep (nothing written), `makeVcoSweepUnsynthesizedError` when the
    // synthesizer has no settings for the stimulus (nothing written; `refusalReason` says why, and so does a
    // line on the standard error stream), else the code of the exchange.
    asio::awaitable<std::error_code> measure(const IStimulus& stimulus);
    // Why the last sweep was refused for want of synthesizer settings; empty when it was not.
    const std::string& refusalReason() const { return m_refusal; }
    std::vector<std::uint8_t> capIndices() const;
    std::span<const VcoRecord> records() const { return m_intake.records(); }
    std::size_t reservedRecords() const { return m_intake.reserved(); }

    // The request bytes of a sweep over the stimulus on a model of this port count (1, 2, 4, 6, ..., 16);
    // empty for any other count, and empty when the synthesizer has no settings for the stimulus's
    // frequencies (its reason then in `refusal`, when given).
    static std::vector<std::uint8_t> buildRequests(IVnaDevice& device, const IStimulus& stimulus,
                                                   std::string* refusal = nullptr);

    // Records of points outside the sweep are dropped; the others are kept in arrival order.
    void onVcoRecord(const VcoRecord& record);
    void onPointStatus(const PointStatus& status) override;
    void onPointData(std::uint8_t, std::uint8_t, std::uint32_t, const std::uint8_t*, const std::uint16_t*,
                     std::uint32_t, std::uint32_t) override
    {}
    void onChunkBegin(std::span<const std::uint8_t>) override {}
    void onChunkEnd() override {}
    void onTemperatures(const TemperatureReadings&) override {}

private:
    IVnaDevice* m_device;
    IVnaIO* m_io;
    std::int32_t m_twoRecordsPerPoint = 0;
    VcoRecordIntake m_intake;
    std::string m_refusal;
};

} // namespace sdk
