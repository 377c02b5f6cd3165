// One band of a ripple test: a stimulus interval on the trace's abscissa with the largest allowed
// peak-to-peak ripple, and what the last measurement found there; and the table of bands.
#pragma once

#include <dud/core/tracetests/abscissaboundedrange.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <dud/objkit/collections.h>
#include <dud/utils/range.h>

#include <QObject>

#include <memory>

namespace dud::core {

// A band holds its settings (type, stimulus interval and limit) beside the results of the last
// measurement (response position and ripple value). The interval itself lives in an
// AbscissaBoundedRange, which does the clamping and ordering, so the stimulus setters here only
// pass values on.
class TraceRippleLine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceLimitEnums::TraceRippleType type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(double stimulusStart READ stimulusStart WRITE setStimulusStart NOTIFY stimulusStartChanged)
    Q_PROPERTY(double stimulusStop READ stimulusStop WRITE setStimulusStop NOTIFY stimulusStopChanged)
    Q_PROPERTY(double rippleLimit READ rippleLimit WRITE setRippleLimit NOTIFY rippleLimitChanged)
    Q_PROPERTY(double responsePosition READ responsePosition NOTIFY responsePositionChanged)
    Q_PROPERTY(double rippleValue READ rippleValue WRITE setRippleValue NOTIFY rippleValueChanged)

public:
    using Type = TraceLimitEnums::TraceRippleType;

    // A negative limit is taken as 0, as the setter does.
    TraceRippleLine(Type type, const vna::IAbscissa& abscissa, utils::Range<double> stimulus,
                    double rippleLimit);

    Type type() const { return m_type; }
    void setType(Type type);

    double stimulusStart() const { return m_stimulus.min(); }
    double stimulusStop() const { return m_stimulus.max(); }
    // The range clamps the value and drags the other end along when they would cross: with a band
    // from 2 to 4 on an axis reaching 10, a start of 5 gives 5 to 5. A value that is not finite is
    // dropped.
    void setStimulusStart(double value) { m_stimulus.setStart(value); }
    void setStimulusStop(double value) { m_stimulus.setStop(value); }
    // Ends given the wrong way round are swapped, so 5 to 2 becomes 2 to 5.
    void setStimulusRange(utils::Range<double> range) { m_stimulus.setOrderedRange(range); }
    void setStimulusAbscissa(const vna::IAbscissa& abscissa) { m_stimulus.setAbscissa(abscissa); }
    units::UnitType stimulusUnitType() const { return m_stimulus.unitType(); }

    double rippleLimit() const { return m_rippleLimit; }
    void setRippleLimit(double limit);
    double responsePosition() const { return m_responsePosition; }
    void setResponsePosition(double position);
    double rippleValue() const { return m_rippleValue; }
    void setRippleValue(double value);

signals:
    void typeChanged();
    void stimulusStartChanged();
    void stimulusStopChanged();
    void rippleLimitChanged();
    void responsePositionChanged();
    void rippleValueChanged();
    void stimulusRangeChanged();

private:
    Type m_type;
    AbscissaBoundedRange m_stimulus;
    double m_rippleLimit = 0.0;
    double m_responsePosition = 0.0;
    // Reads 0 before the first measurement too, so the value alone does not tell a flat band from
    // an unmeasured one.
    double m_rippleValue = 0.0;
};

// Each row is a unique_ptr, so the collection owns its lines and a raw pointer taken from it dies
// with the row; holders have to let go on rippleAboutToBeRemoved.
class TraceRippleLineCollection : public objkit::ValueCollection<std::unique_ptr<TraceRippleLine>,
                                                                 objkit::details::get_ptr<TraceRippleLine>>
{
    Q_OBJECT

public:
    enum Role
    {
        // Qt::UserRole is 256 and lower numbers belong to Qt itself; the roles after this one
        // count up to 261.
        TypeRole = 256,
        StimulusStartRole,
        StimulusStopRole,
        RippleLimitRole,
        ResponsePositionRole,
        RippleValueRole
    };

    TraceRippleLineCollection();
    explicit TraceRippleLineCollection(QObject* parent);

    QHash<int, QByteArray> roleNames() const override;
    QVariant get(int row, int role) const override;

signals:
    void rippleAdded(dud::core::TraceRippleLine* ripple);
    void rippleAboutToBeRemoved(dud::core::TraceRippleLine* ripple);

private:
    bool set(int row, const QVariant& value, int role) override;
    void onItemAdded(int row, TraceRippleLine* line) override;
    void onItemAboutToBeRemoved(int row, TraceRippleLine* line) override;
    void announce(const TraceRippleLine* line, const QList<int>& roles);
};

} // namespace dud::core
