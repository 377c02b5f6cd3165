// The failure with which a power or receiver calibration step finishes when the sensor read no
// power at a point: the source port is not the one the sensor is connected to, or nothing reaches
// it. Such a reading ("no power", -300 dBm) is never taken as the port's power.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QException>
#include <QFuture>
#include <QString>

namespace dud::core {

class NoPowerReadingError : public QException
{
public:
    // unread: the sensor gave no reading at all (it did not answer, or answered no number), rather than
    // reading no power.
    NoPowerReadingError(int port, double frequency, bool unread = false)
        : m_port(port), m_frequency(frequency), m_unread(unread),
          m_what(unread ? QByteArray("The power sensor gave no reading of port ") + QByteArray::number(port + 1) +
                              " at " + QByteArray::number(frequency, 'g', 10) +
                              " Hz: it did not answer, or its answer was no power reading. Check the sensor "
                              "and its connection."
                        : QByteArray("The power sensor read no power from port ") + QByteArray::number(port + 1) +
                              " at " + QByteArray::number(frequency, 'g', 10) +
                              " Hz: check that the sensor is connected to that port.")
    {}

    int port() const { return m_port; }
    double frequency() const { return m_frequency; }
    bool unread() const { return m_unread; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    NoPowerReadingError* clone() const override { return new NoPowerReadingError(*this); }

private:
    int m_port;
    double m_frequency;
    bool m_unread;
    QByteArray m_what;
};

// What the failed measurement `finished` tells of the power sensor, worded to follow "Measurement failed
// for …: "; empty when it failed for another reason (or did not fail).
inline QString sensorFailureCause(const QFuture<void>& finished)
{
    try {
        QFuture<void>(finished).waitForFinished();
    } catch (const NoPowerReadingError& error) {
        return error.unread() ? QCoreApplication::translate("dud::core::NoPowerReadingError",
                                                            "the power sensor gave no reading (it did not answer, or "
                                                            "its answer was no power reading). Check the sensor and "
                                                            "its connection.")
                              : QCoreApplication::translate("dud::core::NoPowerReadingError",
                                                            "the power sensor read no power. Is it connected to that "
                                                            "port?");
    } catch (...) {
    }
    return {};
}

} // namespace dud::core
