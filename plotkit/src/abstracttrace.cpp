/*
 * Keeps a trace's display properties and its coordinate domain, and funnels their changes into one
 * refresh request. Setters return early on an unchanged value, otherwise store it and emit a
 * signal; the constructor's connections carry most of these signals, and those of the domain, to
 * requestRefresh().
 */
#include <dud/charts/abstracttrace.h>

#include <algorithm>
#include <cmath>

namespace Charts {

// The domain is created as a QObject child of the trace, so it is deleted with it and needs no
// delete in the destructor.
AbstractTrace::AbstractTrace(QObject* parent) : QObject(parent), m_domain(new TraceDomain(this))
{
    // What the chart draws from: the drawing properties and every range and form of the domain.
    connect(this, &AbstractTrace::visibleChanged, this, &AbstractTrace::requestRefresh);
    connect(this, &AbstractTrace::zChanged, this, &AbstractTrace::requestRefresh);
    connect(this, &AbstractTrace::colorChanged, this, &AbstractTrace::requestRefresh);
    connect(this, &AbstractTrace::lineWidthChaned, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::updated, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::xRangeChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::yRangeChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::argRangeChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::formatChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::sizeChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::leftSmithChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::zoomedChanged, this, &AbstractTrace::requestRefresh);
    connect(m_domain, &TraceDomain::isLogXChanged, this, &AbstractTrace::requestRefresh);
}

AbstractTrace::~AbstractTrace() = default;

void AbstractTrace::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    // Not connected to requestRefresh(), so renaming a trace asks for no redraw.
    emit nameChanged();
}

void AbstractTrace::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    // Stored before the signal, because directly connected slots run inside the emit and must read
    // the new colour.
    m_color = color;
    emit colorChanged(color);
}

void AbstractTrace::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void AbstractTrace::setZ(double z)
{
    if (m_z == z)
        return;
    m_z = z;
    emit zChanged(z);
}

void AbstractTrace::setLineWidth(double lineWidth)
{
    // Relative comparison: from 1.5, a step of 1e-13 scales to 0.1, below 1.5, and is ignored,
    // while a step to 1.6 scales to 1e11 and is stored. From 0, any nonzero width counts as a
    // change.
    if (std::abs(m_lineWidth - lineWidth) * 1e12 <= std::min(std::abs(m_lineWidth), std::abs(lineWidth)))
        return;
    m_lineWidth = lineWidth;
    emit lineWidthChaned(lineWidth);
}

} // namespace Charts
