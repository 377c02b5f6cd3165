// Per-point synthesizer settings of one frequency list, as the request builders read them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sdk {

class IDividers
{
public:
    virtual ~IDividers() = default;
    virtual int size() const = 0;
    // The settings record of one point (no range check).
    virtual std::span<const std::uint8_t> at(int point) const = 0;
    // The band code of a point: 1 to 3 select the power module's band factors; 0 where the synthesizer
    // has no bands.
    virtual int bandCode(int) const { return 0; }
};

// Fixed-size records, one per point.
template <std::size_t Size> class FixedDividers : public IDividers
{
public:
    using Record = std::array<std::uint8_t, Size>;
    explicit FixedDividers(std::vector<Record> records) : m_records(std::move(records)) {}
    int size() const override { return static_cast<int>(m_records.size()); }
    std::span<const std::uint8_t> at(int point) const override
    {
        return m_records[static_cast<std::size_t>(point)];
    }

private:
    std::vector<Record> m_records;
};

} // namespace sdk
