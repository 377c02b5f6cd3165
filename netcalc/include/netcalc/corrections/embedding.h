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

// Reads and writes exactly the selected parameters (column port -> row ports) over the
// segment's points. On failure the selected target parameters are zeroed over the segment.
std::expected<void, EmbeddingError>
performEmbeddingOperation(const IDataProvider& source, IDataProvider& target, const utils::Segment& points,
                          const std::unordered_map<int, const IDataProvider*>& fixtures, int portCount,
                          const std::map<int, std::set<int>>& parameters, Type type);

} // namespace dud::vna::embedding
