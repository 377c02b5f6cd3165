#pragma once
// Cascades per-port two-port fixtures onto measured data (embedding) or removes them
// (de-embedding). Port 1 of a fixture faces the instrument, port 2 the device.

#include <expected>
#include <map>
#include <set>
#include <unordered_map>

#include <dud/utils/segment.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna::embedding {

enum Type : int
{
    Embedding = 0,
    Deembedding = 1
};

enum EmbeddingError : int
{
    MathError = 0,      // the matrix library failed, or the arguments do not fit the data
    SingularMatrix = 1, // a matrix to invert has a non-finite or near-zero determinant
    InvalidType = 2,
};

// What a fixture provider holds: the fixture's S-parameters, or the blocks of its T-matrix that
// `toTransferBlocks` derives from them.
enum class FixtureData : int
{
    SParameters = 0,
    TransferBlocks = 1,
};

// Reads and writes exactly the selected parameters (column port -> row ports) over the
// segment's points. On failure the selected target parameters are zeroed over the segment.
std::expected<void, EmbeddingError>
performEmbeddingOperation(const IDataProvider& source, IDataProvider& target, const utils::Segment& points,
                          const std::unordered_map<int, const IDataProvider*>& fixtures, int portCount,
                          const std::map<int, std::set<int>>& parameters, Type type,
                          FixtureData fixtureData = FixtureData::SParameters);

// Writes the T-matrix blocks of a two-port fixture, point by point, into a two-port provider
// of the same length: (0,0) T11, (0,1) T12, (1,0) T21, (1,1) T22, with the arithmetic of
// performEmbeddingOperation, so that a fixture prepared once gives the same results in every
// sweep without that work per point. False (nothing written) when the lengths differ.
bool toTransferBlocks(const IDataProvider& fixture, IDataProvider& blocks);

} // namespace dud::vna::embedding
