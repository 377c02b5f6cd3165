/*
 * Describes the frequencies of a sweep as a linear range, a logarithmic range or a list of
 * segments, and keeps the computed points next to the parameters. Only the parameters are written
 * to a stream; loading reads them into local variables, checks them, and then replaces the
 * object's state and computes the points again. writeFrequencyPoints puts a tag in front of the
 * data, from which readFrequencyPoints picks the class to create.
 */
#include <dud/core/stimulus/frequencypoints.h>

#include <dud/utils/spacing.h>

#include <QDataStream>
#include <QDebug>

namespace dud::core {

namespace {

bool ok(const QDataStream& stream)
{
    return stream.status() == QDataStream::Ok;
}

} // namespace

// The points stay empty here, because a virtual call to generate() in a base constructor would not
// reach the derived class. Each derived constructor fills them itself.
RangeFrequencyPoints::RangeFrequencyPoints(double start, double stop, int count)
    : start(start), stop(stop), count(count)
{}

double RangeFrequencyPoints::at(int index) const
{
    // An index outside the range yields 0.0 instead of failing. The size of the vector is checked
    // too, since it is filled separately from count.
    if (index < 0 || index >= count || static_cast<std::size_t>(index) >= points.size())
        return 0.0;
    return points[static_cast<std::size_t>(index)];
}

bool RangeFrequencyPoints::equal(const StimulusFrequencyPoints& other) const
{
    // Equal parameters still mean different points when one side is linear and the other
    // logarithmic, so the distribution is compared before the range. The computed points need no
    // comparison, as they follow from the parameters.
    if (other.distribution() != distribution())
        return false;
    const auto* that = dynamic_cast<const RangeFrequencyPoints*>(&other);
    return that && that->start == start && that->stop == stop && that->count == count;
}

void RangeFrequencyPoints::save(QDataStream& stream) const
{
    stream << static_cast<qint32>(count) << start << stop;
}

bool RangeFrequencyPoints::load(QDataStream& stream)
{
    qint32 newCount = 0;
    double newStart = 0.0;
    double newStop = 0.0;
    stream >> newCount >> newStart >> newStop;
    // A QDataStream keeps its error status, so one check after the three reads covers them all.
    // Returning here leaves the object as it was.
    if (!ok(stream))
        return false;
    // A stored count that no sweep can have would only exhaust memory.
    if (newCount < 0 || newCount > MaxStoredFrequencyPoints) {
        qWarning() << "Frequency points: implausible point count" << newCount;
        return false;
    }
    start = newStart;
    stop = newStop;
    count = newCount;
    // Dispatches to the derived class, so the same loading code serves linear and logarithmic
    // ranges.
    points = generate(start, stop, count);
    return true;
}

std::vector<vna::FrequencySegment> RangeFrequencyPoints::segments() const
{
    // A negative count becomes zero, because converting it to the unsigned type would wrap to a
    // huge number.
    return {vna::FrequencySegment{start, stop, static_cast<std::uint64_t>(count < 0 ? 0 : count)}};
}

LinearPoints::LinearPoints(double start, double stop, int count) : RangeFrequencyPoints(start, stop, count)
{
    points = generate(start, stop, count);
}

std::unique_ptr<StimulusFrequencyPoints> LinearPoints::clone() const
{
    return std::make_unique<LinearPoints>(start, stop, count);
}

std::vector<double> LinearPoints::generate(double first, double last, int n) const
{
    return utils::linspace(first, last, n);
}

LogarithmicPoints::LogarithmicPoints(double start, double stop, int count)
    : RangeFrequencyPoints(start, stop, count)
{
    points = generate(start, stop, count);
}

std::unique_ptr<StimulusFrequencyPoints> LogarithmicPoints::clone() const
{
    return std::make_unique<LogarithmicPoints>(start, stop, count);
}

std::vector<double> LogarithmicPoints::generate(double first, double last, int n) const
{
    return utils::logspace(first, last, n);
}

// The points are computed from the member, as the parameter has already been moved from. This
// relies on segmentList being declared before points.
SegmentFrequencyPoints::SegmentFrequencyPoints(std::vector<vna::FrequencySegment> segments, int totalPoints)
    : segmentList(std::move(segments)), points(segmentsToPoints(segmentList, totalPoints))
{}

double SegmentFrequencyPoints::at(int index) const
{
    if (index < 0 || index >= size())
        return 0.0;
    return points[static_cast<std::size_t>(index)];
}

bool SegmentFrequencyPoints::equal(const StimulusFrequencyPoints& other) const
{
    if (other.distribution() != distribution())
        return false;
    const auto* that = dynamic_cast<const SegmentFrequencyPoints*>(&other);
    if (!that || that->segmentList.size() != segmentList.size())
        return false;
    for (std::size_t i = 0; i < segmentList.size(); ++i) {
        const auto& a = segmentList[i];
        const auto& b = that->segmentList[i];
        if (!(a.start == b.start) || !(a.stop == b.stop) || a.points != b.points)
            return false;
    }
    return true;
}

void SegmentFrequencyPoints::save(QDataStream& stream) const
{
    // The leading 2 is the layout version that load() reads first. Any change to the fields below
    // needs a new number there, with matching handling in load().
    stream << static_cast<qint32>(2) << static_cast<qint32>(segmentList.size());
    for (const auto& segment : segmentList)
        stream << segment.start << segment.stop << static_cast<qint32>(segment.points);
}

bool SegmentFrequencyPoints::load(QDataStream& stream)
{
    qint32 version = 0;
    stream >> version;
    if (!ok(stream)) {
        qWarning() << "SegmentFrequencyPoints: Failed to read version.";
        return false;
    }
    qint32 count = 0;
    stream >> count;
    if (!ok(stream)) {
        qWarning() << "SegmentFrequencyPoints: Failed to read segments count.";
        return false;
    }
    // Checked before the loop, so a damaged count cannot drive it for long.
    if (count < 0 || count > MaxStoredFrequencySegments) {
        qWarning() << "SegmentFrequencyPoints: implausible segments count" << count;
        return false;
    }
    std::vector<vna::FrequencySegment> read;
    // Summed in 64 bits and tested after each segment, so many large 32-bit counts cannot overflow
    // the total before the limit stops them.
    std::int64_t total = 0;
    for (qint32 i = 0; i < count; ++i) {
        double start = 0.0;
        double stop = 0.0;
        qint32 points = 0;
        stream >> start >> stop >> points;
        if (!ok(stream)) {
            qWarning() << "SegmentFrequencyPoints: Failed to read segment data at index" << i;
            return false;
        }
        total += points < 0 ? 0 : points;
        if (points < 0 || total > MaxStoredFrequencyPoints) {
            qWarning() << "SegmentFrequencyPoints: implausible point count at index" << i;
            return false;
        }
        read.push_back({start, stop, static_cast<std::uint64_t>(points)});
        if (version == 1) {
            // Version 1 has 24 more bytes after each segment. They have to be consumed even though
            // they are not used, or the next segment would be read from the middle of this one.
            if (stream.skipRawData(24) != 24 || !ok(stream)) {
                qWarning() << "SegmentFrequencyPoints: Failed to skip ifbw, power or delay.";
                return false;
            }
        }
    }
    // Reached only once every segment has been read, so a failed load leaves the old segments and
    // points in place.
    segmentList = std::move(read);
    points = segmentsToPoints(segmentList, static_cast<int>(total));
    return true;
}

std::unique_ptr<StimulusFrequencyPoints> SegmentFrequencyPoints::clone() const
{
    return std::make_unique<SegmentFrequencyPoints>(segmentList, size());
}

// Lists the points of all segments one after another. A segment from 1 to 2 with 3 points has a
// step of 0.5 and gives 1, 1.5 and 2; if the next one starts at 2, that frequency appears twice.
// totalPoints only reserves memory and does not limit the result.
std::vector<double> SegmentFrequencyPoints::segmentsToPoints(std::span<const vna::FrequencySegment> segments,
                                                             int totalPoints)
{
    std::vector<double> result;
    if (totalPoints > 0)
        result.reserve(static_cast<std::size_t>(totalPoints));
    for (const auto& segment : segments) {
        // A single point has no step, as the division below would be by zero. A segment with a
        // count of 0 also contributes its start frequency.
        if (segment.points < 2) {
            result.push_back(segment.start);
            continue;
        }
        const double step = (segment.stop - segment.start) / static_cast<double>(segment.points - 1);
        // Each point is computed from its index rather than by adding the step repeatedly, which
        // would accumulate rounding errors.
        for (std::uint64_t k = 0; k < segment.points; ++k)
            result.push_back(static_cast<double>(k) * step + segment.start);
    }
    return result;
}

void writeFrequencyPoints(QDataStream& stream, const StimulusFrequencyPoints& points)
{
    stream << static_cast<qint32>(points.distribution());
    points.save(stream);
}

// The tags 0, 1 and 2 must match the numeric distribution() values that writeFrequencyPoints
// stores. An unreadable stream, an unknown tag or a failed load all give nullptr, never a partly
// filled object.
std::unique_ptr<StimulusFrequencyPoints> readFrequencyPoints(QDataStream& stream)
{
    qint32 tag = -1;
    stream >> tag;
    if (!ok(stream))
        return nullptr;
    std::unique_ptr<StimulusFrequencyPoints> result;
    switch (tag) {
    case 0:
        result = std::make_unique<LinearPoints>();
        break;
    case 1:
        result = std::make_unique<LogarithmicPoints>();
        break;
    case 2:
        result = std::make_unique<SegmentFrequencyPoints>();
        break;
    default:
        return nullptr;
    }
    if (!result->load(stream))
        return nullptr;
    return result;
}

} // namespace dud::core
