// What a measurement's power calculation stage needs of the selected power sensor: a reading in
// watts at a frequency, safe to request from the channel's thread.
#pragma once

#include <QFuture>

#include <expected>

namespace dud::core {

class PowerSensorReader
{
public:
    virtual ~PowerSensorReader() = default;
    // The reading in watts; an error code of the device layer when the sensor cannot answer
    // (gone, not connected, failed).
    virtual QFuture<std::expected<double, int>> readPower(double frequency) = 0;
};

} // namespace dud::core
