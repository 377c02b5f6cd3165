/*
 * Stores a network as one frequency list and one value list per matrix element, where position i
 * in each list belongs to frequency i. addLine extends them all together, which keeps their
 * lengths equal; the constructor taking lists and resetAbscissa accept what they are given, so
 * there the caller must supply matching lengths. The value accessors index directly and need row,
 * col and point in range.
 */
#include <netcalc/network/networkdata.h>

#include <utility>

namespace dud {

NetworkData::NetworkData() = default;

NetworkData::NetworkData(int portCount)
    : m_portCount(portCount), m_parameters(portCount > 0 ? std::size_t(portCount) * std::size_t(portCount) : 0)
{
}

NetworkData::NetworkData(int portCount, QList<double>&& frequencies, std::vector<ParameterValues>&& parameters)
    : m_portCount(portCount), m_frequencies(std::move(frequencies)), m_parameters(std::move(parameters))
{
}

NetworkData::NetworkData(const NetworkData& other) = default;

NetworkData::NetworkData(NetworkData&& other) noexcept
    : m_portCount(std::exchange(other.m_portCount, 0)),
      m_frequencies(std::move(other.m_frequencies)),
      m_parameters(std::move(other.m_parameters))
{
    // A moved-from container is only promised to be valid, not empty. Clearing both makes other a
    // network of 0 ports and 0 points, in line with its port count.
    other.m_frequencies.values().clear();
    other.m_parameters.clear();
}

NetworkData& NetworkData::operator=(const NetworkData& other) = default;

NetworkData& NetworkData::operator=(NetworkData&& other) noexcept
{
    if (this != &other) {
        m_portCount = std::exchange(other.m_portCount, 0);
        m_frequencies.values() = std::exchange(other.m_frequencies.values(), {});
        m_parameters = std::exchange(other.m_parameters, {});
    }
    return *this;
}

NetworkData::~NetworkData() = default;

int NetworkData::portCount() const { return m_portCount; }

int NetworkData::pointsCount() const { return m_frequencies.size(); }

const vna::IFrequencyPoints& NetworkData::frequencies() const { return m_frequencies; }

double NetworkData::frequency(int point) const { return m_frequencies.at(point); }

std::complex<double> NetworkData::operator()(int row, int col, int point) const
{
    // Elements are stored row by row: with 2 ports, (1, 0) is list 2.
    return m_parameters[static_cast<std::size_t>(row * m_portCount + col)][static_cast<std::size_t>(point)];
}

std::span<const std::complex<double>> NetworkData::data(int row, int col) const
{
    // The span points into the list's own memory, so it must not be used after a call that grows
    // or clears the lists.
    return m_parameters[static_cast<std::size_t>(row * m_portCount + col)].values();
}

std::span<const std::complex<double>> NetworkData::operator()(int row, int col) const
{
    return data(row, col);
}

std::span<std::complex<double>> NetworkData::operator()(int row, int col)
{
    return m_parameters[static_cast<std::size_t>(row * m_portCount + col)].values();
}

bool NetworkData::addLine(double frequency, QList<std::complex<double>>&& values)
{
    return addLine(frequency, std::span<const std::complex<double>>(values.constData(), values.size()));
}

bool NetworkData::addLine(double frequency, std::span<const std::complex<double>> values)
{
    // A line has one value per element in row order, 4 for 2 ports. The test comes before the
    // first append, so a refused line changes nothing.
    if (values.size() != m_parameters.size())
        return false;
    m_frequencies.values().append(frequency);
    for (std::size_t i = 0; i < m_parameters.size(); ++i)
        m_parameters[i].append(values[i]);
    return true;
}

void NetworkData::reserve(int points)
{
    if (points <= 0)
        return;
    m_frequencies.values().reserve(points);
    for (ParameterValues& list : m_parameters)
        list.reserve(static_cast<std::size_t>(points));
}

bool NetworkData::isValid() const { return m_frequencies.size() > 0 && !m_parameters.empty(); }

void NetworkData::reset(int portCount)
{
    // An unchanged port count keeps the points already stored.
    if (portCount == m_portCount)
        return;
    m_portCount = portCount;
    m_frequencies.values().clear();
    m_parameters.clear();
    m_parameters.resize(portCount > 0 ? std::size_t(portCount) * std::size_t(portCount) : 0);
}

void NetworkData::resetAbscissa(QList<double>&& frequencies)
{
    // The value lists stay as they are, so the new list needs one frequency for each point they
    // hold.
    m_frequencies.values() = std::move(frequencies);
}

} // namespace dud
