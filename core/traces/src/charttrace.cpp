#include <dud/core/traces/charttrace.h>

#include <netcalc/network/iabscissa.h>
#include <netcalc/network/vnaenums.h>

#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

struct GridFormat
{
    Charts::TraceDomain::TraceFormat format;
    bool leftSmith;
};

GridFormat gridFormat(BaseChartTrace::GridType type)
{
    switch (type) {
    case BaseChartTrace::Polar:
        return {Charts::TraceDomain::PolarFormat, false};
    case BaseChartTrace::Smith:
        return {Charts::TraceDomain::SmithFormat, false};
    case BaseChartTrace::LeftSmith:
        return {Charts::TraceDomain::SmithFormat, true};
    default:
        return {Charts::TraceDomain::XYFormat, false};
    }
}

// Width of a range; 0 when its minimum exceeds its maximum.
double widthOf(const Charts::Span& span)
{
    return span.min > span.max ? 0.0 : span.max - span.min;
}

} // namespace

BaseChartTrace::BaseChartTrace(objkit::UndoManager* undoManager, QObject* parent)
    : Charts::AbstractTrace(parent), Undoable(undoManager)
{
    Charts::TraceDomain* domain = this->domain();
    connect(domain, &Charts::TraceDomain::xRangeChanged, this, &BaseChartTrace::updateAll);
    connect(domain, &Charts::TraceDomain::yRangeChanged, this, &BaseChartTrace::updateAll);
    connect(domain, &Charts::TraceDomain::isLogXChanged, this, [this] {
        markAbscissaDirty();
        updateAll();
    });
    connect(this, &BaseChartTrace::enabledChanged, this, [this] {
        if (!m_enabled)
            return;
        markAbscissaDirty();
        resetData(abscissa());
        updateAll();
    });
}

BaseChartTrace::~BaseChartTrace() = default;

void BaseChartTrace::setInput(dud::not_null<IDataOutput*> output)
{
    if (output.get() == m_input.data())
        return;
    if (m_input)
        disconnect(m_input.data(), nullptr, this, nullptr);
    m_input = output.get();
    onInputDataChanged();
}

void BaseChartTrace::onInputDataChanged()
{
    IDataOutput* output = m_input.data();
    if (!output)
        return;
    // A disabled chart trace draws nothing: it keeps no points for the new abscissa until it is
    // enabled (which resets them).
    const auto reset = [this] {
        markAbscissaDirty();
        if (m_enabled)
            resetData(abscissa());
        else
            releasePoints();
    };
    connect(output, &IDataOutput::abscissaChanged, this, reset);
    // The first write resets the points for the new output's abscissa (marked new) once and writes
    // the output's values over all of them.
    markAbscissaDirty();
    if (m_enabled) {
        const vna::IAbscissa* points = abscissa();
        updateData(utils::Segment(0, points ? points->size() : 0));
    } else {
        releasePoints();
    }
    connect(output, &IDataOutput::dataReady, this, [this](int first, dud::view<std::complex<double>> values) {
        const utils::Segment segment(first, static_cast<int>(values.size()));
        updateData(segment);
        emit dataReceived(segment.begin(), segment.begin() + segment.length());
    });
}

void BaseChartTrace::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    requestRefresh(); // shown or hidden
}

void BaseChartTrace::setShownPoints(int points)
{
    points = std::max(points, 0);
    if (points == m_shownPoints)
        return;
    const bool wasShown = dataShown();
    m_shownPoints = points;
    // Points of another abscissa are reset for the new one first (which takes the count), and
    // written from the input's values.
    if (m_enabled && m_input && m_abscissaDirty) {
        const vna::IAbscissa* points = abscissa();
        updateData(utils::Segment(0, points ? points->size() : 0));
    } else if (m_enabled && m_input) {
        resizeToShown();
    }
    if (wasShown != dataShown())
        emit dataShownChanged();
    requestRefresh(); // drawn or left out
}

void BaseChartTrace::resizeToShown()
{
    vna::IAbscissa* abscissa = this->abscissa();
    if (!abscissa)
        return;
    auto& points = m_data.array();
    const int before = static_cast<int>(points.size());
    const int after = std::min(abscissa->size(), m_shownPoints);
    if (after == before)
        return;
    m_data.dirtyRange()->setSize(after);
    m_data.filledRange()->setSize(after);
    if (after < before) {
        points.resize(static_cast<std::size_t>(after));
        m_xPlaced = std::min<qsizetype>(m_xPlaced, after);
        // Drawn again from the points that stay.
        m_data.dirtyRange()->push(0, after);
        m_data.filledRange()->push(0, after);
        requestRefresh();
        return;
    }
    points.reserve(static_cast<std::size_t>(abscissa->size()));
    for (int i = before; i < after; ++i)
        points.push_back(defaultPoint(abscissa, i));
    // The points before keep what they were written; those that came are written from the input.
    m_data.filledRange()->push(0, before);
    const utils::Segment added(before, after - before);
    writePoints(added);
    onPointsAdded(added);
}

void BaseChartTrace::setGridType(GridType type)
{
    const GridFormat grid = gridFormat(type);
    domain()->setFormat(grid.format);
    domain()->setLeftSmith(grid.leftSmith);
    m_abscissaDirty = true;
    m_scaleDirty = true;
}

vna::IAbscissa* BaseChartTrace::abscissa() const
{
    return m_input ? m_input->abscissa().get() : nullptr;
}

Charts::TracePoint BaseChartTrace::defaultPoint(const vna::IAbscissa* abscissa, int index) const
{
    return {static_cast<float>(abscissa->at(index)), -300.f, 1.f};
}

void BaseChartTrace::resetData(vna::IAbscissa* abscissa)
{
    if (!abscissa)
        return;
    // Points only for the leading ones that hold data.
    const int n = std::min(abscissa->size(), m_shownPoints);
    auto& points = m_data.array();
    // Fewer than half the points it has room for: the room of the larger set-up goes with it.
    if (points.capacity() / 2 > static_cast<std::size_t>(abscissa->size()))
        std::vector<Charts::TracePoint>().swap(points);
    points.clear();
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points.push_back(defaultPoint(abscissa, i));
    m_xPlacement.reset();
    m_xPlaced = 0;
    m_data.dirtyRange()->setSize(n);
    m_data.filledRange()->setSize(n);
    domain()->setIsLogX(abscissa->distributionType() == vna::DistributionType::Logarithmic);
    onDataReset();
    requestRefresh();
}

void BaseChartTrace::releasePoints()
{
    if (m_data.array().empty())
        return;
    std::vector<Charts::TracePoint>().swap(m_data.array());
    m_xPlacement.reset();
    m_xPlaced = 0;
    m_data.dirtyRange()->setSize(0);
    m_data.filledRange()->setSize(0);
    requestRefresh();
}

void BaseChartTrace::updateDomain(vna::IAbscissa* abscissa, const TraceScale* scale)
{
    if (!abscissa || !scale || abscissa->size() == 0)
        return;
    Charts::TraceDomain* domain = this->domain();
    double first = abscissa->at(0);
    double last = abscissa->at(abscissa->size() - 1);
    if (domain->isLogX()) {
        if (first > 0)
            first = std::log10(first);
        if (last > 0)
            last = std::log10(last);
    }
    domain->setRangeArg(first, last);
    if (domain->isRound()) {
        const double r = std::max(0.001, scale->step());
        domain->setRangeXY(-r, r, -r, r);
        return;
    }
    domain->setBaseRangeX(first, last);
    const double bottom = scale->reference() - scale->position() * scale->step();
    domain->setBaseRangeY(bottom, bottom + scale->divisions() * scale->step());
}

void BaseChartTrace::updateScale()
{
    m_scaleDirty = true;
    updateAll();
}

void BaseChartTrace::updateAll()
{
    if (m_rebuildingDomain) {
        m_rangesMoved = true;
        return;
    }
    updateData(utils::Segment(0, static_cast<int>(m_data.array().size())));
}

void BaseChartTrace::updateData(const utils::Segment& segment)
{
    vna::IAbscissa* abscissa = this->abscissa();
    if (!m_enabled || !m_input || !abscissa)
        return;
    if (m_abscissaDirty || m_scaleDirty) {
        const bool abscissaDirty = m_abscissaDirty;
        m_abscissaDirty = false;
        m_scaleDirty = false;
        if (abscissaDirty)
            resetData(abscissa);
        // Rebuilding the domain may move the ranges (x and y, one after the other): every point is
        // then written once, after both moved, instead of once for each and again for the segment.
        m_rangesMoved = false;
        {
            const QScopedValueRollback rebuilding(m_rebuildingDomain, true);
            updateDomain(abscissa, scale());
        }
        if (m_rangesMoved) {
            m_rangesMoved = false;
            writePoints(utils::Segment(0, static_cast<int>(m_data.array().size())));
            return;
        }
    }
    writePoints(segment);
}

void BaseChartTrace::writePoints(const utils::Segment& segment)
{
    vna::IAbscissa* abscissa = this->abscissa();
    const QList<std::complex<double>>& values = m_input->data();
    auto& points = m_data.array();
    const qsizetype begin = segment.begin();
    if (begin < 0)
        return;
    const qsizetype available = std::max<qsizetype>(0, values.size() - begin);
    const qsizetype sourceCount =
        segment.isOpen() ? available : std::min<qsizetype>(segment.length(), available);
    const qsizetype targetCount = std::max<qsizetype>(0, qsizetype(points.size()) - begin);
    const qsizetype count = std::min({sourceCount, targetCount, qsizetype(abscissa->size()) - begin});

    Charts::TraceDomain* domain = this->domain();
    if (domain->isRound()) {
        m_xPlacement.reset();
        m_xPlaced = 0;
        for (qsizetype k = 0; k < count; ++k) {
            const std::complex<double> v = values[begin + k];
            auto& point = points[static_cast<std::size_t>(begin + k)];
            point.x = static_cast<float>(v.real());
            point.y = static_cast<float>(v.imag());
        }
    } else {
        // A sweep changes only the values: the x positions stay from the sweep before.
        placeAlongX(*abscissa, std::min<qsizetype>(qsizetype(points.size()), abscissa->size()));
        // Every point of every piece of a sweep passes here on the GUI thread: a product instead of a
        // quotient per point, over plain pointers.
        const Charts::Span yRange = domain->yRange();
        const double yMin = yRange.min;
        const double perYWidth = 1.0 / widthOf(yRange);
        const std::complex<double>* source = values.constData() + begin;
        Charts::TracePoint* target = points.data() + begin;
        for (qsizetype k = 0; k < count; ++k)
            target[k].y = static_cast<float>((source[k].real() - yMin) * perYWidth);
    }
    const int length = segment.isOpen() ? static_cast<int>(available) : segment.length();
    // Of a segment reaching beyond the points (past the leading ones that hold data), the part
    // within them changed.
    const int within = static_cast<int>(std::min<qsizetype>(length, targetCount));
    if (within <= 0) {
        if (!m_data.dirtyRange()->isEmpty())
            requestRefresh();
        return;
    }
    m_data.dirtyRange()->push(segment.begin(), within);
    m_data.filledRange()->push(segment.begin(), within);
    requestRefresh();
    emit pointsChanged(segment.begin(), segment.begin() + within);
}

void BaseChartTrace::placeAlongX(const vna::IAbscissa& abscissa, qsizetype count)
{
    const Charts::TraceDomain* domain = this->domain();
    const Charts::Span xRange = domain->xRange();
    const int size = abscissa.size();
    const XPlacement placement{&abscissa,
                               size,
                               size > 0 ? abscissa.at(0) : 0.0,
                               size > 0 ? abscissa.at(size - 1) : 0.0,
                               xRange.min,
                               xRange.max,
                               domain->isLogX()};
    // Placed the same way: only points added since (a first sweep reaching further) are not.
    const qsizetype from = m_xPlacement == placement ? std::min(m_xPlaced, count) : 0;
    if (from == count)
        return;
    // A product instead of a quotient per point, over a plain pointer, as for the values.
    const double perXWidth = 1.0 / widthOf(xRange);
    const double xMin = xRange.min;
    Charts::TracePoint* points = m_data.array().data();
    if (placement.logX) {
        for (int k = static_cast<int>(from); k < static_cast<int>(count); ++k)
            points[k].x = static_cast<float>((std::log10(abscissa.at(k)) - xMin) * perXWidth);
    } else {
        for (int k = static_cast<int>(from); k < static_cast<int>(count); ++k)
            points[k].x = static_cast<float>((abscissa.at(k) - xMin) * perXWidth);
    }
    m_xPlacement = placement;
    m_xPlaced = count;
    // Points outside the segment being written moved too.
    m_data.dirtyRange()->push(static_cast<int>(from), static_cast<int>(count - from));
}

void BaseChartTrace::syncData()
{
    if (!m_input)
        return;
    setDataProperties();
    // Placeholders are no curve: the chart leaves them out (and finds no trace under the pointer
    // there); the points hold only those that hold data.
    if (m_shownPoints <= 0)
        m_data.setVisible(false);
    Charts::TraceDomain* domain = this->domain();
    const bool round = domain->isRound();
    m_data.setSquaredViewPort(round);
    Charts::ViewPort viewPort{0.f, 0.f, 1.f, 1.f};
    if (round) {
        m_data.setBoundingX(Charts::BoundedRound);
        m_data.setBoundingY(Charts::BoundedRound);
        viewPort = {static_cast<float>(domain->minX()), static_cast<float>(domain->minY()),
                    static_cast<float>(domain->spanX()), static_cast<float>(domain->spanY())};
    } else {
        m_data.setBoundingX(Charts::Unbounded);
        m_data.setBoundingY(domain->isZoomed() ? Charts::Unbounded : Charts::Bounded);
    }
    m_data.setViewPort(viewPort);
}

ChartTrace::ChartTrace(objkit::UndoManager* undoManager, QObject* parent)
    : BaseChartTrace(undoManager, parent), m_scale(undoManager, this)
{
    connect(&m_scale, &TraceScale::limitsChanged, this, &ChartTrace::updateScale);
    connect(&m_scale, &TraceScale::stepChanged, this, &ChartTrace::updateScale);
    connect(&m_scale, &TraceScale::referenceChanged, this, &ChartTrace::updateScale);
    connect(&m_scale, &TraceScale::positionChanged, this, &ChartTrace::updateScale);
    connect(&m_scale, &TraceScale::divisionsChanged, this, &ChartTrace::updateScale);
    setEnabled(true);
}

void ChartTrace::setDataProperties()
{
    data()->setVisible(isVisible());
    data()->setWidth(static_cast<float>(lineWidth()));
    data()->setColor(color());
}

} // namespace dud::core

#include <dud/core/traces/moc_charttrace.cpp>
