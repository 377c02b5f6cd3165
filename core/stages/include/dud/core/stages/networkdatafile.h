// The network-data file: any network written with a data stream (version, port count, point
// count, then per point the frequency and the P x P complex values) and read back as a
// NetworkData. The channel's embedding stage keeps its fixture networks in it.
#pragma once

#include <netcalc/network/networkdata.h>

#include <QString>

class QDataStream;

namespace dud::core {

void writeNetworkDataStream(QDataStream& stream, const INetworkData& data);
// An empty network for a wrong version, negative counts, counts that the rest of the stream
// cannot hold, or a stream that ends early.
NetworkData readNetworkDataStream(QDataStream& stream);
// Written to a temporary file beside the target and renamed over it; false when that fails.
bool saveNetworkDataFile(const QString& path, const INetworkData& data);
// An empty network when the file cannot be opened or read.
NetworkData loadNetworkDataFile(const QString& path);
// The values a file would give when read (points times ports squared, as its head states them and
// the file's size can hold), without reading them; 0 for a file that would give none.
qint64 networkDataFileValues(const QString& path);

} // namespace dud::core
