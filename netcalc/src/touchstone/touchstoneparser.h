#pragma once
// The Touchstone parser core: reads the bytes of a file into plain vectors. It uses no Qt
// so that the fuzz target builds from the sources alone; the library's reader wraps it.

#include <netcalc/touchstone/readerror.h>

#include <complex>
#include <cstdint>
#include <optional>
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

struct ParsedFile
{
    int portCount = -1;
    std::vector<double> frequencies; // hertz
    // Point-major: point p, parameter (row, col) at p·N² + row·N + col; number pairs (a, b)
    // in `format`.
    std::vector<std::complex<double>> values;
    std::vector<NoiseRecord> noise;
    std::vector<double> references;
    Parameter parameter = Parameter::S;
    PairFormat format = PairFormat::MagnitudeAngle;
};

// `portCountFromName` is the count the file name states, or -1. The values come back in
// `requested` format. Empty on success; otherwise the reason and `result` is unspecified.
// (No std::expected here: the fuzz target's compiler lacks it.)
std::optional<ReadError> parse(std::string_view content, int portCountFromName, PairFormat requested,
                               ParsedFile& result);

// QString::toDouble's grammar on bytes: optional sign, decimal digits with an optional point
// and exponent, or inf/nan. False for anything else or an overflow.
bool toDouble(std::string_view token, double& value);
// QString::toInt's grammar (base 10, optional sign); false when out of int range.
bool toInt(std::string_view token, int& value);

// One number pair from one format to another (angles in degrees; levels in dB).
std::complex<double> convertPair(std::complex<double> pair, PairFormat from, PairFormat to);

// The ASCII white space that QString::simplified collapses.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

} // namespace dud::touchstone::parser
