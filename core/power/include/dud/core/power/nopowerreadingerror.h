// The failure with which a power or receiver calibration step finishes when the sensor read no
// power at a point: the source port is not the one the sensor is connected to, or nothing reaches
// it. Such a reading ("no power", -300 dBm) is never taken as the port's power.
#pragma once

#include <QByteArray>
#include <QException>

namespace dud::core {

class NoPowerReadingError : public QException
{
public:
    NoPowerReadingError(int port, double frequency)
        : m_port(port), m_frequency(frequency),
          m_what(QByteArray("The power sensor read no power from port ") + QByteArray::number(port + 1) +
                 " at " + QByteArray::number(frequency, 'g', 10) + " Hz")
    {}

    int port() const { return m_port; }
    double frequency() const { return m_frequency; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    NoPowerReadingError* clone() const override { return new NoPowerReadingError(*this); }

private:
    int m_port;
    double m_frequency;
    QByteArray m_what;
};

} // namespace dud::core
