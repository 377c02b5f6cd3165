/*
 * Computes where a marker is drawn, in pixels, from its abscissa, its value and the ranges of the
 * diagram's domain, and converts a pixel back to an abscissa. Input setters and range changes of
 * the domain all lead to update(), which derives every output afresh. Signals are emitted only for
 * real changes. NaN stands for a missing value throughout.
 */
#include <dud/core/markers/markerpositioncalculator.h>

#include <dud/charts/tracedomain.h>
#include <dud/objkit/complex.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace dud::core {

namespace {

// The arithmetic of the diagram's mapping scripts, NaN and infinities included: a NaN bound or
// value gives NaN, as in the scripts, where std::clamp would hide it.
double map(double value, double fromMin, double fromMax, double toMin, double toMax)
{
    // An empty source range would divide by zero, so its values all land on the lower target end.
    // Otherwise 5 in 0..10 mapped to 0..200 gives 100.
    if (fromMax == fromMin)
        return toMin;
    return toMin + (value - fromMin) * (toMax - toMin) / (fromMax - fromMin);
}

double bound(double value, double min, double max)
{
    if (std::isnan(value) || std::isnan(min) || std::isnan(max))
        return MarkerPositionCalculator::none;
    // The lower limit is applied last and wins if the limits are reversed, a case in which
    // std::clamp is undefined.
    return std::max(min, std::min(max, value));
}

// The domain's ranges, or the unit ranges without a domain.
struct Ranges
{
    Charts::Span x{0, 1};
    Charts::Span y{0, 1};
    Charts::Span arg{0, 1};
    bool isLogX = false;

    // Copies the ranges once, so an instance is a snapshot and is created anew for each
    // calculation.
    explicit Ranges(const Charts::TraceDomain* domain)
    {
        if (!domain)
            return;
        x = domain->xRange();
        y = domain->yRange();
        arg = domain->argRange();
        isLogX = domain->isLogX();
    }

    double toX(double value, double offset, double width) const
    {
        // With a logarithmic axis the range is held as exponents of ten, so a value of 1000 is
        // mapped as 3. The offset is left free at both ends.
        return map(isLogX ? std::log10(value) : value, x.min, x.max, offset, width - offset);
    }
    // Values grow upwards.
    double toY(double value, double offset, double height) const
    {
        // Pixel rows grow downwards, so the value is mirrored within its range first: in -10..10,
        // the value 10 becomes -10 and lands at the top.
        return map(y.min + y.max - value, y.min, y.max, offset, height - offset);
    }
};

// NaN is unequal to itself, so a plain comparison would report a missing value as changed on every
// update.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

template <class T, class Signal>
void assign(MarkerPositionCalculator* self, T& member, T value, Signal changed)
{
    if constexpr (std::is_same_v<T, double>) {
        if (same(member, value))
            return;
    } else if (member == value) {
        return;
    }
    // Stored before the signal, so that handlers read the new value.
    member = value;
    emit(self->*changed)();
}

} // namespace

MarkerPositionCalculator::MarkerPositionCalculator(QObject* parent) : QObject(parent)
{
    update();
}

void MarkerPositionCalculator::setDomain(Charts::TraceDomain* domain)
{
    if (m_domain == domain)
        return;
    // Otherwise the former domain would go on triggering updates of this marker.
    for (auto& connection : m_domainConnections)
        disconnect(connection);
    m_domain = domain;
    if (domain) {
        using Charts::TraceDomain;
        m_domainConnections[0] = connect(domain, &TraceDomain::xRangeChanged, this, &MarkerPositionCalculator::update);
        m_domainConnections[1] = connect(domain, &TraceDomain::yRangeChanged, this, &MarkerPositionCalculator::update);
        m_domainConnections[2] =
            connect(domain, &TraceDomain::argRangeChanged, this, &MarkerPositionCalculator::update);
        m_domainConnections[3] = connect(domain, &TraceDomain::isLogXChanged, this, &MarkerPositionCalculator::update);
    }
    emit domainChanged();
    update();
}

void MarkerPositionCalculator::setWidth(double width)
{
    if (setInput(m_width, width, &MarkerPositionCalculator::widthChanged))
        update();
}

void MarkerPositionCalculator::setHeight(double height)
{
    if (setInput(m_height, height, &MarkerPositionCalculator::heightChanged))
        update();
}

void MarkerPositionCalculator::setIsRound(bool isRound)
{
    if (m_isRound == isRound)
        return;
    m_isRound = isRound;
    emit isRoundChanged();
    update();
}

void MarkerPositionCalculator::setAbscissa(double abscissa)
{
    if (setInput(m_abscissa, abscissa, &MarkerPositionCalculator::abscissaChanged))
        update();
}

void MarkerPositionCalculator::setRe(double re)
{
    if (setInput(m_re, re, &MarkerPositionCalculator::reChanged))
        update();
}

void MarkerPositionCalculator::setIm(double im)
{
    if (setInput(m_im, im, &MarkerPositionCalculator::imChanged))
        update();
}

void MarkerPositionCalculator::setValue(const QVariant& value)
{
    // QVariant can find values of different types equal, such as an integer and a double, so the
    // type is compared as well.
    if (m_value == value && m_value.metaType() == value.metaType())
        return;
    m_value = value;
    // A plain number sets only the real part. An invalid, null or non-numeric value leaves both
    // parts at none, which also clears what an earlier value had set.
    double re = none;
    double im = none;
    if (value.metaType() == QMetaType::fromType<objkit::complex>()) {
        const auto complex = value.value<objkit::complex>();
        re = complex.real();
        im = complex.imag();
    } else if (value.isValid() && !value.isNull()) {
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        if (isNumber)
            re = number;
    }
    emit valueChanged();
    // Both parts first, then one update: the glyph moves once.
    const bool reMoved = setInput(m_re, re, &MarkerPositionCalculator::reChanged);
    const bool imMoved = setInput(m_im, im, &MarkerPositionCalculator::imChanged);
    if (reMoved || imMoved)
        update();
}

// Reverse of the abscissa mapping in update(). The pixel is limited to the width first, so a
// position beyond an edge gives the end of the range. On a logarithmic axis with range 3..6 and
// width 300, pixel 100 maps to 4 and returns 10000.
double MarkerPositionCalculator::toAbscissa(double pixel) const
{
    const double x = bound(pixel, 0, m_width);
    const Ranges ranges(m_domain);
    if (m_isRound)
        return map(x, 0, m_width, ranges.arg.min, ranges.arg.max);
    const double value = map(x, 0, m_width, ranges.x.min, ranges.x.max);
    return ranges.isLogX ? std::pow(10.0, value) : value;
}

// Returns whether the input changed. It does not call update() itself, so that setValue can change
// two inputs and update once.
bool MarkerPositionCalculator::setInput(double& member, double value, void (MarkerPositionCalculator::*changed)())
{
    if (same(member, value))
        return false;
    member = value;
    emit(this->*changed)();
    return true;
}

void MarkerPositionCalculator::update()
{
    const Ranges ranges(m_domain);
    // Round diagrams draw in the centred square.
    const double side = std::min(m_width, m_height);
    // With width 300 and height 200 the square is 200 wide, so offsetX is 50, offsetY is 0 and the
    // drawing spans x from 50 to 250.
    const double offsetX = m_isRound ? (m_width - side) / 2 : 0;
    const double offsetY = m_isRound ? (m_height - side) / 2 : 0;
    // Not limited to the diagram: an abscissa outside the range gives a coordinate outside the
    // width. Only the point below is bounded.
    const double abscissaX =
        m_isRound ? map(m_abscissa, ranges.arg.min, ranges.arg.max, 0, m_width) : ranges.toX(m_abscissa, 0, m_width);
    const double pointX = bound(m_isRound ? ranges.toX(m_re, offsetX, m_width) : abscissaX, offsetX, m_width - offsetX);
    // Round diagrams plot the real part across and the imaginary part upwards; the others plot the
    // real part over the abscissa.
    const double y = m_isRound ? ranges.toY(m_im, offsetY, m_height) : ranges.toY(m_re, 0, m_height);
    const double bottom = m_height - offsetY;
    // A marker without a value rests on the bottom edge, so isOnBottomEdge is true for it just as
    // for values at or below the range.
    const double pointY = std::isnan(y) ? bottom : bound(y, offsetY, bottom);

    // Assigned one after another, so a handler of an earlier signal still sees the old values of
    // the later outputs.
    assign(this, m_offsetX, offsetX, &MarkerPositionCalculator::offsetXChanged);
    assign(this, m_offsetY, offsetY, &MarkerPositionCalculator::offsetYChanged);
    assign(this, m_abscissaX, abscissaX, &MarkerPositionCalculator::abscissaXChanged);
    assign(this, m_pointX, pointX, &MarkerPositionCalculator::pointXChanged);
    assign(this, m_pointY, pointY, &MarkerPositionCalculator::pointYChanged);
    assign(this, m_isOnBottomEdge, pointY >= bottom, &MarkerPositionCalculator::isOnBottomEdgeChanged);
}

} // namespace dud::core

#include <dud/core/markers/moc_markerpositioncalculator.cpp>
