// One straight segment of a limit test: a stimulus interval on the trace's abscissa, the limit at
// its two ends, and how it judges points; and the table of a trace's lines as a list model.
#pragma once

#include <dud/core/tracetests/abscissaboundedrange.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <dud/objkit/collections.h>
#include <dud/utils/range.h>

#include <QObject>

#include <memory>

namespace dud::core {

// The stimulus ends live in an AbscissaBoundedRange, while the response ends are two plain numbers
// without bounds of their own. The class only holds the segment and gives the limit at a point;
// TraceLimitLineController goes through the points and judges them.
class TraceLimitLine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceLimitEnums::TraceLimitType type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(double stimulusStart READ stimulusStart WRITE setStimulusStart NOTIFY stimulusStartChanged)
    Q_PROPERTY(double stimulusStop READ stimulusStop WRITE setStimulusStop NOTIFY stimulusStopChanged)
    Q_PROPERTY(double responseStart READ responseStart WRITE setResponseStart NOTIFY responseStartChanged)
    Q_PROPERTY(double responseStop READ responseStop WRITE setResponseStop NOTIFY responseStopChanged)
    Q_PROPERTY(bool editMode READ editMode WRITE setEditMode NOTIFY editModeChanged)

public:
    using Type = TraceLimitEnums::TraceLimitType;

    // Edit mode is not an argument: a new line starts with it off.
    TraceLimitLine(Type type, const vna::IAbscissa& abscissa, utils::Range<double> stimulus,
                   utils::Range<double> response);

    Type type() const { return m_type; }
    void setType(Type type);

    double stimulusStart() const { return m_stimulus.min(); }
    double stimulusStop() const { return m_stimulus.max(); }
    // The stimulus setters hand the value to m_stimulus and emit nothing here. A line's stimulus
    // signals come from the interval's own min, max and range signals, connected by
    // linetables::relayStimulusSignals.
    void setStimulusStart(double value) { m_stimulus.setStart(value); }
    void setStimulusStop(double value) { m_stimulus.setStop(value); }
    // Gives both ends in one call, where two single setters would leave the interval with one new
    // and one old end in between.
    void setStimulusRange(utils::Range<double> range) { m_stimulus.setOrderedRange(range); }
    void setStimulusAbscissa(const vna::IAbscissa& abscissa) { m_stimulus.setAbscissa(abscissa); }
    units::UnitType stimulusUnitType() const { return m_stimulus.unitType(); }

    double responseStart() const { return m_responseStart; }
    double responseStop() const { return m_responseStop; }
    void setResponseStart(double value);
    void setResponseStop(double value);
    void setResponseRange(utils::Range<double> range);

    // The limit at x: linear between the ends, flat beyond them.
    double responseAt(double x) const;

    bool editMode() const { return m_editMode; }
    void setEditMode(bool editMode);

signals:
    void typeChanged();
    void stimulusStartChanged();
    void stimulusStopChanged();
    void responseStartChanged();
    void responseStopChanged();
    void editModeChanged();
    // No property names this signal or responseRangeChanged as its NOTIFY, so QML bindings don't
    // react to them; they serve listeners that connect to the range as a whole.
    void stimulusRangeChanged();
    void responseRangeChanged();

private:
    void applyResponseRange(utils::Range<double> range);

    Type m_type;
    AbscissaBoundedRange m_stimulus;
    // Paired with the stimulus ends by position, not by size, so a limit can fall: with stimulus 1
    // to 3 and response -10 to -20, responseAt(2) is -15 and responseAt(5) is -20.
    double m_responseStart = 0.0;
    double m_responseStop = 0.0;
    bool m_editMode = false;
};

// Owns its lines through unique_ptr and hands them out as raw pointers, so a pointer taken from a
// row must not be used after that line is removed.
class TraceLimitLineCollection : public objkit::ValueCollection<std::unique_ptr<TraceLimitLine>,
                                                                objkit::details::get_ptr<TraceLimitLine>>
{
    Q_OBJECT

public:
    enum Role
    {
        // 256 is Qt::UserRole, the first number Qt leaves to models; the roles after it count up
        // by one, to 261 for EditModeRole.
        TypeRole = 256,
        StimulusStartRole,
        StimulusStopRole,
        ResponseStartRole,
        ResponseStopRole,
        EditModeRole
    };

    TraceLimitLineCollection();
    explicit TraceLimitLineCollection(QObject* parent);

    QHash<int, QByteArray> roleNames() const override;
    QVariant get(int row, int role) const override;

private:
    bool set(int row, const QVariant& value, int role) override;
    void onItemAdded(int row, TraceLimitLine* line) override;
    // Takes the line and not its row, because a row number shifts when lines before it are
    // removed.
    void announce(const TraceLimitLine* line, const QList<int>& roles);
};

} // namespace dud::core
