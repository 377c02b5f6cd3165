/*
 * Keeps the shown x and y ranges of a plot, the base ranges that a zoom returns to and the pixel
 * size, and converts between pixels and domain values. Outside zoom the handlers connected in the
 * constructor copy each shown range into its base range; during zoom they do nothing, so m_zoomed
 * has to be right before a range signal is emitted. Round formats refuse to zoom.
 */
#include <dud/charts/tracedomain.h>

#include <algorithm>
#include <cmath>

namespace Charts {

namespace {

bool relativeEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace

TraceDomain::TraceDomain(QObject* parent) : QObject(parent)
{
    // Outside zoom the base ranges follow every change of the shown ranges.
    connect(
        this, &TraceDomain::xRangeChanged, this,
        [this] {
            if (m_zoomed)
                return;
            m_baseXRange = m_xRange;
            emit baseXRangeChanged();
        },
        Qt::DirectConnection);
    connect(
        this, &TraceDomain::yRangeChanged, this,
        [this] {
            if (m_zoomed)
                return;
            m_baseYRange = m_yRange;
            emit baseYRangeChanged();
        },
        Qt::DirectConnection);
}

double TraceDomain::spanX() const
{
    // An inverted range counts as empty, so the span is never negative.
    return minX() > maxX() ? 0.0 : maxX() - minX();
}

double TraceDomain::spanY() const
{
    return minY() > maxY() ? 0.0 : maxY() - minY();
}

QRectF TraceDomain::geometry() const
{
    return QRectF(minX(), minY(), spanX(), spanY());
}

void TraceDomain::setRangeX(Span range)
{
    if (range == m_xRange)
        return;
    m_xRange = range;
    emit xRangeChanged();
}

void TraceDomain::setRangeY(Span range)
{
    if (range == m_yRange)
        return;
    m_yRange = range;
    emit yRangeChanged();
}

void TraceDomain::setRangeXY(double minX, double maxX, double minY, double maxY)
{
    setRangeXY(Span(minX, maxX), Span(minY, maxY));
}

void TraceDomain::setRangeXY(Span x, Span y)
{
    setRangeX(x);
    setRangeY(y);
}

void TraceDomain::setRangeArg(double first, double last)
{
    if (relativeEqual(m_argRange.min, first) && relativeEqual(m_argRange.max, last))
        return;
    m_argRange = Span(first, last);
    emit argRangeChanged();
}

void TraceDomain::setBaseRangeX(double min, double max)
{
    if (!m_zoomed) {
        setRangeX(min, max);
        return;
    }
    // The base is stored first because zoomReset restores from it. With 2 to 4 shown, a new base
    // of 3 to 10 cuts the view to 3 to 4, while 5 to 10 leaves no overlap and ends the zoom.
    m_baseXRange = Span(min, max);
    const double lo = std::max(min, minX());
    const double hi = std::min(max, maxX());
    if (lo < hi)
        setRangeX(lo, hi);
    else
        zoomReset();
    emit baseXRangeChanged();
}

void TraceDomain::setBaseRangeY(double min, double max)
{
    if (!m_zoomed) {
        setRangeY(min, max);
        return;
    }
    // During zoom the new base takes effect on screen at the next zoomReset.
    m_baseYRange = Span(min, max);
    emit baseYRangeChanged();
}

void TraceDomain::shiftYRange(double val)
{
    // Outside zoom the signal makes the base range move along.
    m_yRange.min += val;
    m_yRange.max += val;
    emit yRangeChanged();
}

void TraceDomain::setFormat(TraceFormat format)
{
    if (format == m_format)
        return;
    m_format = format;
    // The zoom ends before formatChanged goes out, so its listeners already see the restored
    // ranges.
    if (isRound() && m_zoomed)
        zoomReset();
    emit formatChanged(format);
}

void TraceDomain::setIsLogX(bool isLogX)
{
    if (isLogX == m_isLogX)
        return;
    m_isLogX = isLogX;
    emit isLogXChanged(isLogX);
}

void TraceDomain::setLeftSmith(bool isLeftSmith)
{
    if (isLeftSmith == m_isLeftSmith)
        return;
    m_isLeftSmith = isLeftSmith;
    emit leftSmithChanged(isLeftSmith);
}

void TraceDomain::setZoomed(bool zoomed)
{
    if (zoomed == m_zoomed)
        return;
    m_zoomed = zoomed;
    emit zoomedChanged(zoomed);
}

void TraceDomain::setSize(const QSizeF& size)
{
    if (qFuzzyCompare(size.width(), m_size.width()) && qFuzzyCompare(size.height(), m_size.height()))
        return;
    m_size = size;
    emit sizeChanged(size);
}

// Pixel y grows downwards, so the bottom edge gives the lower value. With y from 0 to 10 on a
// height of 100, top 20 and bottom 60 become the span 4 to 8.
std::pair<Span, Span> TraceDomain::transformGeometryToDomain(const QRectF& rect) const
{
    const double sx = spanX() / m_size.width();
    const double sy = spanY() / m_size.height();
    return {Span(minX() + sx * rect.left(), minX() + sx * rect.right()),
            Span(maxY() - sy * rect.bottom(), maxY() - sy * rect.top())};
}

void TraceDomain::zoomIn(const QRectF& rect)
{
    // Without a pixel size there is no mapping; zooming would store ranges that are not numbers.
    if (isRound() || m_size.isEmpty())
        return;
    const auto [x, y] = transformGeometryToDomain(rect);
    zoomIn(x, y);
}

void TraceDomain::zoomIn(Span x, Span y)
{
    if (isRound() || (x == m_xRange && y == m_yRange))
        return;
    // Both ranges and the flag are set before the signals; with the flag still down the
    // constructor's handlers would overwrite the base ranges with the zoomed ones.
    m_xRange = x;
    m_yRange = y;
    setZoomed(true);
    emit xRangeChanged();
    emit yRangeChanged();
}

void TraceDomain::zoomReset()
{
    if (!m_zoomed)
        return;
    // Range listeners already see the zoom as ended. The base ranges are passed by value, so the
    // handlers that rewrite them cannot disturb the restore.
    setZoomed(false);
    setRangeXY(m_baseXRange, m_baseYRange);
}

// Round formats draw in a centred square. On 300 by 200 pixels its side is 200 and the margin 50,
// so pixel 50 gives minX and pixel 250 gives maxX.
double TraceDomain::geometryToDomainX(double px) const
{
    const double w = m_size.width();
    if (!isRound())
        return px / (w / spanX()) + minX();
    const double s = std::min(w, m_size.height());
    return (px - (w - s) / 2) / (s / spanX()) + minX();
}

double TraceDomain::geometryToDomainY(double py) const
{
    const double h = m_size.height();
    if (!isRound())
        return maxY() - py / (h / spanY());
    const double s = std::min(m_size.width(), h);
    return (py - (h - s) / 2) / (s / spanY()) + minY();
}

QPointF TraceDomain::domainPoint(const QPointF& p) const
{
    // The centre becomes 0, 0 and half the shorter side becomes 1, whatever the ranges are: on 300
    // by 200 pixels the point 250, 100 gives 1, 0.
    if (isRound()) {
        const double w = m_size.width();
        const double h = m_size.height();
        const double r = std::min(w, h) / 2;
        return QPointF((p.x() - w / 2) / r, (p.y() - h / 2) / r);
    }
    return QPointF(geometryToDomainX(p.x()), geometryToDomainY(p.y()));
}

} // namespace Charts
