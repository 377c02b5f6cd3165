// The mathematics of the marker math on a trace's displayed values (the real parts of its output):
// statistics over the whole trace or between two abscissa values, the band or notch around a
// reference point, the flatness between two points and the RF filter figures of a pass band and a
// stop band. Ranges come as plain abscissa values, so markers or typed values can drive them.
#pragma once

#include <dud/utils/range.h>

#include <QList>

#include <complex>
#include <optional>
#include <vector>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

using TraceValues = QList<std::complex<double>>;

struct StatisticsFigures
{
    double mean = 0.0;
    double standardDeviation = 0.0;
    double peakToPeak = 0.0;
};

// Mean (NaN without values), sample standard deviation (NaN for one value) and peak-to-peak (0
// without values).
StatisticsFigures statisticsOf(const std::vector<double>& sample);

// The points strictly between two abscissa values: first and last index, and the trigger index
// (the first point at or beyond the upper value); an empty range (equal values) gives
// {0, -1, -1}.
struct StatisticsIndexes
{
    int first = 0;
    int last = -1;
    int trigger = -1;
};
StatisticsIndexes statisticsIndexes(const vna::IAbscissa& abscissa, int valueCount,
                                    std::optional<utils::Range<double>> range);

// The sample of the statistics: the real parts of the points of the range, with the values
// interpolated at the range's two ends (start first, stop last) when a range is given.
std::vector<double> statisticsSample(const TraceValues& values, const vna::IAbscissa& abscissa,
                                     std::optional<utils::Range<double>> range);

// statisticsOf(statisticsSample(values, abscissa, range)), bit for bit, without building the
// sample: one pass for the sum and the extremes, one for the squares.
StatisticsFigures statisticsOfTrace(const TraceValues& values, const vna::IAbscissa& abscissa,
                                    std::optional<utils::Range<double>> range);

// The index pair of a statistics range: first point after the lower end, one past the last point
// before the upper end, both within 0..n; (0, 0) without values or for equal ends.
struct RangeIndexPair
{
    int first = 0;
    int end = 0;
};
RangeIndexPair rangeIndexPair(const vna::IAbscissa& abscissa, int valueCount, double start, double stop);

// The real part of the trace at an abscissa value (interpolated between points; 0 where there is
// no value).
double traceValueAt(const TraceValues& values, const vna::IAbscissa& abscissa, double x);

enum class SelectionType
{
    Bandpass = 0,
    Notch = 1
};

enum class BandwidthSearchReference
{
    Marker = 0,
    Maximum = 1,
    Minimum = 2
};

struct BandwidthResult
{
    double low = 0.0;
    double high = 0.0;
    double bandwidth = 0.0;
    double center = 0.0;
    double quality = 0.0;
    double loss = 0.0;

    friend bool operator==(const BandwidthResult&, const BandwidthResult&) = default;
};

// The band (or notch) where the trace crosses the reference value plus `level`. For the Marker
// reference `markerAbscissa` names the marker's place; without it the result is zero.
BandwidthResult bandwidthSearch(const TraceValues& values, const vna::IAbscissa& abscissa, SelectionType type,
                                double level, BandwidthSearchReference reference,
                                std::optional<double> markerAbscissa = std::nullopt);

struct FlatnessEvaluation
{
    double span = 0.0;
    double gain = 0.0;
    double slope = 0.0;
    double flat = 0.0;
};

// Gain at x1, slope to x2 and the peak-to-peak deviation of the trace from the straight line
// through the two points.
FlatnessEvaluation evaluateFlatness(const TraceValues& values, const vna::IAbscissa& abscissa, double x1,
                                    double x2);

struct RfFigures
{
    double loss = 0.0;
    double deltaPeak = 0.0;
    double reject = 0.0;
};

// Loss and peak-to-peak ripple of the pass band and, with a stop band, the rejection (largest
// stop-band value less the pass band's smallest).
RfFigures rfFilterFigures(const TraceValues& values, const vna::IAbscissa& abscissa,
                          utils::Range<double> passBand, std::optional<utils::Range<double>> stopBand);

} // namespace dud::core
