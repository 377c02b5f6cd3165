// The chart traces that draw a trace's output: the base that keeps the chart library's point
// buffer and domain in line with one output and a scale, and the chart trace of a trace view,
// which owns its scale.
#pragma once

#include <dud/charts/abstracttrace.h>
#include <dud/core/stimulus/undoable.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracescale.h>
#include <dud/not_null.h>
#include <dud/utils/segment.h>

#include <QPointer>

#include <limits>
#include <optional>

namespace dud::core {

class BaseChartTrace : public Charts::AbstractTrace, public Undoable
{
    Q_OBJECT
    // Whether all the points hold data: a measured trace not yet measured holds placeholders, of
    // which the chart draws none, whatever `visible` says (only those a first sweep has measured).
    Q_PROPERTY(bool dataShown READ dataShown NOTIFY dataShownChanged)

public:
    enum GridType
    {
        Cartesian = 0,
        Polar = 1,
        Smith = 2,
        LeftSmith = 3
    };

    BaseChartTrace(objkit::UndoManager* undoManager, QObject* parent);
    ~BaseChartTrace() override;

    void setInput(dud::not_null<IDataOutput*> output);
    IDataOutput* input() const { return m_input.data(); }
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }
    // How many leading points of the input hold data, all by default: the chart draws those only
    // (the points hold no more of them).
    static constexpr int allPoints = std::numeric_limits<int>::max();
    int shownPoints() const { return m_shownPoints; }
    void setShownPoints(int points);
    bool dataShown() const { return m_shownPoints == allPoints; }
    // Whether the chart draws the curve: visible and holding data.
    bool drawsCurve() const { return isVisible() && m_shownPoints > 0; }
    // Applied with the next write.
    void setGridType(GridType type);
    const std::vector<Charts::TracePoint>& tracePoints() const { return m_data.array(); }

    Charts::TraceData* data() override { return &m_data; }
    virtual TraceScale* scale() = 0;

signals:
    void scaleChanged();
    // [beginPosition, endPosition) were written.
    void pointsChanged(int beginPosition, int endPosition);
    void dataReceived(int beginPosition, int endPosition);
    void enabledChanged();
    void dataShownChanged();

protected:
    virtual Charts::TracePoint defaultPoint(const vna::IAbscissa* abscissa, int index) const;
    virtual void onDataReset() {}
    // The points of `segment` were added after the others (more of the input holds data).
    virtual void onPointsAdded(const utils::Segment& segment) { Q_UNUSED(segment); }
    vna::IAbscissa* abscissa() const;
    void markAbscissaDirty() { m_abscissaDirty = true; }
    void onInputDataChanged();
    void updateDomain(vna::IAbscissa* abscissa, const TraceScale* scale);
    void updateScale();

private:
    void syncData() override;
    // The points are written as the output's chunks arrive; the sync before a frame only copies
    // the drawing settings.
    bool syncWritesPoints() const override { return false; }
    virtual void setDataProperties() = 0;
    void resetData(vna::IAbscissa* abscissa);
    // Holds as many points as the input's leading points that hold data: drops those beyond, or
    // adds and writes those that have come.
    void resizeToShown();
    // Gives the points' memory back (a disabled trace's, whose abscissa changed).
    void releasePoints();
    void updateData(const utils::Segment& segment);
    // Writes the output's values of `segment` into the points, on the domain as it is.
    void writePoints(const utils::Segment& segment);
    void updateAll();
    // Places the first `count` points on the x axis: again unless the abscissa and the x range
    // are the ones they were placed for (then only those not yet placed); the x of a point depends
    // on nothing else.
    void placeAlongX(const vna::IAbscissa& abscissa, qsizetype count);

    // What the points' x positions were computed from.
    struct XPlacement
    {
        const vna::IAbscissa* abscissa = nullptr;
        int size = 0;
        double first = 0.0;
        double last = 0.0;
        double min = 0.0;
        double max = 0.0;
        bool logX = false;
        friend bool operator==(const XPlacement&, const XPlacement&) = default;
    };

    QPointer<IDataOutput> m_input;
    Charts::TraceData m_data;
    bool m_abscissaDirty = true;
    bool m_scaleDirty = false;
    // While a write rebuilds the domain, the ranges that move leave the points to that write.
    bool m_rebuildingDomain = false;
    bool m_rangesMoved = false;
    bool m_enabled = false;
    int m_shownPoints = allPoints;
    std::optional<XPlacement> m_xPlacement;
    // How many of the first points m_xPlacement placed.
    qsizetype m_xPlaced = 0;
};

class ChartTrace : public BaseChartTrace
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceScale* scale READ scale CONSTANT)

public:
    ChartTrace(objkit::UndoManager* undoManager, QObject* parent);

    TraceScale* scale() override { return &m_scale; }

private:
    void setDataProperties() override;

    TraceScale m_scale;
};

} // namespace dud::core
