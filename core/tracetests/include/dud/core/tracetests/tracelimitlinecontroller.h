// The limit test of a trace: its limit lines, the line selection that the table and the diagram
// share, and the judging of every point against the lines (a point fails when any line fails it).
#pragma once

#include <dud/core/tracetests/basetracetest.h>
#include <dud/core/tracetests/linefiles.h>
#include <dud/core/tracetests/tracelimitline.h>

#include <QItemSelectionModel>

#include <complex>
#include <memory>

namespace dud::core {

class TraceLimitLineController : public BaseTraceTest
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceLimitLineCollection* limitLineCollection READ limitLineCollection CONSTANT)
    Q_PROPERTY(QItemSelectionModel* limitSelection READ limitSelection CONSTANT)
    Q_PROPERTY(
        bool limitLinesShown READ limitLinesShown WRITE setLimitLinesShown NOTIFY limitLinesShownChanged)
    Q_PROPERTY(QString fileError READ fileError NOTIFY fileErrorChanged)

public:
    static constexpr int MaxLimitLines = 100;

    explicit TraceLimitLineController(dud::not_null<IDataOutput*> output);
    ~TraceLimitLineController() override;

    TraceLimitLineCollection* limitLineCollection() { return &m_lines; }
    const TraceLimitLineCollection* limitLineCollection() const { return &m_lines; }
    // The rows picked in the table of the lines, made when the table first asks (a trace whose
    // lines nobody edits keeps none).
    QItemSelectionModel* limitSelection();

    bool limitLinesShown() const { return m_limitLinesShown; }
    void setLimitLinesShown(bool shown);

    Q_INVOKABLE void addLimit();
    void addLimit(TraceLimitLine::Type type, utils::Range<double> stimulus, utils::Range<double> response);
    Q_INVOKABLE void removeLimit(int index);
    Q_INVOKABLE void removeLimit(const QList<int>& indexes);

    // False, with the reason in fileError, when nothing was written or read; a failed load leaves
    // the lines as they were.
    Q_INVOKABLE bool saveToFile(const QString& filePath);
    Q_INVOKABLE bool loadFromFile(const QString& filePath);
    QString fileError() const { return m_fileError; }

    void runTest(const utils::Segment& segment) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void limitLinesShownChanged();
    void fileErrorChanged();
    // A line the user added in the table or drew on the diagram, at its row. Lines a remote command, a
    // file or a recalled state puts in come without it.
    void limitAdded(int row);

protected:
    void connectDataOutput(IDataOutput* output) override;

private:
    static std::unique_ptr<TraceLimitLine> createLimitLine(TraceLimitLine::Type type,
                                                           const vna::IAbscissa& abscissa,
                                                           utils::Range<double> stimulus,
                                                           utils::Range<double> response);
    void addLimitImpl(std::unique_ptr<TraceLimitLine> line);
    void rebaseLines();
    void calculateLimitResult(TraceLimitLine::Type type, const TraceLimitLine& line,
                              const QList<std::complex<double>>& values, vna::IAbscissa& abscissa,
                              const utils::Segment& segment);
    void calculateMinMaxLimitResult(const TraceLimitLine& line, const QList<std::complex<double>>& values,
                                    vna::IAbscissa& abscissa, const utils::Segment& segment, bool upper);
    void calculateSingleLimitResult(const TraceLimitLine& line, const QList<std::complex<double>>& values,
                                    vna::IAbscissa& abscissa, const utils::Segment& segment);
    void setFileError(const QString& error);

    TraceLimitLineCollection m_lines;
    // Its child, and gone before the lines it picks among.
    std::unique_ptr<QItemSelectionModel> m_selection;
    bool m_limitLinesShown = false;
    QString m_fileError;
};

} // namespace dud::core
