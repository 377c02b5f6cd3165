// The measurement of one standard within a calibration step: which parameters it needs, the sweep
// through the calibration measurer, and the storage of the data in the data pool. Whether a
// standard is measured is always asked of the pool.
#pragma once

#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calibrationworkflow/simulatedstandards.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/not_null.h>
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/collections.h>
#include <dud/objkit/listmodelbase.h>
#include <dud/utils/range.h>
#include <dud/utils/segment.h>
#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/standards/slidingloadcalculator.h>

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace dud::core {

class CalibrationMeasurer;
class IOnePortStandard;
class ITwoPortStandard;

// The parameters of a full two-port standard: for the scattering, reference and test waves in
// that order, {port1, port1}, {port1, port2}, {port2, port1}, {port2, port2}.
std::vector<MeasureParameter> twoPortMeasureParameters(int port1, int port2);
// Whether the pool holds exactly these frequency points (none counts as zero points).
bool hasSamePoints(const calibration::CalibrationDataPool& pool, const vna::IFrequencyPoints* points);

class IStandardMeasureStep : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool measured READ isMeasured NOTIFY measuredChanged)
    Q_PROPERTY(bool inProgress READ inProgress NOTIFY inProgressChanged)

public:
    using QObject::QObject;

    virtual bool isMeasured() const = 0;
    virtual bool inProgress() const = 0;
    virtual void updateIsMeasuredStatus() = 0;
    virtual std::vector<MeasureParameter> paramsToMeasure() const = 0;
    virtual QFuture<void> measure(not_null<CalibrationMeasurer*> measurer) = 0;
    virtual void cancel() = 0;
    virtual void finalize() = 0;
    virtual utils::Range<double> measurementRange() const = 0;
    virtual const QString& name() const = 0;

signals:
    void measuredChanged();
    void inProgressChanged();
};

class StandardMeasureStepBase : public IStandardMeasureStep
{
    Q_OBJECT

public:
    StandardMeasureStepBase(calibration::ClassType classType, calibration::CalibrationDataPool* dataPool);

    bool inProgress() const override { return !m_measurement.isFinished(); }
    void updateIsMeasuredStatus() override { emit measuredChanged(); }
    QFuture<void> measure(not_null<CalibrationMeasurer*> measurer) override;
    void cancel() override;
    void finalize() override {}
    calibration::ClassType classType() const { return m_classType; }

    // The points of the pool inside [min, max]; invalid when none lie there.
    static utils::Segment measuredSegment(const vna::IFrequencyPoints& points,
                                          const utils::Range<double>& range);

protected:
    // Stores the run's data in the pool; false when data the pool takes did not arrive whole
    // (the run then fails instead of reporting a standard it did not store).
    virtual bool applyToDataPool(CalibrationMeasurer* measurer) = 0;
    // The kit's standard and its ports, which a simulated analyzer presents while it is measured.
    virtual std::optional<MeasuredStandard> measuredStandard() const { return std::nullopt; }
    utils::Segment measuredSegment() const;
    calibration::CalibrationDataPool* dataPool() const { return m_dataPool; }

private:
    calibration::ClassType m_classType;
    calibration::CalibrationDataPool* m_dataPool;
    QFuture<void> m_measurement;
};

class IStandardMeasureStrategy
{
public:
    virtual ~IStandardMeasureStrategy() = default;
    virtual std::vector<MeasureParameter> paramsToMeasure() const = 0;
    // False when the pool refused the data (points missing or of another count).
    virtual bool applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                                 calibration::CalibrationDataPool& pool) const = 0;
    virtual bool isMeasured(const calibration::CalibrationDataPool& pool) const = 0;
    virtual std::optional<MeasuredStandard> measuredStandard() const { return std::nullopt; }
};

class StandardMeasure : public StandardMeasureStepBase
{
    Q_OBJECT

public:
    // A simulated analyzer presents the standard at presentedImpedance (see benchImpedanceFor).
    StandardMeasure(calibration::ClassType classType, calibration::CalibrationDataPool* dataPool,
                    QString name, std::unique_ptr<IStandardMeasureStrategy> strategy,
                    utils::Range<double> range, double presentedImpedance = benchSystemImpedance);

    bool isMeasured() const override;
    std::vector<MeasureParameter> paramsToMeasure() const override { return m_strategy->paramsToMeasure(); }
    utils::Range<double> measurementRange() const override { return m_range; }
    const QString& name() const override { return m_name; }

private:
    bool applyToDataPool(CalibrationMeasurer* measurer) override;
    std::optional<MeasuredStandard> measuredStandard() const override;

    QString m_name;
    std::unique_ptr<IStandardMeasureStrategy> m_strategy;
    utils::Range<double> m_range;
    double m_presentedImpedance;
};

class ReflectionStandardMeasure : public IStandardMeasureStrategy
{
public:
    ReflectionStandardMeasure(int port, calibration::ClassType classType,
                              const vna::cstd::IOnePortDefinition* definition);
    std::vector<MeasureParameter> paramsToMeasure() const override;
    bool applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                         calibration::CalibrationDataPool& pool) const override;
    bool isMeasured(const calibration::CalibrationDataPool& pool) const override;
    std::optional<MeasuredStandard> measuredStandard() const override
    {
        return MeasuredStandard{m_classType, {m_port}, m_definition, nullptr};
    }

private:
    int m_port;
    calibration::ClassType m_classType;
    const vna::cstd::IOnePortDefinition* m_definition;
};

class FullTwoPortStandardMeasure : public IStandardMeasureStrategy
{
public:
    FullTwoPortStandardMeasure(int port1, int port2, const vna::cstd::ITwoPortDefinition* definition);
    std::vector<MeasureParameter> paramsToMeasure() const override;
    bool applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                         calibration::CalibrationDataPool& pool) const override;
    bool isMeasured(const calibration::CalibrationDataPool& pool) const override;
    std::optional<MeasuredStandard> measuredStandard() const override
    {
        return MeasuredStandard{calibration::ClassType::Thru, {m_port1, m_port2}, nullptr, m_definition};
    }

protected:
    // The test, reference and scattering readings of both directions.
    struct Readings
    {
        calibration::ReadingGrid test;
        calibration::ReadingGrid reference;
        calibration::ReadingGrid scattering;
    };
    Readings takeReadings(CalibrationMeasurer& measurer, const utils::Segment& segment) const;

    int m_port1;
    int m_port2;
    const vna::cstd::ITwoPortDefinition* m_definition;
};

class OnePathStandardMeasure : public IStandardMeasureStrategy
{
public:
    OnePathStandardMeasure(int receiverPort, int sourcePort, const vna::cstd::ITwoPortDefinition* definition);
    std::vector<MeasureParameter> paramsToMeasure() const override;
    bool applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                         calibration::CalibrationDataPool& pool) const override;
    bool isMeasured(const calibration::CalibrationDataPool& pool) const override;
    // The pool keeps the standard's port 1 at the driven port.
    std::optional<MeasuredStandard> measuredStandard() const override
    {
        return MeasuredStandard{calibration::ClassType::Thru, {m_sourcePort, m_receiverPort}, nullptr, m_definition};
    }

private:
    int m_receiverPort;
    int m_sourcePort;
    const vna::cstd::ITwoPortDefinition* m_definition;
};

// A line of a thru-reflect-line calibration, measured as a full two-port; kept apart from the
// thrus in the pool.
class LineStandardMeasure : public FullTwoPortStandardMeasure
{
public:
    using FullTwoPortStandardMeasure::FullTwoPortStandardMeasure;
    bool applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                         calibration::CalibrationDataPool& pool) const override;
    bool isMeasured(const calibration::CalibrationDataPool& pool) const override;
};

// A thru the calibration does not know: it solves for it. A simulated analyzer presents `presented`
// while it is measured (its port 1 at presentedPorts.first), as a user connects a thru between the
// ports.
class UnknownThruStandardMeasure : public IStandardMeasureStrategy
{
public:
    UnknownThruStandardMeasure(int port1, int port2, calibration::ThruMedium medium = {},
                               const vna::cstd::ITwoPortDefinition* presented = nullptr,
                               std::pair<int, int> presentedPorts = {-1, -1});
    std::vector<MeasureParameter> paramsToMeasure() const override;
    bool applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                         calibration::CalibrationDataPool& pool) const override;
    bool isMeasured(const calibration::CalibrationDataPool& pool) const override;
    std::optional<MeasuredStandard> measuredStandard() const override
    {
        if (!m_presented)
            return std::nullopt;
        return MeasuredStandard{calibration::ClassType::Thru,
                                {m_presentedPorts.first, m_presentedPorts.second},
                                nullptr,
                                m_presented};
    }

private:
    int m_port1;
    int m_port2;
    calibration::ThruMedium m_medium;
    const vna::cstd::ITwoPortDefinition* m_presented;
    std::pair<int, int> m_presentedPorts;
};

// A sliding load measured at several slide positions; from five distinct positions on, the load's
// reflection (the centre of the circle the positions describe) is stored as the port's Load.
class SlidingLoadStandardMeasure : public StandardMeasureStepBase
{
    Q_OBJECT
    Q_PROPERTY(
        int currentPosition READ currentPosition WRITE setCurrentPosition NOTIFY currentPositionChanged)
    Q_PROPERTY(int minRequiredMeasurements READ minRequiredMeasurements CONSTANT)
    Q_PROPERTY(int maxMeasurements READ maxMeasurements CONSTANT)
    Q_PROPERTY(QList<bool> positions READ positions NOTIFY positionsChanged)

public:
    static constexpr int positionCount = 10;

    SlidingLoadStandardMeasure(const IOnePortStandard& standard, QString name, const CalibrationPort& port,
                               not_null<calibration::CalibrationDataPool*> dataPool);

    bool isMeasured() const override;
    void updateIsMeasuredStatus() override;
    std::vector<MeasureParameter> paramsToMeasure() const override;
    void finalize() override { clearPositions(); }
    utils::Range<double> measurementRange() const override;
    const QString& name() const override { return m_name; }

    int currentPosition() const { return m_currentPosition; }
    void setCurrentPosition(int position);
    int minRequiredMeasurements() const { return vna::SlidingLoadCalculator::minRequiredPositions(); }
    int maxMeasurements() const { return m_calculator.positionCount(); }
    const QList<bool>& positions() const { return m_positions; }
    void setPositionMeasured(int index, bool measured);
    void clearPositions();

signals:
    void currentPositionChanged();
    void positionsChanged();

private:
    bool applyToDataPool(CalibrationMeasurer* measurer) override;

    QString m_name;
    const IOnePortStandard* m_standard;
    CalibrationPort m_port;
    vna::SlidingLoadCalculator m_calculator;
    int m_currentPosition = 0;
    QList<bool> m_positions;
};

std::unique_ptr<IStandardMeasureStep> makeSlidingLoadStandardMeasure(const IOnePortStandard& standard,
                                                                     const QString& name,
                                                                     const CalibrationPort& port,
                                                                     calibration::CalibrationDataPool* pool);

std::unique_ptr<IStandardMeasureStep> makeReflectionStandardMeasure(const IOnePortStandard& standard,
                                                                    const QString& name, int port,
                                                                    calibration::ClassType classType,
                                                                    calibration::CalibrationDataPool* pool);
std::unique_ptr<IStandardMeasureStep> makeOnePathStandardMeasure(const ITwoPortStandard& standard,
                                                                 const QString& name, int receiverPort,
                                                                 const CalibrationPort& source,
                                                                 calibration::ClassType classType,
                                                                 calibration::CalibrationDataPool* pool);
std::unique_ptr<IStandardMeasureStep>
makeFullTwoPortStandardMeasure(const ITwoPortStandard& standard, const QString& name, int port1, int port2,
                               calibration::ClassType classType, calibration::CalibrationDataPool* pool);
std::unique_ptr<IStandardMeasureStep> makeLineStandardMeasure(const ITwoPortStandard& standard,
                                                              const QString& name, int port1, int port2,
                                                              calibration::CalibrationDataPool* pool);
std::unique_ptr<IStandardMeasureStep> makeFlushThruStandardMeasure(int port1, int port2,
                                                                   calibration::CalibrationDataPool* pool);
std::unique_ptr<IStandardMeasureStep>
makeFlushThruOnePathStandardMeasure(int receiverPort, const CalibrationPort& source,
                                    calibration::CalibrationDataPool* pool);
// The medium tells the solve what the thru's lines are (from the ports' connectors). `presented`: the
// kit's thru that a simulated analyzer presents, its port 1 at presentedPorts.first; null: a flush thru
// from port1 to port2.
std::unique_ptr<IStandardMeasureStep>
makeUnknownThruStandardMeasure(int port1, int port2, calibration::CalibrationDataPool* pool,
                               calibration::ThruMedium medium = {}, const ITwoPortStandard* presented = nullptr,
                               std::pair<int, int> presentedPorts = {-1, -1});

// The standards a calibration step offers, with the current one; the step owns the standards.
class StandardMeasureStepModel : public objkit::ValueCollection<IStandardMeasureStep*>
{
    Q_OBJECT
    Q_PROPERTY(dud::core::IStandardMeasureStep* activeStep READ activeStep NOTIFY activeStandardChanged)

public:
    enum Role
    {
        ValueRole = 257,
        ActiveRole = 258
    };

    StandardMeasureStepModel();

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    IStandardMeasureStep* at(int row) const { return (*this)[row]; }
    Q_INVOKABLE void setActive(int index) { m_tracker.activateAt(index); }
    IStandardMeasureStep* activeStep() const;

signals:
    void activeStandardChanged();

private:
    bool set(int row, const QVariant& value, int role) override;

    objkit::ActiveRowTracker m_tracker;
};

} // namespace dud::core
