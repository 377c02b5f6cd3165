/*
 * Measurement steps sweep one calibration standard each and store the readings in the calibration
 * data pool. The base class runs the sweep, puts the standard on a simulated analyzer meanwhile,
 * and reports the outcome through a future that finishes only after the data has been stored.
 * StandardMeasure delegates what to measure and how to store it to a strategy, while the sliding
 * load gathers several positions before it stores a result. Factory functions pair strategies with
 * frequency ranges and impedances, and a list model holds the steps and tracks the active one.
 */
#include <dud/core/calibrationworkflow/standardmeasure.h>

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calkits/standards.h>
#include <dud/utils/futures.h>
#include <netcalc/standards/thrumodels.h>

#include <QLoggingCategory>
#include <QPromise>

#include <algorithm>
#include <stdexcept>

namespace dud::core {

using calibration::CalibrationDataPool;
using calibration::ClassType;
using calibration::ReadingGrid;

namespace {

// Reads one kind of parameter for both ports into a 2x2 grid, with the receiving port as row and
// the driven port as column. For ports 2 and 5, grid(0, 1) holds the parameter {2, 5}. The
// parameters must have been part of the sweep, which twoPortMeasureParameters ensures.
ReadingGrid takeGrid(CalibrationMeasurer& measurer, const dud::id& type, int port1, int port2,
                     const utils::Segment& segment)
{
    const int ports[2] = {port1, port2};
    ReadingGrid grid(2, 2);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j)
            grid(i, j) = measurer.takeData(MeasureParameter(type, {ports[i], ports[j]}), segment);
    }
    return grid;
}

const vna::cstd::ITwoPortDefinition* flushThruDefinition()
{
    // One static instance serves all flush thrus, so the pointer that steps hold stays valid and
    // is the same for each of them.
    static const vna::cstd::FlushThruDefinition definition;
    return &definition;
}

double presentedImpedanceOf(const GenderedSpecBasedConnector* connector)
{
    return benchImpedanceFor(connector ? connector->specification() : nullptr);
}

// Spans from the first to the last pool point, which assumes ascending frequencies. Without
// frequencies the range collapses to 0..0.
utils::Range<double> poolRange(const CalibrationDataPool* pool)
{
    if (!pool || !pool->hasFrequencies())
        return {0.0, 0.0};
    const auto& points = pool->frequencies();
    return {points.at(0), points.at(points.size() - 1)};
}

} // namespace

std::vector<MeasureParameter> twoPortMeasureParameters(int port1, int port2)
{
    // Yields twelve parameters, three kinds for each of the four port pairs. This has to cover
    // everything takeGrid reads afterwards.
    std::vector<MeasureParameter> parameters;
    for (const dud::id& type :
         {constants::scattering(), constants::referenceRawType(), constants::testRawType()}) {
        parameters.emplace_back(type, vna::ScanPorts{port1, port1});
        parameters.emplace_back(type, vna::ScanPorts{port1, port2});
        parameters.emplace_back(type, vna::ScanPorts{port2, port1});
        parameters.emplace_back(type, vna::ScanPorts{port2, port2});
    }
    return parameters;
}

bool hasSamePoints(const CalibrationDataPool& pool, const vna::IFrequencyPoints* points)
{
    const int count = points ? points->size() : 0;
    // Comparing the counts first keeps the loop inside both lists. A null list counts as empty and
    // so matches a pool without points.
    if (pool.pointCount() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        // Exact comparison on purpose of identity: even a tiny difference in frequency makes the
        // grids count as different.
        if (pool.frequencies().at(i) != points->at(i))
            return false;
    }
    return true;
}

StandardMeasureStepBase::StandardMeasureStepBase(ClassType classType, CalibrationDataPool* dataPool)
    : m_classType(classType), m_dataPool(dataPool), m_measurement(utils::canceledFuture())
{}

// Starts a sweep and returns a future for the whole step, storing included. If the measurer or
// this step is busy, nothing starts and the future from this step's last run comes back, so a
// caller cannot take the return value as proof of a new run.
QFuture<void> StandardMeasureStepBase::measure(not_null<CalibrationMeasurer*> measurer)
{
    if (measurer->inProgress() || inProgress())
        return m_measurement;
    // The measurer may be deleted while the sweep runs, so the completion handler holds it weakly.
    QPointer<CalibrationMeasurer> guarded(measurer.get());
    const std::vector<MeasureParameter> parameters = paramsToMeasure();
    std::shared_ptr<StandardPresentation> presentation;
    if (const std::optional<MeasuredStandard> standard = measuredStandard()) {
        const auto frequencies = measurer->frequencies();
        // The standard must be on the bench before the sweep is requested, or the sweep would read
        // the ports without it. On a real analyzer this is null.
        presentation = presentOnSimulatedAnalyzer(measurer->vna(), *standard, frequencies.get());
    }
    const QFuture<void> run = measurer->requestMeasure(parameters);

    // The sweep's own future ends before the readings are stored. This separate promise ends
    // afterwards, so whoever waits on it finds the pool already updated or gets the error. It is
    // shared because QPromise can be moved but not copied.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_measurement = promise->future();
    utils::onFinished(run, this, [this, guarded, promise, presentation](QFuture<void> finished) {
        // Taken off before anything else, so a step started in reaction to this one does not find
        // the old standard still on the bench.
        if (presentation)
            presentation->withdraw();
        if (finished.isCanceled()) {
            promise->future().cancel();
        } else {
            try {
                // The sweep has already finished; this call is here because it rethrows an
                // exception stored in the future, which then passes on to the step's own promise.
                finished.waitForFinished();
                if (guarded && !applyToDataPool(guarded.data()))
                    throw std::runtime_error("The standard's measured data did not reach the calibration");
            } catch (...) {
                promise->setException(std::current_exception());
            }
        }
        // Finishing comes before the signals, so slots that look at the future see the run as
        // over.
        promise->finish();
        emit measuredChanged();
        emit inProgressChanged();
    });
    emit inProgressChanged();
    return m_measurement;
}

void StandardMeasureStepBase::cancel()
{
    if (inProgress())
        m_measurement.cancel();
}

// Finds the points inside the range with two binary searches, so the points must ascend. For
// points 1, 2, 3, 4, 5 GHz and a range of 2.5 to 4 GHz, the first search stops at index 2 and the
// second at 4, giving indices 2 to 3. Both range ends are inclusive.
utils::Segment StandardMeasureStepBase::measuredSegment(const vna::IFrequencyPoints& points,
                                                        const utils::Range<double>& range)
{
    const int count = points.size();
    if (count == 0 || range.min > points.at(count - 1) || points.at(0) > range.max)
        return {};
    int low = 0;
    int high = count;
    while (low < high) { // first point not below min
        const int middle = low + (high - low) / 2;
        if (points.at(middle) < range.min)
            low = middle + 1;
        else
            high = middle;
    }
    const int first = low;
    low = 0;
    high = count;
    while (low < high) { // first point above max
        const int middle = low + (high - low) / 2;
        if (points.at(middle) <= range.max)
            low = middle + 1;
        else
            high = middle;
    }
    // A range that falls between two points makes the bounds cross: 2.2 to 2.8 GHz on the points
    // 1, 2, 3 GHz gives first 2 and last 1. Callers therefore check isValid before using the
    // segment.
    return utils::Segment::fromFirstLast(first, low - 1);
}

utils::Segment StandardMeasureStepBase::measuredSegment() const
{
    if (!m_dataPool || !m_dataPool->hasFrequencies())
        return {};
    return measuredSegment(m_dataPool->frequencies(), measurementRange());
}

StandardMeasure::StandardMeasure(ClassType classType, CalibrationDataPool* dataPool, QString name,
                                 std::unique_ptr<IStandardMeasureStrategy> strategy,
                                 utils::Range<double> range, double presentedImpedance)
    : StandardMeasureStepBase(classType, dataPool), m_name(std::move(name)), m_strategy(std::move(strategy)),
      m_range(range), m_presentedImpedance(presentedImpedance)
{}

std::optional<MeasuredStandard> StandardMeasure::measuredStandard() const
{
    std::optional<MeasuredStandard> standard = m_strategy->measuredStandard();
    // The strategy knows the standard but not its connector, so the step fills in the impedance
    // the standard is presented with.
    if (standard)
        standard->impedance = m_presentedImpedance;
    return standard;
}

bool StandardMeasure::isMeasured() const
{
    return dataPool() && m_strategy->isMeasured(*dataPool());
}

bool StandardMeasure::applyToDataPool(CalibrationMeasurer* measurer)
{
    // A standard whose range holds none of the points has nothing to store.
    const utils::Segment segment = measuredSegment();
    // Success is reported here because false would make measure fail the whole step with an
    // exception.
    if (!segment.isValid() || !dataPool())
        return true;
    return m_strategy->applyToDataPool(*measurer, segment, *dataPool());
}

ReflectionStandardMeasure::ReflectionStandardMeasure(int port, ClassType classType,
                                                     const vna::cstd::IOnePortDefinition* definition)
    : m_port(port), m_classType(classType), m_definition(definition)
{}

std::vector<MeasureParameter> ReflectionStandardMeasure::paramsToMeasure() const
{
    return {MeasureParameter(constants::scattering(), {m_port, m_port})};
}

bool ReflectionStandardMeasure::applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                                                CalibrationDataPool& pool) const
{
    // Takes exactly the parameter that was swept; port, class and definition together are what
    // isMeasured later asks for.
    return pool.setOnePortStandard(m_port, m_classType, m_definition, segment,
                                   measurer.takeData(paramsToMeasure().front(), segment));
}

bool ReflectionStandardMeasure::isMeasured(const CalibrationDataPool& pool) const
{
    return pool.contains(m_port, m_classType, m_definition);
}

FullTwoPortStandardMeasure::FullTwoPortStandardMeasure(int port1, int port2,
                                                       const vna::cstd::ITwoPortDefinition* definition)
    : m_port1(port1), m_port2(port2), m_definition(definition)
{}

std::vector<MeasureParameter> FullTwoPortStandardMeasure::paramsToMeasure() const
{
    return twoPortMeasureParameters(m_port1, m_port2);
}

FullTwoPortStandardMeasure::Readings
FullTwoPortStandardMeasure::takeReadings(CalibrationMeasurer& measurer, const utils::Segment& segment) const
{
    // The order is fixed by the fields of Readings: test, reference, scattering. Each grid relies
    // on parameters requested by paramsToMeasure.
    return {takeGrid(measurer, constants::testRawType(), m_port1, m_port2, segment),
            takeGrid(measurer, constants::referenceRawType(), m_port1, m_port2, segment),
            takeGrid(measurer, constants::scattering(), m_port1, m_port2, segment)};
}

bool FullTwoPortStandardMeasure::applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                                                 CalibrationDataPool& pool) const
{
    Readings readings = takeReadings(measurer, segment);
    return pool.setTwoPortStandard(m_port1, m_port2, m_definition, segment, std::move(readings.test),
                                   std::move(readings.reference), std::move(readings.scattering));
}

bool FullTwoPortStandardMeasure::isMeasured(const CalibrationDataPool& pool) const
{
    return pool.contains(m_port1, m_port2, m_definition);
}

OnePathStandardMeasure::OnePathStandardMeasure(int receiverPort, int sourcePort,
                                               const vna::cstd::ITwoPortDefinition* definition)
    : m_receiverPort(receiverPort), m_sourcePort(sourcePort), m_definition(definition)
{}

std::vector<MeasureParameter> OnePathStandardMeasure::paramsToMeasure() const
{
    // The order matters: applyToDataPool takes the reflection at the driven port from position 0
    // and the transmission to the receiver from position 1.
    return {MeasureParameter(constants::scattering(), {m_sourcePort, m_sourcePort}),
            MeasureParameter(constants::scattering(), {m_receiverPort, m_sourcePort})};
}

bool OnePathStandardMeasure::applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                                             CalibrationDataPool& pool) const
{
    const std::vector<MeasureParameter> parameters = paramsToMeasure();
    // Only the source port is driven, so the grid has a single column: row 0 is the source port,
    // row 1 the receiver. The ports are passed to the pool in the same order.
    ReadingGrid grid(2, 1);
    grid(0, 0) = measurer.takeData(parameters[0], segment);
    grid(1, 0) = measurer.takeData(parameters[1], segment);
    return pool.setTwoPortStandard(m_sourcePort, m_receiverPort, m_definition, segment, std::move(grid));
}

bool OnePathStandardMeasure::isMeasured(const CalibrationDataPool& pool) const
{
    // The pool keeps a one-path thru under its driven port: asked as (receiving, driven).
    return pool.contains(m_receiverPort, m_sourcePort, m_definition);
}

bool LineStandardMeasure::applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                                          CalibrationDataPool& pool) const
{
    // Reads the same twelve parameters as a full two-port standard, but stores them as a line,
    // which the pool is asked about through containsLine.
    Readings readings = takeReadings(measurer, segment);
    return pool.setLineStandard(m_port1, m_port2, m_definition, segment, std::move(readings.test),
                                std::move(readings.reference), std::move(readings.scattering));
}

bool LineStandardMeasure::isMeasured(const CalibrationDataPool& pool) const
{
    return pool.containsLine(m_port1, m_port2, m_definition);
}

// The medium is what goes into the pool with the readings. The presented definition and its ports
// are kept apart from the measured ones and never reach the pool.
UnknownThruStandardMeasure::UnknownThruStandardMeasure(int port1, int port2, calibration::ThruMedium medium,
                                                       const vna::cstd::ITwoPortDefinition* presented,
                                                       std::pair<int, int> presentedPorts)
    : m_port1(port1), m_port2(port2), m_medium(std::move(medium)), m_presented(presented),
      m_presentedPorts(presentedPorts)
{}

std::vector<MeasureParameter> UnknownThruStandardMeasure::paramsToMeasure() const
{
    return twoPortMeasureParameters(m_port1, m_port2);
}

bool UnknownThruStandardMeasure::applyToDataPool(CalibrationMeasurer& measurer, const utils::Segment& segment,
                                                 CalibrationDataPool& pool) const
{
    ReadingGrid s = takeGrid(measurer, constants::scattering(), m_port1, m_port2, segment);
    ReadingGrid t = takeGrid(measurer, constants::testRawType(), m_port1, m_port2, segment);
    ReadingGrid r = takeGrid(measurer, constants::referenceRawType(), m_port1, m_port2, segment);
    // The segment limits the readings but is not handed on. The factory gives this step the pool's
    // full range, so the readings cover all points the pool had at that time.
    return pool.setUnknownThruStandard(m_port1, m_port2, std::move(t), std::move(r), std::move(s), m_medium);
}

bool UnknownThruStandardMeasure::isMeasured(const CalibrationDataPool& pool) const
{
    // The thru is unknown and was stored without a definition, so the query passes null in its
    // place.
    return pool.contains(m_port1, m_port2, nullptr);
}

// Builds a step limited to the frequencies the standard is specified for. The strategy keeps a
// plain pointer to the definition, so the standard has to outlive the step; the same goes for the
// other factories that take one.
std::unique_ptr<IStandardMeasureStep> makeReflectionStandardMeasure(const IOnePortStandard& standard,
                                                                    const QString& name, int port,
                                                                    ClassType classType,
                                                                    CalibrationDataPool* pool)
{
    return std::make_unique<StandardMeasure>(
        classType, pool, name,
        std::make_unique<ReflectionStandardMeasure>(port, classType, standard.definition()),
        utils::Range<double>{standard.minimumFrequency(), standard.maximumFrequency()},
        presentedImpedanceOf(standard.connector()));
}

std::unique_ptr<IStandardMeasureStep>
makeOnePathStandardMeasure(const ITwoPortStandard& standard, const QString& name, int receiverPort,
                           const CalibrationPort& source, ClassType classType, CalibrationDataPool* pool)
{
    return std::make_unique<StandardMeasure>(
        classType, pool, name,
        std::make_unique<OnePathStandardMeasure>(receiverPort, source.index, standard.definition()),
        utils::Range<double>{standard.minimumFrequency(), standard.maximumFrequency()},
        presentedImpedanceOf(standard.connector1()));
}

std::unique_ptr<IStandardMeasureStep> makeFullTwoPortStandardMeasure(const ITwoPortStandard& standard,
                                                                     const QString& name, int port1,
                                                                     int port2, ClassType classType,
                                                                     CalibrationDataPool* pool)
{
    return std::make_unique<StandardMeasure>(
        classType, pool, name,
        std::make_unique<FullTwoPortStandardMeasure>(port1, port2, standard.definition()),
        utils::Range<double>{standard.minimumFrequency(), standard.maximumFrequency()},
        presentedImpedanceOf(standard.connector1()));
}

std::unique_ptr<IStandardMeasureStep> makeLineStandardMeasure(const ITwoPortStandard& standard,
                                                              const QString& name, int port1, int port2,
                                                              CalibrationDataPool* pool)
{
    return std::make_unique<StandardMeasure>(
        ClassType::Line, pool, name,
        std::make_unique<LineStandardMeasure>(port1, port2, standard.definition()),
        utils::Range<double>{standard.minimumFrequency(), standard.maximumFrequency()},
        presentedImpedanceOf(standard.connector1()));
}

std::unique_ptr<IStandardMeasureStep> makeFlushThruStandardMeasure(int port1, int port2,
                                                                   CalibrationDataPool* pool)
{
    return std::make_unique<StandardMeasure>(
        ClassType::Thru, pool, QStringLiteral("Flush-Thru"),
        std::make_unique<FullTwoPortStandardMeasure>(port1, port2, flushThruDefinition()), poolRange(pool));
}

std::unique_ptr<IStandardMeasureStep> makeFlushThruOnePathStandardMeasure(int receiverPort,
                                                                          const CalibrationPort& source,
                                                                          CalibrationDataPool* pool)
{
    return std::make_unique<StandardMeasure>(
        ClassType::Thru, pool, QStringLiteral("Flush-Thru"),
        std::make_unique<OnePathStandardMeasure>(receiverPort, source.index, flushThruDefinition()),
        poolRange(pool));
}

// The medium describes the thru for the calibration, while presented only decides what a simulated
// analyzer shows. Without it, a flush thru between the two measured ports is shown; with it, the
// given thru appears at presentedPorts with its first connector's impedance.
std::unique_ptr<IStandardMeasureStep> makeUnknownThruStandardMeasure(int port1, int port2,
                                                                     CalibrationDataPool* pool,
                                                                     calibration::ThruMedium medium,
                                                                     const ITwoPortStandard* presented,
                                                                     std::pair<int, int> presentedPorts)
{
    if (!presented)
        return std::make_unique<StandardMeasure>(
            ClassType::Thru, pool, QStringLiteral("Unknown-Thru"),
            std::make_unique<UnknownThruStandardMeasure>(port1, port2, std::move(medium), flushThruDefinition(),
                                                         std::pair{port1, port2}),
            poolRange(pool));
    return std::make_unique<StandardMeasure>(
        ClassType::Thru, pool, QStringLiteral("Unknown-Thru"),
        std::make_unique<UnknownThruStandardMeasure>(port1, port2, std::move(medium), presented->definition(),
                                                     presentedPorts),
        poolRange(pool), presentedImpedanceOf(presented->connector1()));
}

SlidingLoadStandardMeasure::SlidingLoadStandardMeasure(const IOnePortStandard& standard, QString name,
                                                       const CalibrationPort& port,
                                                       not_null<CalibrationDataPool*> dataPool)
    : StandardMeasureStepBase(ClassType::Load, dataPool.get()), m_name(std::move(name)),
      m_standard(&standard), m_port(port), m_calculator(0), m_positions(positionCount, false)
{
    // Done in the body because measuredSegment calls measurementRange, which reads m_standard and
    // needs this class's override to be in place. The calculator is sized to the pool points
    // within the standard's range at this moment.
    const utils::Segment segment = measuredSegment();
    m_calculator = vna::SlidingLoadCalculator(segment.isValid() ? segment.length() : 0);
    // Has to follow the assignment, which replaces the whole calculator and any count set before.
    m_calculator.setPositionCount(positionCount);
}

bool SlidingLoadStandardMeasure::isMeasured() const
{
    return dataPool() && dataPool()->contains(m_port.index, ClassType::Load, m_standard->definition());
}

void SlidingLoadStandardMeasure::updateIsMeasuredStatus()
{
    // When the pool no longer holds this load, for instance after its data was dropped, the
    // collected positions are discarded too and the load starts afresh.
    if (!isMeasured())
        clearPositions();
    emit measuredChanged();
}

std::vector<MeasureParameter> SlidingLoadStandardMeasure::paramsToMeasure() const
{
    return {MeasureParameter(constants::scattering(), {m_port.index, m_port.index})};
}

utils::Range<double> SlidingLoadStandardMeasure::measurementRange() const
{
    return {m_standard->minimumFrequency(), m_standard->maximumFrequency()};
}

void SlidingLoadStandardMeasure::setCurrentPosition(int position)
{
    // No change while a sweep runs, since its readings are filed under m_currentPosition when it
    // ends.
    if (position < 0 || position >= m_positions.size() || position == m_currentPosition || inProgress())
        return;
    m_currentPosition = position;
    emit currentPositionChanged();
}

void SlidingLoadStandardMeasure::setPositionMeasured(int index, bool measured)
{
    if (index < 0 || index >= m_positions.size() || m_positions[index] == measured)
        return;
    m_positions[index] = measured;
    emit positionsChanged();
}

void SlidingLoadStandardMeasure::clearPositions()
{
    // Readings and flags are cleared together, so no position is shown as measured without data
    // behind it.
    m_calculator.clearData();
    m_positions.fill(false);
    emit positionsChanged();
}

// Files the sweep under the current position and computes the load once enough positions exist. If
// the minimum were 5, the first four positions would only be marked and leave the pool unchanged;
// the fifth would store a result, and each later one would recompute and store it again. Until
// then isMeasured depends on what the pool already holds.
bool SlidingLoadStandardMeasure::applyToDataPool(CalibrationMeasurer* measurer)
{
    const utils::Segment segment = measuredSegment();
    if (!segment.isValid() || !dataPool())
        return true;
    QList<std::complex<double>> values = measurer->takeData(paramsToMeasure().front(), segment);
    // The pool needs one value per point of the segment, so a reading of another length is refused
    // before it reaches the calculator.
    if (values.size() != segment.length()) {
        qWarning() << "Sliding load measurement dropped: expected" << segment.length() << "points, got"
                   << values.size();
        return false;
    }
    m_calculator.setDataAtPosition(m_currentPosition, std::move(values));
    if (m_calculator.measuredPositionCount() < vna::SlidingLoadCalculator::minRequiredPositions()) {
        setPositionMeasured(m_currentPosition, true);
        return true;
    }
    QList<std::complex<double>> load = m_calculator.calculateSlidingLoad();
    if (load.isEmpty()) {
        qWarning() << "Sliding load calculation produced no result at port" << m_port.index;
        return false;
    }
    if (!dataPool()->setOnePortStandard(m_port.index, ClassType::Load, m_standard->definition(), segment,
                                        std::move(load)))
        return false;
    // Marked only after the store succeeded, so a failed calculation does not show the position as
    // newly done.
    setPositionMeasured(m_currentPosition, true);
    return true;
}

std::unique_ptr<IStandardMeasureStep> makeSlidingLoadStandardMeasure(const IOnePortStandard& standard,
                                                                     const QString& name,
                                                                     const CalibrationPort& port,
                                                                     CalibrationDataPool* pool)
{
    // The constructor takes the pool as not_null, so a null pool is not allowed here, unlike in
    // the other factories.
    return std::make_unique<SlidingLoadStandardMeasure>(standard, name, port, pool);
}

StandardMeasureStepModel::StandardMeasureStepModel() : m_tracker(this, false)
{
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this,
            &StandardMeasureStepModel::activeStandardChanged);
    connect(this, &StandardMeasureStepModel::activeStandardChanged, this, [this] {
        if (!isEmpty())
            emit dataChanged(index(0), index(size() - 1), {ActiveRole});
    });
    m_tracker.activateLast();
}

QVariant StandardMeasureStepModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return at(row)->name();
    case ValueRole:
        return QVariant::fromValue(at(row));
    case ActiveRole:
        return m_tracker.isActive(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> StandardMeasureStepModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {ValueRole, "value"}, {ActiveRole, "active"}};
}

bool StandardMeasureStepModel::set(int row, const QVariant&, int role)
{
    if (role != ActiveRole)
        return false;
    // The written value is ignored: any write to ActiveRole activates the row, even false. To
    // deactivate a row, activate another.
    m_tracker.activateAt(row);
    return true;
}

IStandardMeasureStep* StandardMeasureStepModel::activeStep() const
{
    const auto row = m_tracker.activeIndex();
    // The size check guards at() against an active row that the list no longer has.
    return row && *row < size() ? at(*row) : nullptr;
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_standardmeasure.cpp>
