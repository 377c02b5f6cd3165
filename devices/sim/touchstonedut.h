// A device under test read from a Touchstone file, for the simulation bench.
#pragma once

#include <dud/devices/sim/signalmodel.h>

#include <QString>

#include <expected>

namespace dud::devices::sim {

// Reads an S-parameter file (50 ohms, frequencies ascending, finite values) into a model of the
// device: the file's ports are the analyzer's first ports, further analyzer ports see a matched
// load, values between the file's frequencies are interpolated in real and imaginary parts and
// held at the end values outside them. Returns the reason when the file is not such a file.
std::expected<NetworkModel, QString> readTouchstoneDut(const QString& path);

} // namespace dud::devices::sim
