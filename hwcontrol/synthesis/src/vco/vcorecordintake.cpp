/*
 * Collects the records of one sweep in order of arrival; start() has to come first, because it
 * clears the old records and sets the point range that take() accepts.
 */
#include <sdk/vcorecordintake.h>

#include <algorithm>

namespace sdk {

void VcoRecordIntake::start(std::int32_t points, bool twoRecordsPerPoint)
{
    m_records.clear();
    m_pointCount = points;
    const auto n = static_cast<std::size_t>(std::max(points, 0));
    m_records.reserve(twoRecordsPerPoint ? 2 * n : n);
}

void VcoRecordIntake::take(const VcoRecord& record)
{
    if (record.point < 0 || record.point >= m_pointCount)
        return;
    m_records.push_back(record);
}

// A bare status becomes a record with the status value as its cap index. Points above the int32
// maximum are dropped before the cast could turn them negative.
void VcoRecordIntake::take(const PointStatus& status)
{
    if (status.point > 0x7FFFFFFFu)
        return;
    take(VcoRecord{.point = static_cast<std::int32_t>(status.point), .capIndex = status.status});
}

std::vector<std::uint8_t> VcoRecordIntake::capIndices() const
{
    std::vector<std::uint8_t> codes;
    codes.reserve(m_records.size());
    for (const VcoRecord& r : m_records)
        codes.push_back(r.capIndex);
    return codes;
}

} // namespace sdk
