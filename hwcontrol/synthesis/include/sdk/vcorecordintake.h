// What a VCO sweep keeps of the instrument's status records: room for one (or two) records per point of the
// sweep, reserved before it starts; records of points outside the sweep are dropped, the others kept in
// arrival order.
#pragma once

#include <sdk/replyparser.h>

#include <cstdint>
#include <span>
#include <vector>

namespace sdk {

// What a parser in VCO mode reports of one point.
struct VcoRecord
{
    std::int32_t point = 0;
    std::uint8_t capIndex = 0;
    std::uint8_t vcoIndex = 0;
    std::uint16_t vcoCode = 0;
    std::uint8_t status = 0;
    std::uint8_t table = 0; // 1 or 2 where a point reports two VCOs, else 0
    friend bool operator==(const VcoRecord&, const VcoRecord&) = default;
};

class VcoRecordIntake
{
public:
    // Empties the records and reserves room for a sweep of `points` points.
    void start(std::int32_t points, bool twoRecordsPerPoint);
    void take(const VcoRecord& record);
    // A status record of the reply parser: its point and capacitor index.
    void take(const PointStatus& status);

    std::span<const VcoRecord> records() const { return m_records; }
    std::size_t reserved() const { return m_records.capacity(); }
    std::vector<std::uint8_t> capIndices() const;

private:
    std::int32_t m_pointCount = 0;
    std::vector<VcoRecord> m_records;
};

} // namespace sdk
