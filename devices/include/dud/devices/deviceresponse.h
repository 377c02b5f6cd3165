// Raw receiver data of a chunk of points: reference (R), test (T) and power (P) per receiver port.
#pragma once

#include <QList>
#include <QMetaType>

#include <complex>

namespace dud::devices {

class DeviceResponse
{
public:
    using Values = QList<std::complex<double>>;

    int pointsCount() const { return m_points; }
    int receiverCount() const { return static_cast<int>(m_reference.size()); }
    // Lists for receiver ports 0 .. count - 1, each sized to the current point count.
    void resetPortsCount(int count);
    void resize(int points);

    // Out-of-range ports give an empty list (reads) or a scratch list (writes).
    const Values& R(int port) const;
    const Values& T(int port) const;
    const Values& P(int port) const;
    Values& R(int port);
    Values& T(int port);
    Values& P(int port);

    friend bool operator==(const DeviceResponse&, const DeviceResponse&) = default;

private:
    int m_points = 0;
    QList<Values> m_reference;
    QList<Values> m_test;
    QList<Values> m_power;
    Values m_scratch;
};

// The chunk's values replace the target's from point `first` on; the target grows as needed.
void assign(DeviceResponse& target, int first, const DeviceResponse& chunk);
// target = (count * target + chunk) / (count + 1) over the chunk's points.
void average(DeviceResponse& target, int first, const DeviceResponse& chunk, int count);

} // namespace dud::devices

Q_DECLARE_METATYPE(dud::devices::DeviceResponse)
