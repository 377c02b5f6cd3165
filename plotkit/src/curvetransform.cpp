/*
 * Computes the points of a curve between two ends: the linear form returns just the ends, the
 * logarithmic one spaces points evenly in x and bends y by a power of ten.
 */
#include <dud/charts/curvetransform.h>

#include <algorithm>
#include <cmath>

namespace Charts {

AbstractCurveTransform::AbstractCurveTransform(QObject* parent) : QObject(parent) {}

LinearCurveTransform::LinearCurveTransform(QObject* parent) : AbstractCurveTransform(parent) {}

QList<QPointF> LinearCurveTransform::points(QPointF p1, QPointF p2) const
{
    return {p1, p2};
}

LogarithmicCurveTransform::LogarithmicCurveTransform(QObject* parent) : AbstractCurveTransform(parent) {}

QList<QPointF> LogarithmicCurveTransform::points(QPointF p1, QPointF p2) const
{
    const int n = m_pointCount;
    QList<QPointF> result;
    result.reserve(n);
    const double dx = (p2.x() - p1.x()) / (n - 1);
    if (dx != 0.0) {
        // Scales t to run from 0 to 1. From (0, 0) to (2, 99) with m_decibel 1 and 3 points, the
        // middle gets 9 / 99, so y is 9.
        const double denominator = std::pow(10.0, (p2.x() - p1.x()) * m_decibel) - 1.0;
        for (int i = 0; i < n; ++i) {
            const double t = (std::pow(10.0, i * dx * m_decibel) - 1.0) / denominator;
            result.append(QPointF(p1.x() + i * dx, std::lerp(p1.y(), p2.y(), t)));
        }
    } else {
        // With equal x the formula above would divide by zero, so y is spaced evenly.
        for (int i = 0; i < n; ++i)
            result.append(QPointF(p1.x(), p1.y() + (p2.y() - p1.y()) * i / (n - 1)));
    }
    return result;
}

void LogarithmicCurveTransform::setDecibel(double decibel)
{
    if (std::abs(m_decibel - decibel) * 1e12 <= std::min(std::abs(m_decibel), std::abs(decibel)))
        return;
    m_decibel = decibel;
    emit decibelChanged();
}

void LogarithmicCurveTransform::setPointCount(int pointCount)
{
    // Fewer than two points are refused, as points divides by the count minus one.
    if (pointCount == m_pointCount || pointCount <= 1)
        return;
    m_pointCount = pointCount;
    emit pointCountChanged();
}

} // namespace Charts
