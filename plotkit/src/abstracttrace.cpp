#include <dud/charts/abstracttrace.h>

#include <algorithm>
#include <cmath>

namespace Charts {

AbstractTrace::AbstractTrace(QObject* parent) : QObject(parent), m_domain(new TraceDomain(this)) {}

AbstractTrace::~AbstractTrace() = default;

void AbstractTrace::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void AbstractTrace::setColor(const QColor& color)
{
    if (m_color == color)
        return;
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
    if (std::abs(m_lineWidth - lineWidth) * 1e12 <= std::min(std::abs(m_lineWidth), std::abs(lineWidth)))
        return;
    m_lineWidth = lineWidth;
    emit lineWidthChaned(lineWidth);
}

} // namespace Charts
