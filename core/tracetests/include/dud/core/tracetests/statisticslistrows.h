// The rows of a trace's statistics list on the diagram: a label and a formatted value for each
// figure of the enabled marker math (statistics, band search, flatness, RF filter), in the list's
// order. The values are formatted here, once for all the figures a sweep changes: the figures
// change one after the other while the sweep's last data arrives, and the texts follow them
// together when the event loop next runs. Each list's labels and values also come joined, one
// line per row, so that a list shows as two texts.
#pragma once

#include <dud/core/tracetests/bandwidthsearchcontroller.h>
#include <dud/core/tracetests/filterstatistics.h>
#include <dud/core/tracetests/tracestatistics.h>
#include <dud/units/unittype.h>

#include <QObject>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

namespace dud::core {

class StatisticsListRows : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceStatistics* statistics READ statistics WRITE setStatistics NOTIFY sourcesChanged)
    Q_PROPERTY(dud::core::BandwidthSearchController* bandwidth READ bandwidth WRITE setBandwidth NOTIFY
                   sourcesChanged)
    Q_PROPERTY(dud::core::FlatnessEvaluationStatistics* flatness READ flatness WRITE setFlatness NOTIFY
                   sourcesChanged)
    Q_PROPERTY(dud::core::TraceRfStatistics* rf READ rf WRITE setRf NOTIFY sourcesChanged)
    // Unit types (dud::units::UnitType) and decimal places of stimulus and response rows.
    Q_PROPERTY(int stimulusUnit READ stimulusUnit WRITE setStimulusUnit NOTIFY formatChanged)
    Q_PROPERTY(int responseUnit READ responseUnit WRITE setResponseUnit NOTIFY formatChanged)
    Q_PROPERTY(int stimulusDecimals READ stimulusDecimals WRITE setStimulusDecimals NOTIFY formatChanged)
    Q_PROPERTY(int responseDecimals READ responseDecimals WRITE setResponseDecimals NOTIFY formatChanged)
    // Whether the trace shows data: without (not yet measured), the figures computed from its
    // values show as "-", the abscissa values of their ends as they are.
    Q_PROPERTY(bool showsData READ showsData WRITE setShowsData NOTIFY formatChanged)
    Q_PROPERTY(QStringList labels READ labels NOTIFY labelsChanged)
    // The first row of each list shown (statistics, band search, flatness, RF filter).
    Q_PROPERTY(QList<int> listStarts READ listStarts NOTIFY labelsChanged)
    Q_PROPERTY(QStringList values READ values NOTIFY valuesChanged)
    // One text per list shown: its rows' labels (or values), one line each.
    Q_PROPERTY(QStringList listLabels READ listLabels NOTIFY labelsChanged)
    Q_PROPERTY(QStringList listValues READ listValues NOTIFY valuesChanged)

public:
    explicit StatisticsListRows(QObject* parent = nullptr);
    ~StatisticsListRows() override;

    TraceStatistics* statistics() const { return m_statistics; }
    void setStatistics(TraceStatistics* statistics);
    BandwidthSearchController* bandwidth() const { return m_bandwidth; }
    void setBandwidth(BandwidthSearchController* bandwidth);
    FlatnessEvaluationStatistics* flatness() const { return m_flatness; }
    void setFlatness(FlatnessEvaluationStatistics* flatness);
    TraceRfStatistics* rf() const { return m_rf; }
    void setRf(TraceRfStatistics* rf);

    int stimulusUnit() const { return static_cast<int>(m_stimulusUnit); }
    void setStimulusUnit(int unit);
    int responseUnit() const { return static_cast<int>(m_responseUnit); }
    void setResponseUnit(int unit);
    int stimulusDecimals() const { return m_stimulusDecimals; }
    void setStimulusDecimals(int decimals);
    int responseDecimals() const { return m_responseDecimals; }
    void setResponseDecimals(int decimals);
    bool showsData() const { return m_showsData; }
    void setShowsData(bool shows);

    // "mean:", "BW:", …, one per row.
    QStringList labels() const { return m_labels; }
    QList<int> listStarts() const { return m_listStarts; }
    // The rows' values with their units, as many as labels.
    QStringList values() const { return m_values; }
    QStringList listLabels() const { return m_listLabels; }
    QStringList listValues() const { return m_listValues; }

signals:
    void sourcesChanged();
    void formatChanged();
    void labelsChanged();
    void valuesChanged();

private:
    struct Row
    {
        QString label;
        std::function<double()> value;
        bool stimulus = true;
        // A response row shown without the response unit (the band's quality).
        bool plain = false;
        // A figure of the trace's values, not the abscissa value of a range's end or span.
        bool ofData = true;
    };

    template <class Source> void setSource(QPointer<Source>& member, Source* source);
    void connectSources();
    void connectBoundary(StatisticsBoundary* boundary);
    void connectRange(StatisticsRange* range);
    // The row of a range's width, labelled by its ends ("Δ1-2", or "Δv1-v2" with the defaults given).
    static Row spanRow(StatisticsRange* range, const QString& first, const QString& second);
    void addStatisticsRows();
    void addBandwidthRows();
    void addFlatnessRows();
    void addRfRows();
    // Makes the rows anew and formats their values at once.
    void rebuild();
    // Formats the values when the event loop next runs (once for the figures of one sweep).
    void scheduleValues();
    void formatValues();
    QString formatted(const Row& row) const;
    // The rows' texts joined by list, one line per row.
    QStringList joinedByList(const QStringList& rowTexts) const;

    QPointer<TraceStatistics> m_statistics;
    QPointer<BandwidthSearchController> m_bandwidth;
    QPointer<FlatnessEvaluationStatistics> m_flatness;
    QPointer<TraceRfStatistics> m_rf;
    std::vector<QMetaObject::Connection> m_connections;
    units::UnitType m_stimulusUnit = units::UnitType::Plain;
    units::UnitType m_responseUnit = units::UnitType::Plain;
    int m_stimulusDecimals = 3;
    int m_responseDecimals = 3;
    bool m_showsData = true;
    std::vector<Row> m_rows;
    QStringList m_labels;
    QList<int> m_listStarts;
    QStringList m_values;
    QStringList m_listLabels;
    QStringList m_listValues;
    bool m_valuesScheduled = false;
};

} // namespace dud::core
