/*
 * Replaces the measured power of single points with readings from a power sensor. processChunk
 * passes other chunks straight on; for a single point on a sensor port it starts an asynchronous
 * reading, and the chunk goes out with the result once that arrives. m_token marks the reading
 * that is still wanted: a newer reading or a stop replaces or drops it, and a late result is then
 * discarded. handleNewState puts off release and stop until the pending reading has ended.
 */
#include <dud/core/stages/powercalculationstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/utils/futures.h>

#include <limits>

namespace dud::core {

PowerCalculationStage::PowerCalculationStage(QObject* parent)
    : ChannelStage(parent), m_pending(utils::canceledFuture<std::expected<double, int>>())
{}

PowerCalculationStage::~PowerCalculationStage() = default;

QFuture<void> PowerCalculationStage::requestSetPowerSensor(std::shared_ptr<PowerSensorReader> sensor)
{
    return runOnStageThread(this, [this, sensor = std::move(sensor)] { m_sensor = sensor; });
}

QFuture<void> PowerCalculationStage::requestSetPowerSensorPorts(QSet<int> ports)
{
    return runOnStageThread(this, [this, ports = std::move(ports)] { m_ports = ports; });
}

QFuture<void> PowerCalculationStage::requestSetPointFrequencies(QList<double> frequencies)
{
    return runOnStageThread(this,
                            [this, frequencies = std::move(frequencies)] { m_frequencies = frequencies; });
}

QFuture<QSet<int>> PowerCalculationStage::requestPowerSensorPorts()
{
    return runOnStageThread(this, [this] { return m_sensor && !m_ports.isEmpty() ? m_ports : QSet<int>{}; });
}

void PowerCalculationStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    ChannelStage::handleEvent(event);
}

void PowerCalculationStage::processChunk(int activePort, int begin, const devices::DeviceResponse& dataChunk)
{
    if (!canProcessData())
        return;
    if (m_sensor && m_ports.contains(activePort)) {
        if (dataChunk.pointsCount() == 1) {
            startReading(activePort, begin, dataChunk);
            return;
        }
        // The sensor is not read for a chunk of several points: the next point is requested at
        // once and the chunk goes on with its own values.
        emit requestProceedNextPoint();
    }
    emit dataReady(activePort, begin, dataChunk);
}

void PowerCalculationStage::startReading(int activePort, int begin, const devices::DeviceResponse& chunk)
{
    double frequency = 0.0;
    // The frequencies set by request come first, then the abscissa; an index outside both leaves
    // 0.
    if (begin >= 0 && begin < m_frequencies.size())
        frequency = m_frequencies.at(begin);
    else if (abscissa && begin >= 0 && begin < abscissa->size())
        frequency = abscissa->at(begin);
    m_token = std::make_shared<Token>();
    // The callback must capture a weak pointer: a shared one would keep the token alive, and an
    // outdated reading would not be recognised.
    std::weak_ptr<Token> token = m_token;
    // The sensor's thread finishes the reading: it is taken through a watcher on this thread.
    m_pending = m_sensor->readPower(frequency);
    utils::onFinished(m_pending, this,
                      [this, token, chunk, activePort, begin](QFuture<std::expected<double, int>> done) {
                          if (!token.lock())
                              return;
                          devices::DeviceResponse copy = chunk;
                          if (!copy.P(activePort).isEmpty()) {
                              // A failed reading is no reading: the point carries none, never the
                              // analyzer's own value in the sensor's place.
                              const bool read = !done.isCanceled() && done.resultCount() > 0 && done.result();
                              // The test above asks whether the expected holds a value, not
                              // whether that value is non-zero, so a reading of 0.0 is kept.
                              copy.P(activePort)[0] =
                                  read ? std::complex<double>(*done.result(), 0.0)
                                       : std::complex<double>(std::numeric_limits<double>::quiet_NaN(), 0.0);
                          }
                          // The state may have changed while the sensor was reading, so the check
                          // from processChunk is made again.
                          if (!canProcessData())
                              return;
                          emit requestProceedNextPoint();
                          emit dataReady(activePort, begin, copy);
                      });
}

QFuture<void> PowerCalculationStage::handleNewState(pipe::State state)
{
    QFuture<void> first = utils::readyFuture();
    if (state == pipe::State::Released || state == pipe::State::Stopped) {
        // The token goes before the cancel, so a callback triggered by the cancel already finds it
        // gone.
        m_token.reset();
        if (!m_pending.isFinished()) {
            m_pending.cancel();
            first = utils::finishedOn(m_pending, this);
        }
    }
    if (first.isFinished()) {
        if (first.isCanceled())
            return utils::canceledFuture();
        return ChannelStage::handleNewState(state);
    }
    // The continuation returns a future itself; unwrap makes the caller's future finish with the
    // base class's transition and not before it.
    return first.then(this, [this, state] { return ChannelStage::handleNewState(state); }).unwrap();
}

} // namespace dud::core

#include <dud/core/stages/moc_powercalculationstage.cpp>
