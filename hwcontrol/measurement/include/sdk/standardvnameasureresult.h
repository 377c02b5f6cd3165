// The readings of a standard measurement: per point the reference and test readings of every port for
// every source port, and the last point stored per source port.
#pragma once

#include <sdk/ivnameasure.h>

#include <array>
#include <complex>
#include <memory>
#include <span>

namespace sdk {

// What the measurement writes into a result of any port count.
class StandardVnaMeasureResultBase : public IStandardVnaMeasureResult
{
public:
    // Stores the column of source port s of a point (one reading per receiver port) and marks it as the
    // port's last point.
    virtual void storeColumn(int point, int s, std::span<const std::complex<double>> reference,
                             std::span<const std::complex<double>> test) = 0;
    virtual void clearSweepLastPoints() = 0;
};

template <int N> class StandardVnaMeasureResult : public StandardVnaMeasureResultBase
{
public:
    struct Record
    {
        std::array<std::complex<double>, N * N> reference{}; // [receiver][source]
        std::array<std::complex<double>, N * N> test{};
        std::array<double, N> sourcePowerValues{};
        std::array<double, N> receiverPowerValues{};
    };

    StandardVnaMeasureResult(int pointCount, std::uint16_t sourcePortMask)
        : m_records(static_cast<std::size_t>(std::max(pointCount, 0))), m_sourcePortMask(sourcePortMask)
    {}

    std::complex<double> sParameter(int r, int s, int point) const override
    {
        const Record& record = m_records[static_cast<std::size_t>(point)];
        return record.test[index(r, s)] / record.reference[index(s, s)];
    }
    std::complex<double> referenceReading(int r, int s, int point) const override
    {
        return m_records[static_cast<std::size_t>(point)].reference[index(r, s)];
    }
    std::complex<double> testReading(int r, int s, int point) const override
    {
        return m_records[static_cast<std::size_t>(point)].test[index(r, s)];
    }
    std::complex<double> sourcePower(int point, int port) const override
    {
        return {m_records[static_cast<std::size_t>(point)].sourcePowerValues[static_cast<std::size_t>(port)],
                0.0};
    }
    std::complex<double> receiverPower(int point, int port) const override
    {
        return {
            m_records[static_cast<std::size_t>(point)].receiverPowerValues[static_cast<std::size_t>(port)],
            0.0};
    }
    std::uint16_t sourcePortMask() const override { return m_sourcePortMask; }
    int portCount() const override { return N; }
    int pointCount() const override { return static_cast<int>(m_records.size()); }
    const ProgressMap& lastPoints() const override { return m_lastPoints; }
    const ProgressMap& sweepLastPoints() const override { return m_sweepLastPoints; }

    void storeColumn(int point, int s, std::span<const std::complex<double>> reference,
                     std::span<const std::complex<double>> test) override
    {
        Record& record = m_records[static_cast<std::size_t>(point)];
        for (int r = 0; r < N; ++r) {
            record.reference[index(r, s)] = reference[static_cast<std::size_t>(r)];
            record.test[index(r, s)] = test[static_cast<std::size_t>(r)];
        }
        m_lastPoints[s] = point;
        m_sweepLastPoints[s] = point;
    }
    void storeSourceColumn(int point, int s, const std::array<std::complex<double>, N>& reference,
                           const std::array<std::complex<double>, N>& test)
    {
        storeColumn(point, s, reference, test);
    }
    void clearSweepLastPoints() override { m_sweepLastPoints.clear(); }

private:
    static std::size_t index(int r, int s) { return static_cast<std::size_t>(r * N + s); }

    std::vector<Record> m_records;
    std::uint16_t m_sourcePortMask;
    ProgressMap m_lastPoints;
    ProgressMap m_sweepLastPoints;
};

// An empty result of a supported port count (1, 2, 4, ..., 16), or null for another count.
std::unique_ptr<StandardVnaMeasureResultBase> makeStandardVnaMeasureResult(int portCount, int pointCount,
                                                                           std::uint16_t sourcePortMask);

} // namespace sdk
