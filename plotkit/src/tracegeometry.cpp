/*
 * Turns trace points in domain units into pixel geometry for an item: it drops points less than a
 * pixel from the last kept one, clips line strips to the view port, maps points to item positions
 * and measures distances to the resulting polyline. The usable check guards the functions that
 * take a range, which then yield an empty result for a bad one. updateDecimationForDirty repairs
 * an earlier decimation in place of a full run and repeats the walk of decimate, so the two must
 * keep the same rule for which points stay.
 */
#include <dud/charts/tracegeometry.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Charts {

namespace {

// Adding in 64 bits keeps a start and count near the int limit from overflowing. With a length of
// 10, start 8 and count 3 reach 11 and are refused. A range that passes holds at least one point.
bool usable(Range<int> range, std::size_t length)
{
    return range.count > 0 && range.start >= 0 &&
           std::int64_t(range.start) + range.count <= std::int64_t(length);
}

// Pixel distances for decimation: no offset, no flip.
struct DecimationScale
{
    double sx = 0.0;
    double sy = 0.0;
    double x0 = 0.0;
    double y0 = 0.0;
    bool valid = false;

    DecimationScale(const ViewPort& vp, bool squared, const QSizeF& size)
    {
        const double w = vp.width;
        const double h = vp.height;
        const double W = size.width();
        const double H = size.height();
        // A NaN fails these comparisons too, so the divisions below see positive sizes.
        valid = w > 0 && h > 0 && W > 0 && H > 0;
        if (!valid)
            return;
        if (squared) {
            const double s = std::min(W, H);
            sx = s / w;
            sy = s / h;
        } else {
            sx = W / w;
            sy = H / h;
        }
        x0 = vp.x;
        y0 = vp.y;
    }

    double px(const TracePoint& p) const { return (p.x - x0) * sx; }
    double py(const TracePoint& p) const { return (p.y - y0) * sy; }
};

// Where a trace point lands in the item.
struct ItemMapping
{
    double x0, y0, w, h, targetWidth, targetHeight, offsetX, offsetY;

    // The mapping divides by w and h without a check, so callers first test DecimationScale::valid
    // with the same arguments.
    ItemMapping(const ViewPort& vp, bool squared, const QSizeF& size)
        : x0(vp.x), y0(vp.y), w(vp.width), h(vp.height)
    {
        const double W = size.width();
        const double H = size.height();
        if (squared) {
            const double s = std::min(W, H);
            targetWidth = targetHeight = s;
            offsetX = (W - s) / 2;
            offsetY = (H - s) / 2;
        } else {
            targetWidth = W;
            targetHeight = H;
            offsetX = offsetY = 0.0;
        }
    }

    // The y axis is flipped because item pixels grow downwards. For a view port from 0 to 10 on
    // both axes and a squared item of 200 by 100, the side is 100 and offsetX is 50, so the point
    // 5, 10 lands on 100, 0.
    QPointF map(const TracePoint& p) const
    {
        return QPointF((p.x - x0) / w * targetWidth + offsetX,
                       (1.0 - (p.y - y0) / h) * targetHeight + offsetY);
    }
};

// Pixel position of the last kept point. Measuring from it, not from the previous point, lets many
// tiny steps add up until a point is kept.
struct Anchor
{
    double x = 0.0;
    double y = 0.0;

    bool farFrom(double px, double py) const { return std::abs(px - x) >= 1.0 || std::abs(py - y) >= 1.0; }
};

// Calls keep with rising indices: the first point, those a full pixel or more from the last kept
// one on either axis, and the last. On a flat line with pixel x of 0, 0.4, 0.9, 1.2 and 1.5 it
// keeps indices 0, 3 and 4, the last one despite its short distance. The range must have passed
// usable.
template <class Keep>
void decimate(const std::vector<TracePoint>& points, Range<int> range, const DecimationScale& scale,
              Keep keep)
{
    const int first = range.start;
    const int last = range.start + range.count - 1;
    // Without a valid scale there is no pixel distance to judge by, so the whole range is kept.
    if (!scale.valid) {
        for (int i = first; i <= last; ++i)
            keep(i);
        return;
    }
    keep(first);
    Anchor anchor{scale.px(points[first]), scale.py(points[first])};
    for (int i = first + 1; i < last; ++i) {
        const double px = scale.px(points[i]);
        const double py = scale.py(points[i]);
        if (anchor.farFrom(px, py)) {
            keep(i);
            anchor = {px, py};
        }
    }
    // A range of one point has already been kept as the first.
    if (range.count > 1)
        keep(last);
}

bool finite(const TracePoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

float& coordinate(TracePoint& p, bool onX)
{
    return onX ? p.x : p.y;
}

float coordinate(const TracePoint& p, bool onX)
{
    return onX ? p.x : p.y;
}

// Clips a strip against [lo, hi] on one axis; outside stretches run along the bound.
std::vector<TracePoint> clipAxis(const std::vector<TracePoint>& strip, bool onX, float lo, float hi)
{
    std::vector<TracePoint> out;
    if (strip.empty())
        return out;
    out.reserve(strip.size() + 8);
    // Skips a point at the same place as the previous one and shortens runs along a bound: when
    // the last two points and the new one share a bound, the new one replaces the last. This keeps
    // a long stretch outside the bounds from producing one point per sample.
    auto emitPoint = [&](const TracePoint& p) {
        if (!out.empty() && out.back().x == p.x && out.back().y == p.y)
            return;
        if (out.size() >= 2) {
            const float c = coordinate(out.back(), onX);
            if ((c == lo || c == hi) && coordinate(out[out.size() - 2], onX) == c &&
                coordinate(p, onX) == c) {
                out.back() = p;
                return;
            }
        }
        out.push_back(p);
    };
    auto clamped = [&](TracePoint p) {
        float& c = coordinate(p, onX);
        // std::clamp needs lo not to exceed hi, which callers have to ensure.
        c = std::clamp(c, lo, hi);
        return p;
    };
    emitPoint(clamped(strip.front()));
    for (std::size_t i = 1; i < strip.size(); ++i) {
        const TracePoint& a = strip[i - 1];
        const TracePoint& b = strip[i];
        const float ac = coordinate(a, onX);
        const float bc = coordinate(b, onX);
        float ts[2];
        float bounds[2];
        int crossings = 0;
        for (const float bound : {lo, hi}) {
            // The strict comparisons leave out an end that lies on the bound, since the clamped
            // end points already supply it, and they keep bc - ac from being 0.
            if ((ac < bound && bc > bound) || (ac > bound && bc < bound)) {
                ts[crossings] = (bound - ac) / (bc - ac);
                bounds[crossings] = bound;
                ++crossings;
            }
        }
        // The crossings must follow the direction of travel. From 15 down to -5 with bounds 0 and
        // 10, the loop finds 0 at 0.75 first and then 10 at 0.25, so they are swapped.
        if (crossings == 2 && ts[1] < ts[0]) {
            std::swap(ts[0], ts[1]);
            std::swap(bounds[0], bounds[1]);
        }
        for (int j = 0; j < crossings; ++j) {
            TracePoint p{std::lerp(a.x, b.x, ts[j]), std::lerp(a.y, b.y, ts[j]),
                         std::lerp(a.weight, b.weight, ts[j])};
            // Interpolation may round slightly off the bound; the exact value is needed because
            // emitPoint compares with ==.
            coordinate(p, onX) = bounds[j];
            emitPoint(p);
        }
        emitPoint(clamped(b));
    }
    return out;
}

} // namespace

void decimatePathByPixel(const std::vector<TracePoint>& points, Range<int> range, const ViewPort& viewPort,
                         bool squared, const QSizeF& size, std::vector<TracePoint>& out)
{
    out.clear();
    if (!usable(range, points.size()))
        return;
    decimate(points, range, DecimationScale(viewPort, squared, size),
             [&](int i) { out.push_back(points[i]); });
}

// Fills out and indices in step: indices[j] is the position in points of out[j].
// updateDecimationForDirty relies on this pairing and on the rising order.
void decimatePathByPixelInto(const std::vector<TracePoint>& points, Range<int> range,
                             const ViewPort& viewPort, bool squared, const QSizeF& size,
                             std::vector<TracePoint>& out, std::vector<int>& indices)
{
    out.clear();
    indices.clear();
    if (!usable(range, points.size()))
        return;
    decimate(points, range, DecimationScale(viewPort, squared, size), [&](int i) {
        out.push_back(points[i]);
        indices.push_back(i);
    });
}

// Returns the first changed slot of decimated and sets changedEnd to one past the last. Whether a
// point stays depends on earlier points alone, so slots before the first dirty index remain valid.
// The dirty ranges must cover the altered points, and view port, squared and size must match the
// previous run, because kept slots are not measured again. Example: with indices 0, 3, 6, 9 and
// point 3 dirty, if 3 and 6 are kept again, slot 1 is rewritten and the result is 1 with
// changedEnd 2.
int updateDecimationForDirty(const std::vector<TracePoint>& points, const std::vector<Range<int>>& dirty,
                             const ViewPort& viewPort, bool squared, const QSizeF& size,
                             std::vector<TracePoint>& decimated, std::vector<int>& indices, int& changedEnd)
{
    const int n = int(points.size());
    const DecimationScale scale(viewPort, squared, size);

    bool anyDirty = false;
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
    for (const Range<int>& r : dirty) {
        if (r.count <= 0)
            continue;
        anyDirty = true;
        lo = std::min(lo, r.start);
        // The end is computed in 64 bits and capped, so a huge count cannot wrap around.
        hi = int(std::min<std::int64_t>(std::max<std::int64_t>(hi, std::int64_t(r.start) + r.count - 1),
                                        std::numeric_limits<int>::max()));
    }

    // First slot whose source index is at or after the first dirty one; the slots before it are
    // reused. A dirty first point gives 0, which leaves no slot to resume from and forces a full
    // run.
    std::size_t k = 0;
    if (anyDirty && !indices.empty())
        k = std::size_t(std::lower_bound(indices.begin(), indices.end(), lo) - indices.begin());
    // The old decimation must describe a buffer of this length (its last kept point is the last
    // point); otherwise it belongs to another layout and cannot be patched.
    const bool incremental = anyDirty && scale.valid && !indices.empty() && n > 0 && k >= 1 &&
                             indices.back() == n - 1 && decimated.size() == indices.size();
    if (!incremental) {
        // The full run is also taken when nothing is dirty, and it reports the whole result as
        // changed. With no points it clears both vectors.
        decimatePathByPixelInto(points, {0, n}, viewPort, squared, size, decimated, indices);
        changedEnd = int(decimated.size());
        return 0;
    }

    const std::size_t old = indices.size();
    // Source index of the last kept point. The walk resumes from that point, which lies before the
    // dirty stretch and so still has its old position.
    int m = indices[k - 1];
    Anchor anchor{scale.px(decimated[k - 1]), scale.py(decimated[k - 1])};
    std::vector<TracePoint> newPoints;
    std::vector<int> newIndices;
    std::size_t tail = old;
    bool met = false;
    for (int i = std::max(lo, 0); i <= n - 2; ++i) {
        const double px = scale.px(points[i]);
        const double py = scale.py(points[i]);
        if (!anchor.farFrom(px, py))
            continue;
        // Past the dirty stretch the points are unaltered. Once the old path kept i as well, both
        // walks continue from the same anchor over the same points, so the old slots from p on can
        // stay.
        if (i > hi) {
            const std::size_t p =
                std::size_t(std::lower_bound(indices.begin(), indices.end(), i) - indices.begin());
            if (p < old && indices[p] == i && p > 0 && indices[p - 1] == m) {
                tail = p;
                met = true;
                break;
            }
        }
        newPoints.push_back(points[i]);
        newIndices.push_back(i);
        m = i;
        anchor = {px, py};
    }
    // The loop stops before the last point, so it is added here as decimate would do, unless the
    // reused slots already end with it.
    if (!met) {
        if (indices[k - 1] < n - 1 && (newIndices.empty() || newIndices.back() != n - 1)) {
            newPoints.push_back(points[n - 1]);
            newIndices.push_back(n - 1);
        }
        tail = old;
    }

    // Splice old[0, k) + new + old[tail, old); in place when the replaced stretch keeps its length.
    const std::size_t replaced = tail - k;
    const auto begin = std::ptrdiff_t(k);
    if (newPoints.size() == replaced) {
        std::copy(newPoints.begin(), newPoints.end(), decimated.begin() + begin);
        std::copy(newIndices.begin(), newIndices.end(), indices.begin() + begin);
    } else {
        decimated.erase(decimated.begin() + begin, decimated.begin() + std::ptrdiff_t(tail));
        decimated.insert(decimated.begin() + begin, newPoints.begin(), newPoints.end());
        indices.erase(indices.begin() + begin, indices.begin() + std::ptrdiff_t(tail));
        indices.insert(indices.begin() + begin, newIndices.begin(), newIndices.end());
    }
    // A different length shifts the slots behind the splice, so the change then reaches to the
    // end.
    changedEnd = decimated.size() == old ? int(k + newPoints.size()) : int(decimated.size());
    return int(k);
}

// The centred square agrees with the offsets in ItemMapping: a 300 by 200 rectangle at the origin
// gives x 50, y 0 and side 200.
QRectF traceClipRect(const QRectF& rect, bool squared)
{
    if (!squared)
        return rect;
    const double s = std::min(rect.width(), rect.height());
    return QRectF(rect.x() + (rect.width() - s) / 2, rect.y() + (rect.height() - s) / 2, s, s);
}

void traceItemPolyline(const std::vector<TracePoint>& points, Range<int> range, const ViewPort& viewPort,
                       bool squared, bool clipX, bool clipY, const QSizeF& size, QList<QPointF>& out)
{
    out.clear();
    if (!usable(range, points.size()) || !DecimationScale(viewPort, squared, size).valid)
        return;
    const ItemMapping mapping(viewPort, squared, size);
    if (clipX || clipY) {
        // An axis that is not clipped gets the widest float limits, which leave finite coordinates
        // untouched.
        const float xMin = clipX ? viewPort.x : -FLT_MAX;
        const float xMax = clipX ? viewPort.x + viewPort.width : FLT_MAX;
        const float yMin = clipY ? viewPort.y : -FLT_MAX;
        const float yMax = clipY ? viewPort.y + viewPort.height : FLT_MAX;
        const std::vector<TracePoint> strip = clipLineStripToBounds(points, range, xMin, xMax, yMin, yMax);
        out.reserve(qsizetype(strip.size()));
        for (const TracePoint& p : strip)
            out.append(mapping.map(p));
        return;
    }
    // This path maps the points as they are, whereas clipping drops those that are not finite.
    out.reserve(range.count);
    for (int i = range.start; i < range.start + range.count; ++i)
        out.append(mapping.map(points[i]));
}

QList<QPointF> traceItemPoints(const std::vector<TracePoint>& points, Range<int> range,
                               const ViewPort& viewPort, bool squared, const QSizeF& size, float threshold)
{
    QList<QPointF> out;
    if (!usable(range, points.size()) || !DecimationScale(viewPort, squared, size).valid)
        return out;
    const ItemMapping mapping(viewPort, squared, size);
    for (int i = range.start; i < range.start + range.count; ++i) {
        const TracePoint& p = points[i];
        // A NaN weight fails the comparison and drops the point. Points outside the view port are
        // still returned, at positions outside the target area.
        if (p.weight >= threshold && finite(p))
            out.append(mapping.map(p));
    }
    return out;
}

// Points that are not finite are removed first, so their neighbours become joined by a straight
// line. The bounds must be ordered, minimum before maximum.
std::vector<TracePoint> clipLineStripToBounds(const std::vector<TracePoint>& points, Range<int> range,
                                              float xMin, float xMax, float yMin, float yMax)
{
    if (!usable(range, points.size()))
        return {};
    std::vector<TracePoint> strip;
    strip.reserve(std::size_t(range.count));
    for (int i = range.start; i < range.start + range.count; ++i) {
        if (finite(points[i]))
            strip.push_back(points[i]);
    }
    // The second pass interpolates between points already inside the y bounds, so the result
    // respects both axes.
    return clipAxis(clipAxis(strip, false, yMin, yMax), true, xMin, xMax);
}

// Projects the point onto the line and limits the foot to the segment; length holds the squared
// length. For the point 3, 4 and a segment from 0, 0 to 2, 0, t is 6 / 4, limited to 1, so the
// distance is measured to 2, 0. A segment without length measures to its start.
double distancePointToSegment(const QPointF& point, const QPointF& start, const QPointF& end)
{
    const QPointF d = end - start;
    const double length = QPointF::dotProduct(d, d);
    double t = 0.0;
    if (length > 0)
        t = std::clamp(QPointF::dotProduct(point - start, d) / length, 0.0, 1.0);
    const QPointF foot = start + t * d;
    return std::hypot(point.x() - foot.x(), point.y() - foot.y());
}

double distancePointToPolyline(const QPointF& point, const QList<QPointF>& polyline)
{
    // The largest double stands for no line at all, so an empty polyline never wins a search for
    // the nearest.
    if (polyline.isEmpty())
        return std::numeric_limits<double>::max();
    if (polyline.size() == 1)
        return std::hypot(point.x() - polyline[0].x(), point.y() - polyline[0].y());
    double best = std::numeric_limits<double>::max();
    for (qsizetype i = 1; i < polyline.size(); ++i)
        best = std::min(best, distancePointToSegment(point, polyline[i - 1], polyline[i]));
    return best;
}

} // namespace Charts
