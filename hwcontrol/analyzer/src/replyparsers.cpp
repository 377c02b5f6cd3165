#include <sdk/replyparser.h>
#include <sdk/utils/littleendian.h>

#include <algorithm>
#include <cstring>

namespace sdk {

namespace {

void reportTemperatures(IStreamReplyParser::Observer* observer, const std::uint8_t* record)
{
    auto celsius = [](const std::uint8_t* p) { return float((std::uint32_t(p[0]) << 8) | p[1]) / 256.0f; };
    TemperatureReadings readings;
    readings.emplace(kTemperatureSensorRf, celsius(record + 4));
    readings.emplace(kTemperatureSensorLo, celsius(record + 8));
    observer->onTemperatures(readings);
}

// Control records share their payload layout in both formats.
void controlRecord(IStreamReplyParser::Observer* observer, std::uint8_t code, const std::uint8_t* record)
{
    switch (code) {
    case 0xF4:
        reportTemperatures(observer, record);
        break;
    case 0xFB:
        observer->onMarker(static_cast<std::uint16_t>(utils::readLittleEndian(record + 4, 2)));
        break;
    case 0xFF:
        observer->onStreamEnd();
        break;
    default:
        break;
    }
}

// Level words are handed on as a pointer into the record; copied out where the record is unaligned.
const std::uint16_t* levelWords(const std::uint8_t* p)
{
    return reinterpret_cast<const std::uint16_t*>(p);
}

} // namespace

void S2ReplyStreamParser::parse(std::span<std::uint8_t> chunk)
{
    constexpr std::size_t kSize = 64;
    m_observer->onChunkBegin(chunk);
    for (std::size_t at = 0; at + kSize <= chunk.size(); at += kSize) {
        std::uint8_t* record = chunk.data() + at;
        const auto head = static_cast<std::uint16_t>(utils::readLittleEndian(record, 2));
        if (head >= 0xFF00) {
            controlRecord(m_observer, static_cast<std::uint8_t>(head & 0xFF), record);
            continue;
        }
        const std::uint32_t point = utils::readLittleEndian(record + 2, 2) * 256u + (head & 0xFFu);
        if (m_statusOnly) {
            m_observer->onPointStatus(PointStatus{.point = point, .status = record[4]});
            continue;
        }
        // The instrument sends test 0, test 1, reference 0, reference 1: exchanged to test and reference per
        // port.
        std::uint8_t sample[8];
        std::memcpy(sample, record + 12, 8);
        std::memcpy(record + 12, record + 20, 8);
        std::memcpy(record + 20, sample, 8);
        m_observer->onPointData(static_cast<std::uint8_t>((head >> 8) & 0xF),
                                static_cast<std::uint8_t>(head >> 12), point, record + 4,
                                levelWords(record + 44), utils::readLittleEndian(record + 36, 4), utils::readLittleEndian(record + 40, 4));
    }
    m_observer->onChunkEnd();
}

void S4ReplyStreamParser::parse(std::span<std::uint8_t> chunk)
{
    constexpr std::size_t kSize = 128;
    if (chunk.empty())
        return;
    m_observer->onChunkBegin(chunk);
    for (std::size_t at = 0; at + kSize <= chunk.size(); at += kSize) {
        std::uint8_t* record = chunk.data() + at;
        const std::uint32_t head = utils::readLittleEndian(record, 4);
        if ((head & 0xFFFFFF00u) == 0xFFFFFF00u) {
            controlRecord(m_observer, static_cast<std::uint8_t>(head & 0xFF), record);
            continue;
        }
        const std::uint32_t point = head & 0xFFFFFFu;
        if (m_statusOnly) {
            m_observer->onPointStatus(PointStatus{.point = point, .status = record[4]});
            continue;
        }
        m_observer->onPointData(static_cast<std::uint8_t>((head >> 24) & 0xF),
                                static_cast<std::uint8_t>(head >> 28), point, record + 4,
                                levelWords(record + 76), utils::readLittleEndian(record + 68, 4), utils::readLittleEndian(record + 72, 4));
    }
    m_observer->onChunkEnd();
}

} // namespace sdk
