#pragma once
// The Touchstone parser core: reads the bytes of a file into plain vectors. It uses no Qt
// so that the fuzz target builds from the sources alone; the library's reader wraps it.

#include <netcalc/touchstone/readerror.h>

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dud::touchstone::parser {

// Same values as dud::touchstone::Format.
enum class PairFormat : int
{
    RealImaginary,
    MagnitudeAngle,
    DecibelAngle
};

// Same values as dud::touchstone::ParameterType.
enum class Parameter : int
{
    S,
    Y,
    Z,
    H,
    G
};

struct NoiseRecord
{
    double frequency = 0; // in the file's unit, not scaled
    double minimumNoiseFigure = 0;
    double reflectionMagnitude = 0;
    double reflectionAngle = 0;
    double effectiveResistance = 0;
};

// Receives the network points as the parser reads them, so that they go straight into the
// caller's storage.
class NetworkSink
{
public:
    virtual ~NetworkSink() = default;
    // A network of `portCount` ports starts; points added before are dropped.
    virtual void reset(int portCount) = 0;
    // The likely number of points, estimated from the bytes of the first point (never from a
    // count the file declares).
    virtual void reserve(std::size_t points) = 0;
    // One point: 2·N² numbers, the pair of parameter (row, col) at 2·(row·N + col), as the
    // file states them (format ParsedFile::format).
    virtual void addPoint(double frequency, const double* numbers) = 0;
    // Storage a helper thread may write points into itself: the count of slots from index
    // `first` on (counted like the points added, beyond them), valid until points are added up
    // to index `first` or the sink is reset. 0 where the sink offers no such storage.
    virtual std::size_t directRoom(std::size_t first)
    {
        (void)first;
        return 0;
    }
    // Writes point `index` of the direct room (as addPoint takes it); safe on another thread
    // beside the points added below the room.
    virtual void writePoint(std::size_t index, double frequency, const double* numbers)
    {
        (void)index;
        (void)frequency;
        (void)numbers;
    }
    // Adds the `count` points written from index `first` on (no lower than the count of points
    // added) after the points added, as if each had been added in turn.
    virtual void adoptPoints(std::size_t first, std::size_t count)
    {
        (void)first;
        (void)count;
    }
};

// A sink into plain vectors, point after point.
class VectorSink : public NetworkSink
{
public:
    void reset(int portCount) override
    {
        this->portCount = portCount;
        frequencies.clear();
        values.clear();
    }
    void reserve(std::size_t points) override
    {
        frequencies.reserve(points);
        values.reserve(points * static_cast<std::size_t>(portCount) * static_cast<std::size_t>(portCount));
    }
    void addPoint(double frequency, const double* numbers) override
    {
        frequencies.push_back(frequency);
        const std::size_t count = static_cast<std::size_t>(portCount) * static_cast<std::size_t>(portCount);
        for (std::size_t i = 0; i < count; ++i)
            values.emplace_back(numbers[2 * i], numbers[2 * i + 1]);
    }

    int portCount = 0;
    std::vector<double> frequencies; // hertz
    // Point p, parameter (row, col) at p·N² + row·N + col.
    std::vector<std::complex<double>> values;
};

// Everything but the network points.
struct ParsedFile
{
    int portCount = -1; // the count the network was read with
    std::size_t points = 0;
    std::vector<NoiseRecord> noise;
    std::vector<double> references;
    Parameter parameter = Parameter::S;
    PairFormat format = PairFormat::MagnitudeAngle; // of the numbers in the file
};

// Supplies the input piece by piece (a file read in chunks).
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `buffer`; 0 at the end of input (or when reading fails).
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // True where the input can also be read at any offset (a regular file): readAt and seek
    // then work, and readAt may be called from another thread while read() goes on.
    virtual bool randomAccess() const { return false; }
    // Up to `size` bytes of the input from `offset` on (counted from its first byte); 0 at the
    // end of input, when reading fails or without random access.
    virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size)
    {
        (void)offset;
        (void)buffer;
        (void)size;
        return 0;
    }
    // Makes read() go on from `offset`; false where it cannot.
    virtual bool seek(std::uint64_t offset)
    {
        (void)offset;
        return false;
    }
};

// Input of at least this many bytes after the first point is read in parts by several threads
// where the source has random access: helpers read the points of the later parts while the
// caller's thread reads the first, and the caller takes them over where the parts meet. Each
// `defaultSplitBytes` make one part, up to `maxReadParts` (and no more than the processor's
// threads).
inline constexpr std::size_t defaultSplitBytes = std::size_t(1) << 20;
inline constexpr std::size_t maxReadParts = 8;

// `portCountFromName` is the count the file name states, or -1. Empty on success; otherwise
// the reason, and what the sink and `result` hold is unspecified.
// (No std::expected here: the fuzz target's compiler lacks it.)
std::optional<ReadError> parse(std::string_view content, int portCountFromName, NetworkSink& sink,
                               ParsedFile& result);
// The same for input read from `source` into `buffer`, a piece at a time, so that a large file
// passes through a small buffer that stays in the cache. `expectedBytes`, the input's likely
// size, sizes the storage ahead. Where the source has random access and the network takes at
// least `splitBytes` more after its first point, helper threads read its later parts (each
// `splitBytes` one part; 0 for the most parts); the outcome is the same in every respect.
std::optional<ReadError> parse(ByteSource& source, std::size_t expectedBytes, std::span<char> buffer,
                               int portCountFromName, NetworkSink& sink, ParsedFile& result,
                               std::size_t splitBytes = defaultSplitBytes);
// One number token; the decimal fast path gives the same correctly rounded value as
// std::from_chars. False when the token is not a number.
bool parseNumber(std::string_view token, double& value);
// Reads the number token that starts at p (not a blank) and returns the token's end; `ok`
// tells whether the token is a number.
const char* parseToken(const char* p, const char* end, double& value, bool& ok);
// QString::toDouble's grammar on bytes: optional sign, decimal digits with an optional point
// and exponent, or inf/nan. False for anything else or an overflow.
bool toDouble(std::string_view token, double& value);
// QString::toInt's grammar (base 10, optional sign); false when out of int range.
bool toInt(std::string_view token, int& value);

// One number pair from one format to another (angles in degrees; levels in dB).
std::complex<double> convertPair(std::complex<double> pair, PairFormat from, PairFormat to);

// The ASCII white space that QString::simplified collapses.
inline constexpr auto blankTable = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\r', '\v', '\f', '\n'})
        table[c] = true;
    return table;
}();

constexpr bool isBlank(char c)
{
    return blankTable[static_cast<unsigned char>(c)];
}

} // namespace dud::touchstone::parser
