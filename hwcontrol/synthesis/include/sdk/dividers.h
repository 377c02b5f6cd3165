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
    // The band code of a point: the IF index the instrument measures it with, as the record gives it. The
    // measurement picks the power module's band and IF factors with it; 0 where the records carry none.
    virtual int bandCode(int) const { return 0; }
};

// Reads the band code of one point from its record.
using BandCodeFunction = int (*)(std::span<const std::uint8_t> record);

// Fixed-size records, one per point; the band code of a point from its record where a function is given.
template <std::size_t Size> class FixedDividers : public IDividers
{
public:
    using Record = std::array<std::uint8_t, Size>;
    explicit FixedDividers(std::vector<Record> records, BandCodeFunction band = nullptr)
        : m_records(std::move(records)), m_band(band)
    {
    }
    int size() const override { return static_cast<int>(m_records.size()); }
    std::span<const std::uint8_t> at(int point) const override
    {
        return m_records[static_cast<std::size_t>(point)];
    }
    int bandCode(int point) const override { return m_band ? m_band(at(point)) : 0; }

private:
    std::vector<Record> m_records;
    BandCodeFunction m_band;
};

} // namespace sdk
