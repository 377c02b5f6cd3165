// The ripple test of a trace: up to 12 bands, each measured for its peak-to-peak ripple and, when
// on, judged against its ripple limit around the band's centre.
#pragma once

#include <dud/core/tracetests/basetracetest.h>
#include <dud/core/tracetests/linefiles.h>
#include <dud/core/tracetests/tracerippleline.h>
#include <dud/objkit/activerowtracker.h>

#include <QItemSelectionModel>

#include <complex>
#include <memory>
#include <optional>

namespace dud::core {

class TraceRippleLineController : public BaseTraceTest
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceRippleLineCollection* rippleLineCollection READ rippleLineCollection CONSTANT)
    Q_PROPERTY(QItemSelectionModel* rippleSelection READ rippleSelection CONSTANT)
    Q_PROPERTY(dud::core::TraceLimitEnums::TraceRippleValueType rippleValueType READ rippleValueType WRITE
                   setRippleValueType NOTIFY rippleValueTypeChanged)
    Q_PROPERTY(
        int rippleValueBand READ rippleValueBand WRITE setRippleValueBand NOTIFY rippleValueBandChanged)
    Q_PROPERTY(dud::core::TraceRippleLine* activeRipple READ activeRipple NOTIFY activeRippleChanged)
    Q_PROPERTY(
        bool rippleLinesShown READ rippleLinesShown WRITE setRippleLinesShown NOTIFY rippleLinesShownChanged)
    Q_PROPERTY(QString fileError READ fileError NOTIFY fileErrorChanged)

public:
    using ValueType = TraceLimitEnums::TraceRippleValueType;
    static constexpr int MaxRippleLines = 12;

    explicit TraceRippleLineController(dud::not_null<IDataOutput*> output);
    ~TraceRippleLineController() override;

    TraceRippleLineCollection* rippleLineCollection() { return &m_lines; }
    const TraceRippleLineCollection* rippleLineCollection() const { return &m_lines; }
    // The rows picked in the table of the lines, made when the table first asks (a trace whose
    // lines nobody edits keeps none).
    QItemSelectionModel* rippleSelection();

    TraceRippleLine* activeRipple() const;
    int rippleValueBand() const;
    void setRippleValueBand(int row);
    ValueType rippleValueType() const { return m_valueType; }
    void setRippleValueType(ValueType type);
    bool rippleLinesShown() const { return m_rippleLinesShown; }
    void setRippleLinesShown(bool shown);

    Q_INVOKABLE void addRipple();
    void addRipple(TraceRippleLine::Type type, utils::Range<double> stimulus, double rippleLimit);
    Q_INVOKABLE void removeRipple(int index);
    Q_INVOKABLE void removeRipple(const QList<int>& indexes);

    // False, with the reason in fileError, when nothing was written or read; a failed load leaves
    // the bands as they were.
    Q_INVOKABLE bool saveToFile(const QString& filePath);
    Q_INVOKABLE bool loadFromFile(const QString& filePath);
    QString fileError() const { return m_fileError; }

    void runTest(const utils::Segment& segment) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void rippleValueTypeChanged();
    void rippleValueBandChanged();
    void activeRippleChanged();
    void rippleLinesShownChanged();
    void fileErrorChanged();

protected:
    void rerunTest() override;
    void connectDataOutput(IDataOutput* output) override;

private:
    static std::unique_ptr<TraceRippleLine> createRippleLine(TraceRippleLine::Type type,
                                                             const vna::IAbscissa& abscissa,
                                                             utils::Range<double> stimulus,
                                                             double rippleLimit);
    void addRippleImpl(std::unique_ptr<TraceRippleLine> line);
    void rebaseLines();
    static std::optional<utils::Segment> bandSegment(const TraceRippleLine& line, vna::IAbscissa& abscissa);
    static void calculateRippleValue(TraceRippleLine& line, const QList<std::complex<double>>& values,
                                     const utils::Segment& band);
    utils::Segment expandedToBands(utils::Segment segment, vna::IAbscissa& abscissa) const;
    void calculateRippleLimitResult(const TraceRippleLine& line, const QList<std::complex<double>>& values,
                                    vna::IAbscissa& abscissa, const utils::Segment& segment);
    void updateTestResult(const utils::Segment& segment);
    void setFileError(const QString& error);

    TraceRippleLineCollection m_lines;
    // Its child, and gone before the lines it picks among.
    std::unique_ptr<QItemSelectionModel> m_selection;
    objkit::ActiveItemTracker<TraceRippleLineCollection> m_tracker;
    ValueType m_valueType = ValueType::Off;
    bool m_rippleLinesShown = false;
    QString m_fileError;
};

} // namespace dud::core
