// Second stage: passes chunks on, and for power-sensor ports swept point by point replaces the
// analyzer's power value with a power sensor reading before the scanner may go on.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/core/powercorrection/powersensorreader.h>

#include <QFuture>
#include <QList>
#include <QSet>

#include <expected>
#include <functional>
#include <memory>

namespace dud::core {

class PowerCalculationStage : public ChannelStage
{
    Q_OBJECT

public:
    explicit PowerCalculationStage(QObject* parent = nullptr);
    ~PowerCalculationStage() override;

    // The selected sensor's reader (null for none).
    QFuture<void> requestSetPowerSensor(std::shared_ptr<PowerSensorReader> sensor);
    QFuture<void> requestSetPowerSensorPorts(QSet<int> ports);
    QFuture<QSet<int>> requestPowerSensorPorts();
    // The frequency the source holds at each point of the sweep that follows, in hertz: the sensor is read
    // there. A power sweep's abscissa is a level, not a frequency; without these the abscissa is taken.
    QFuture<void> requestSetPointFrequencies(QList<double> frequencies);

public slots:
    void processChunk(int activePort, int begin, const dud::devices::DeviceResponse& dataChunk);
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void dataReady(int activePort, int begin, const dud::devices::DeviceResponse& dataChunk);
    void requestProceedNextPoint();

protected:
    QFuture<void> handleNewState(dud::pipe::State state) override;

private:
    struct Token
    {
    };
    void startReading(int activePort, int begin, const devices::DeviceResponse& chunk);

    std::shared_ptr<PowerSensorReader> m_sensor;
    QSet<int> m_ports;
    QList<double> m_frequencies;
    QFuture<std::expected<double, int>> m_pending;
    std::shared_ptr<Token> m_token;
};

} // namespace dud::core
