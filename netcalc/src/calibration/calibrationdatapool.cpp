/*
 * Stores the readings of measured calibration standards and answers which were measured and
 * whether they cover the whole sweep. One-port readings are filed by port and class, thrus and
 * lines by an ordered pair of ports with a separate record for either direction. The setters check
 * shapes and spans before they touch stored data, then usually trim older records that the new
 * span overlaps. Frequency points and impedance provider have to be set first, because replacing
 * either one empties the pool.
 */
#include <netcalc/calibration/calibrationdatapool.h>

#include <algorithm>

namespace dud::calibration {

CalibrationDataPool::CalibrationDataPool() = default;
CalibrationDataPool::~CalibrationDataPool() = default;
// Moving hands over the frequency points and the provider without relocating them, so raw pointers
// taken from them while building records still refer to the same objects.
CalibrationDataPool::CalibrationDataPool(CalibrationDataPool&&) noexcept = default;
CalibrationDataPool& CalibrationDataPool::operator=(CalibrationDataPool&&) noexcept = default;

// Records are built with a raw pointer to the current points and hold one value per point of their
// span, so they do not fit another grid. They are dropped before the old points are released.
void CalibrationDataPool::setFrequencies(std::shared_ptr<vna::IFrequencyPoints> frequencies)
{
    clear();
    frequencies_ = std::move(frequencies);
}

// Existing records were constructed with the old provider's raw pointer, so clear() has to run
// before the assignment destroys that provider.
void CalibrationDataPool::setImpedanceProvider(std::unique_ptr<IImpedanceProvider> provider)
{
    clear();
    impedanceProvider_ = std::move(provider);
}

// A measured span has to be closed and lie on the current frequency grid. With 201 points, a span
// of 202 points is refused by the length test.
bool CalibrationDataPool::isValidSpan(const utils::Segment& span) const
{
    return span.isValid() && !span.isOpen() && span.length() <= pointCount() && span.isValidFor(pointCount());
}

// Rows stand for the two ports and columns for the driven direction, so a single column describes
// a thru measured one way. Each cell must hold exactly one value per point of the span.
bool CalibrationDataPool::passesGridCheck(const Grid& grid, int length, bool oneColumnAllowed)
{
    if (grid.rows() != 2)
        return false;
    if (grid.columns() != 2 && !(oneColumnAllowed && grid.columns() == 1))
        return false;
    return std::all_of(grid.begin(), grid.end(),
                       [length](const ComplexList& list) { return list.size() == length; });
}

// Makes room for a new record by trimming the older ones to the points it does not measure. With
// 50..150 incoming, an older 0..100 shrinks to 0..49, 100..200 shrinks to 151..200, and 60..80 is
// emptied and dropped. An older record that covers the incoming span stays whole, and the new one
// is placed directly before it.
template <typename Record>
void CalibrationDataPool::resolveOverlaps(std::vector<Record>& list, Record&& record)
{
    // Taken before the record is moved into the list below; end() is the last point of the span,
    // not one past it.
    const utils::Segment incoming = record.measuredSpan();
    std::ptrdiff_t covering = -1;
    for (std::size_t k = 0; k < list.size(); ++k) {
        Record& existing = list[k];
        const utils::Segment span = existing.measuredSpan();
        if (!span.intersects(incoming))
            continue;
        // Cropping could leave just one side of a span that sticks out at both ends, so
        // containment is tested first. The search stops here, and later records stay as they are.
        if (span.covers(incoming)) {
            covering = std::ptrdiff_t(k);
            break;
        }
        // Containment is ruled out by now, so the older span sticks out on one side at most:
        // behind the new one here, in front of it in the next branch.
        if (incoming.end() < span.end())
            existing.cropDataToSpan(utils::Segment::fromFirstLast(incoming.end() + 1, span.end()));
        else if (span.begin() < incoming.begin())
            existing.cropDataToSpan(utils::Segment::fromFirstLast(span.begin(), incoming.begin() - 1));
        else
            existing.cropDataToSpan(utils::Segment());
    }
    // Dropping emptied records keeps the order; the covering record's index shifts with them.
    std::ptrdiff_t removedBefore = 0;
    std::vector<Record> kept;
    kept.reserve(list.size() + 1);
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (!list[k].measuredSpan().isValid()) {
            if (covering >= 0 && std::ptrdiff_t(k) < covering)
                ++removedBefore;
            continue;
        }
        kept.push_back(std::move(list[k]));
    }
    // If the covering record was at index 2 and one record before it was dropped, the new one goes
    // in at index 1, where the covering record now stands.
    if (covering >= 0)
        kept.insert(kept.begin() + (covering - removedBefore), std::move(record));
    else
        kept.push_back(std::move(record));
    list = std::move(kept);
}

bool CalibrationDataPool::setOnePortStandard(int port, ClassType type,
                                             const vna::cstd::IOnePortDefinition* definition,
                                             const utils::Segment& span, QList<std::complex<double>>&& values)
{
    // Checked before onePort_[port][type] creates an entry, so a refused reading leaves no empty
    // list behind and onePortMeasures() does not report the port.
    if (!definition || !isValidSpan(span) || values.size() != span.length() || !impedanceProvider_)
        return false;
    auto& list = onePort_[port][type];
    OnePortStandardData record(definition, span, std::move(values), frequencies_.get(), port,
                               impedanceProvider_.get());
    const auto same = std::find_if(list.begin(), list.end(), [definition](const auto& existing) {
        return existing.standard() == definition;
    });
    // Measuring the same definition again replaces its record in place, whatever span the old one
    // had. Different definitions may share points in advanced mode; otherwise the newcomer trims
    // the others.
    if (same != list.end())
        *same = std::move(record);
    else if (advancedMode_)
        list.push_back(std::move(record));
    else
        resolveOverlaps(list, std::move(record));
    return true;
}

namespace {
// Extracts one driven direction as a 2x1 grid. For the reverse direction the rows are swapped, so
// row 0 belongs to the driven port in both cases: column 0 gives (0,0), (1,0) and column 1 gives
// (1,1), (0,1). An empty receiver grid yields an empty result.
ReadingGrid column(const ReadingGrid& grid, int col, bool swapRows)
{
    if (grid.rows() == 0 || grid.columns() == 0)
        return {};
    ReadingGrid result(2, 1);
    result(0, 0) = grid(swapRows ? 1 : 0, col);
    result(1, 0) = grid(swapRows ? 0 : 1, col);
    return result;
}
} // namespace

// Files a defined thru under {p, q}, and under {q, p} as well when the ratio grid s has two
// columns. The receiver grids t and r may be empty, but s is required. All checks come before the
// first change to the pool.
bool CalibrationDataPool::setTwoPortStandard(int p, int q, const vna::cstd::ITwoPortDefinition* definition,
                                             const utils::Segment& span, Grid&& t, Grid&& r, Grid&& s)
{
    if (!definition || p == q || !isValidSpan(span) || !impedanceProvider_)
        return false;
    const int length = span.length();
    const auto isEmptyGrid = [](const Grid& grid) { return grid.rows() == 0 || grid.columns() == 0; };
    if (!passesGridCheck(s, length, true))
        return false;
    if ((!isEmptyGrid(t) && !passesGridCheck(t, length, true)) ||
        (!isEmptyGrid(r) && !passesGridCheck(r, length, true)))
        return false;
    // Receiver grids must describe the same directions as the ratio grid.
    if ((!isEmptyGrid(t) && t.columns() < s.columns()) || (!isEmptyGrid(r) && r.columns() < s.columns()))
        return false;

    // A pair holds either an unknown thru or defined ones. Both directions go, even if the new
    // grid has one column, since a leftover unknown reverse record would otherwise be paired with
    // the defined forward one.
    if (const auto pair = byPorts(p, q); pair && pair->isUnknownThru())
        clearThrusOnPorts(p, q);

    resolveOverlaps(twoPort_[{p, q}],
                    TwoPortStandardData(definition, column(t, 0, false), column(r, 0, false),
                                        column(s, 0, false), frequencies_.get(), span, p, q,
                                        impedanceProvider_.get()));
    if (s.columns() == 2) {
        resolveOverlaps(twoPort_[{q, p}],
                        TwoPortStandardData(definition, column(t, 1, true), column(r, 1, true),
                                            column(s, 1, true), frequencies_.get(), span, q, p,
                                            impedanceProvider_.get(), true));
    }
    return true;
}

bool CalibrationDataPool::setTwoPortStandard(int p, int q, const vna::cstd::ITwoPortDefinition* definition,
                                             const utils::Segment& span, Grid&& s)
{
    return setTwoPortStandard(p, q, definition, span, Grid{}, Grid{}, std::move(s));
}

// An unknown thru has no definition, hence the nullptr, and has to span the full sweep in both
// directions with all three grids present. Earlier thrus on the pair are removed first, so a
// single record per direction remains.
bool CalibrationDataPool::setUnknownThruStandard(int p, int q, Grid&& t, Grid&& r, Grid&& s,
                                                 ThruMedium medium)
{
    const int length = pointCount();
    if (p == q || length == 0 || !impedanceProvider_)
        return false;
    if (!passesGridCheck(t, length, false) || !passesGridCheck(r, length, false) ||
        !passesGridCheck(s, length, false))
        return false;
    const utils::Segment span(0, length);
    clearThrusOnPorts(p, q);
    twoPort_[{p, q}].emplace_back(nullptr, column(t, 0, false), column(r, 0, false), column(s, 0, false),
                                  frequencies_.get(), span, p, q, impedanceProvider_.get());
    twoPort_[{q, p}].emplace_back(nullptr, column(t, 1, true), column(r, 1, true), column(s, 1, true),
                                  frequencies_.get(), span, q, p, impedanceProvider_.get());
    // The medium belongs to the pair, not to a direction: minmax turns (3, 1) and (1, 3) into the
    // same key (1, 3).
    unknownThruMedia_[std::minmax(p, q)] = std::move(medium);
    return true;
}

ThruMedium CalibrationDataPool::unknownThruMedium(int p, int q) const
{
    const auto it = unknownThruMedia_.find(std::minmax(p, q));
    return it == unknownThruMedia_.end() ? ThruMedium{} : it->second;
}

// Lines are kept apart from thrus in lines_, so they neither trim nor replace thru records. Both
// directions and all three grids are required here.
bool CalibrationDataPool::setLineStandard(int p, int q, const vna::cstd::ITwoPortDefinition* definition,
                                          const utils::Segment& span, Grid&& t, Grid&& r, Grid&& s)
{
    if (!definition || p == q || !isValidSpan(span) || !impedanceProvider_)
        return false;
    const int length = span.length();
    if (!passesGridCheck(t, length, false) || !passesGridCheck(r, length, false) ||
        !passesGridCheck(s, length, false))
        return false;
    resolveOverlaps(lines_[{p, q}], TwoPortStandardData(definition, column(t, 0, false), column(r, 0, false),
                                                        column(s, 0, false), frequencies_.get(), span, p, q,
                                                        impedanceProvider_.get()));
    resolveOverlaps(lines_[{q, p}], TwoPortStandardData(definition, column(t, 1, true), column(r, 1, true),
                                                        column(s, 1, true), frequencies_.get(), span, q, p,
                                                        impedanceProvider_.get(), true));
    return true;
}

bool CalibrationDataPool::contains(int port, ClassType type,
                                   const vna::cstd::IOnePortDefinition* definition) const
{
    const auto portIt = onePort_.find(port);
    if (portIt == onePort_.end())
        return false;
    const auto classIt = portIt->second.find(type);
    if (classIt == portIt->second.end())
        return false;
    return std::any_of(classIt->second.begin(), classIt->second.end(),
                       [definition](const auto& record) { return record.standard() == definition; });
}

// The arguments come as (receiving, driven) while the key is {driven, receiving}. Both are plain
// ints, so a mix-up compiles and silently asks for the other direction.
bool CalibrationDataPool::contains(int receiving, int driven,
                                   const vna::cstd::ITwoPortDefinition* definition) const
{
    const auto it = twoPort_.find({driven, receiving});
    if (it == twoPort_.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [definition](const auto& record) { return record.standard() == definition; });
}

namespace {
// Several partial records may fill the sweep together: with 101 points, 0..49 and 50..100 are
// enough. Without points the answer is false, so a pool that has no grid does not pass as filled.
template <typename Records> bool coversAllPoints(const Records& records, int pointCount)
{
    if (pointCount <= 0)
        return false;
    std::vector<utils::Segment> spans;
    spans.reserve(records.size());
    for (const auto& record : records)
        spans.push_back(record.measuredSpan());
    return utils::Segment(0, pointCount).isFullyCoveredBy(spans);
}
} // namespace

bool CalibrationDataPool::filled(int port, ClassType type) const
{
    const auto portIt = onePort_.find(port);
    if (portIt == onePort_.end())
        return false;
    const auto classIt = portIt->second.find(type);
    return classIt != portIt->second.end() && coversAllPoints(classIt->second, pointCount());
}

bool CalibrationDataPool::filled(int receiving, int driven) const
{
    const auto it = twoPort_.find({driven, receiving});
    return it != twoPort_.end() && coversAllPoints(it->second, pointCount());
}

bool CalibrationDataPool::containsLine(int p, int q, const vna::cstd::ITwoPortDefinition* definition) const
{
    const auto it = lines_.find({p, q});
    return it != lines_.end() &&
           std::any_of(it->second.begin(), it->second.end(),
                       [definition](const auto& record) { return record.standard() == definition; });
}

// Unlike filled() for thrus, which looks at one direction, this needs full coverage both ways.
bool CalibrationDataPool::filledLine(int p, int q) const
{
    const auto forward = lines_.find({p, q});
    const auto reverse = lines_.find({q, p});
    return forward != lines_.end() && reverse != lines_.end() &&
           coversAllPoints(forward->second, pointCount()) && coversAllPoints(reverse->second, pointCount());
}

std::expected<PortData, CalibrationErrors> CalibrationDataPool::byPort(int port) const
{
    const auto it = onePort_.find(port);
    if (it == onePort_.end())
        return std::unexpected(OnePortNotMeasured);
    return PortData(it->second);
}

// One measured direction is enough for a result; the other is passed as nullptr. The result is
// built from pointers to the lists in the map, and setters and clear() change those lists, so
// fetch it anew after a change.
std::expected<TwoPortData, CalibrationErrors> CalibrationDataPool::pairData(const TwoPortMap& map, int p,
                                                                            int q)
{
    const auto forward = map.find({p, q});
    const auto reverse = map.find({q, p});
    if (forward == map.end() && reverse == map.end())
        return std::unexpected(ThruNotMeasured);
    return TwoPortData(forward == map.end() ? nullptr : &forward->second,
                       reverse == map.end() ? nullptr : &reverse->second);
}

std::expected<TwoPortData, CalibrationErrors> CalibrationDataPool::byPorts(int p, int q) const
{
    return pairData(twoPort_, p, q);
}

std::expected<TwoPortData, CalibrationErrors> CalibrationDataPool::linesByPorts(int p, int q) const
{
    // pairData() reports a missing pair as ThruNotMeasured, which has to be translated for lines.
    const auto lines = pairData(lines_, p, q);
    if (!lines)
        return std::unexpected(LineNotMeasured);
    return lines;
}

std::vector<int> CalibrationDataPool::onePortMeasures() const
{
    std::vector<int> ports;
    ports.reserve(onePort_.size());
    for (const auto& [port, classes] : onePort_)
        ports.push_back(port);
    return ports;
}

// Keys are flipped from {driven, receiving} to (receiving, driven), matching the argument order of
// contains() and filled(). A thru measured both ways is listed twice, once per direction.
std::vector<std::pair<int, int>> CalibrationDataPool::twoPortMeasures() const
{
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(twoPort_.size());
    for (const auto& [key, records] : twoPort_)
        pairs.emplace_back(key.second, key.first);
    return pairs;
}

// Drops the readings but keeps the frequency points, the provider and the advanced mode, so
// measuring can go on at once.
void CalibrationDataPool::clear()
{
    onePort_.clear();
    twoPort_.clear();
    lines_.clear();
    unknownThruMedia_.clear();
}

void CalibrationDataPool::clearThrusOnPorts(int p, int q)
{
    twoPort_.erase({p, q});
    twoPort_.erase({q, p});
    unknownThruMedia_.erase(std::minmax(p, q));
}

} // namespace dud::calibration
