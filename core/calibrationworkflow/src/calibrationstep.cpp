/*
 * Turns a calibration kit and the frequencies of a data pool into the standards a user can measure
 * for one port or a pair of ports. Setting a kit emits kitChanged, which runs updateSteps of the
 * concrete step; that gathers the standards fitting connectors and range, and setupSteps splits
 * them into preferred ones and others. The model lists raw pointers to what those two lists own,
 * so it has to be refilled before old standards are destroyed. measure() runs the model's active
 * standard through the measurer, and the display classes at the end turn a step into port numbers
 * and names by visiting it.
 */
#include <dud/core/calibrationworkflow/calibrationstep.h>

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/standards.h>
#include <dud/utils/futures.h>

#include <QJSEngine>
#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <utility>

namespace dud::core {

using calibration::CalibrationErrors;
using calibration::ClassType;
using StepList = std::vector<std::unique_ptr<IStandardMeasureStep>>;

namespace {

// Hands the collected list to setupSteps on every way out; empty unless committed.
class StepsCommit
{
public:
    explicit StepsCommit(std::function<void(StepList)> install) : m_install(std::move(install)) {}
    // Because this runs on early returns too, a step whose conditions no longer hold loses the
    // standards of its former kit instead of keeping them listed.
    ~StepsCommit() { m_install(m_committed ? std::move(m_steps) : StepList{}); }
    StepList& steps() { return m_steps; }
    void commit() { m_committed = true; }

private:
    std::function<void(StepList)> m_install;
    StepList m_steps;
    bool m_committed = false;
};

// The receiving port comes first and the driven port second: with zero-based indexes, test 1 and
// active 0 give the pair {1, 0}, which is S21.
MeasureParameter sParameter(int test, int active)
{
    return MeasureParameter(constants::scattering(), {test, active});
}

} // namespace

// Tells whether two ports can be mated directly. The types must be equal; a genderless port mates
// only with another genderless one, and otherwise the genders must differ, so male to male is
// refused.
bool isFlushThruPossible(const CalibrationPort& a, const CalibrationPort& b)
{
    using Gender = ConnectorEnums::Gender;
    if (a.connectorType != b.connectorType)
        return false;
    if (a.gender == Gender::None || b.gender == Gender::None)
        return a.gender == b.gender;
    return a.gender != b.gender;
}

// Compares type and gender for equality, so the port's gender is held in the same sense as the
// connector's. A connector without a specification matches no port.
bool portMatchesConnector(const CalibrationPort& port, const GenderedSpecBasedConnector& connector)
{
    return connector.specification() && port.connectorType == connector.specification()->type() &&
           port.gender == connector.gender();
}

// The order counts: first is compared with connector1 and second with connector2. Callers that
// accept a standard turned round have to ask again with the ports swapped.
bool portsMatchStandard(const CalibrationPort& first, const CalibrationPort& second,
                        const ITwoPortStandard& standard)
{
    return standard.connector1() && standard.connector2() &&
           portMatchesConnector(first, *standard.connector1()) &&
           portMatchesConnector(second, *standard.connector2());
}

namespace {

// A missing specification and a non-coaxial medium both end in a default-constructed medium, so
// callers need no null check of their own.
calibration::ThruMedium mediumOf(const IConnectorSpecification* specification)
{
    if (!specification)
        return {};
    switch (specification->media()) {
    case ConnectorEnums::MediaType::Coaxial:
        return calibration::ThruMedium::coaxial();
    case ConnectorEnums::MediaType::Waveguide:
        // A waveguide connector's lowest frequency is its guide's cutoff.
        return calibration::ThruMedium::waveguide(specification->minFreq());
    case ConnectorEnums::MediaType::NonCoaxial:
        break;
    }
    return {};
}

// Finds the specification behind a port's connector type, looking first at the connectors of the
// kit's thru standards and then in its connector library. Only the type is compared, not the
// gender, as the medium does not depend on it. The pointer refers to an object reached through the
// kit and is null when neither place knows the type.
const IConnectorSpecification* specificationOfPort(const CalibrationPort& port, const ICalibrationKit& kit)
{
    if (const ClassCollection* thrus = kit.classes().solt().thru()) {
        for (int k = 0; k < thrus->size(); ++k) {
            const auto* standard = qobject_cast<const ITwoPortStandard*>(thrus->at(k)->standard());
            if (!standard)
                continue;
            for (const GenderedSpecBasedConnector* connector :
                 {standard->connector1(), standard->connector2()})
                if (connector && connector->specification() &&
                    connector->specification()->type() == port.connectorType)
                    return connector->specification();
        }
    }
    if (const ConnectorCollection* library = kit.connectorsLibrary())
        if (const ConnectorWrapper* entry = library->find(port.connectorType))
            return entry->connector();
    return nullptr;
}

} // namespace

calibration::ThruMedium thruMediumBetween(const CalibrationPort& first, const CalibrationPort& second,
                                          const ICalibrationKit& kit)
{
    return calibration::ThruMedium::between(mediumOf(specificationOfPort(first, kit)),
                                            mediumOf(specificationOfPort(second, kit)));
}

// Maps a class type to its SOLT collection; note that Short is reflection1 and Open is
// reflection2. Whatever is not Open, Short or Load falls through to the thru collection, so
// Reflect and Line callers must pick their TRL collection themselves.
ClassCollection* soltClassCollection(ClassType type, const ICalibrationKit* kit)
{
    if (!kit)
        return nullptr;
    const SOLTFamily& solt = kit->classes().solt();
    switch (type) {
    case ClassType::Open:
        return solt.reflection2();
    case ClassType::Short:
        return solt.reflection1();
    case ClassType::Load:
        return solt.reflection3();
    default:
        return solt.thru();
    }
}

CalibrationStepBase::CalibrationStepBase(ClassType classType,
                                         not_null<calibration::CalibrationDataPool*> dataPool,
                                         const SupportedParameterTable& supported)
    : m_classType(classType), m_dataPool(dataPool.get()),
      m_model(std::make_unique<StandardMeasureStepModel>()), m_supported(supported)
{}

CalibrationStepBase::~CalibrationStepBase()
{
    // The model only points at the standards: empty it before they go.
    m_model->reset({});
}

// Emitting kitChanged is what rebuilds the steps, through the connection made in each derived
// constructor. Setting the same pointer again does nothing, so a kit edited in place is not picked
// up here. A null kit makes updateSteps return early and so empties the step.
void CalibrationStepBase::setKit(ICalibrationKit* kit)
{
    if (m_kit == kit)
        return;
    m_kit = kit;
    emit kitChanged();
}

// Starts the active standard, and does nothing without a measurer, without an active standard, or
// while the measurer or one of the listed standards is busy. inProgressChanged goes out once after
// the start and once at the end.
void CalibrationStepBase::measure()
{
    IStandardMeasureStep* current = m_model->activeStep();
    if (!m_measurer || m_measurer->inProgress() || inProgress() || !current)
        return;
    // A kit change during the measurement can replace and destroy this standard, so the callback
    // holds it through a QPointer and tests it first.
    QPointer<IStandardMeasureStep> standard(current);
    const QFuture<void> measured = current->measure(m_measurer.data());
    utils::onFinished(measured, this, [this, standard] {
        // The standard just measured is passed as the exception, so the other listed ones recheck
        // their status. If it has been destroyed the recheck is skipped, but the two signals still
        // tell listeners to read the state again.
        if (standard)
            updateStepsStatuses(standard.data());
        emit isMeasuredChanged();
        emit inProgressChanged();
    });
    emit inProgressChanged();
}

// The measurer can be busy for something other than this step, so cancelling also requires that
// one of the listed standards is in progress.
void CalibrationStepBase::cancel()
{
    if (m_measurer && inProgress())
        m_measurer->cancel();
}

void CalibrationStepBase::finalize()
{
    for (IStandardMeasureStep* standard : *m_model)
        standard->finalize();
}

bool CalibrationStepBase::inProgress() const
{
    return std::any_of(m_model->begin(), m_model->end(),
                       [](const IStandardMeasureStep* s) { return s->inProgress(); });
}

// Changes only what is listed: both lists stay owned by the step and no standard is rebuilt.
// Refilling the model also makes its first row active again.
void CalibrationStepBase::showOnlyPreferred(bool only)
{
    if (m_showOnlyPreferred == only)
        return;
    m_showOnlyPreferred = only;
    updateStepsModel();
}

// Takes the first and last points as minimum and maximum, which relies on the pool keeping its
// frequencies in rising order. Without frequencies the range is 0 to 0.
utils::Range<double> CalibrationStepBase::measurementRange() const
{
    if (!m_dataPool->hasFrequencies())
        return {0.0, 0.0};
    const auto& points = m_dataPool->frequencies();
    return {points.at(0), points.at(points.size() - 1)};
}

// The support table is keyed by port pair and holds the measure types possible for it. A pair
// missing from the table counts as unsupported, and a single unsupported parameter makes the whole
// request fail.
bool CalibrationStepBase::canMeasure(const std::vector<MeasureParameter>& parameters) const
{
    return std::all_of(parameters.begin(), parameters.end(), [this](const MeasureParameter& parameter) {
        const auto found = m_supported.constFind(parameter.ports());
        return found != m_supported.constEnd() && found->contains(parameter.measureType());
    });
}

// Sorts the intervals by lower end and pushes a covered mark upwards from range.min. For a range
// of 1 to 10, intervals 0 to 4 and 3 to 10 move the mark from 1 to 4 to 10 and succeed, whereas 0
// to 4 and 5 to 10 fail because 5 lies above 4. Intervals that just touch leave no gap.
bool CalibrationStepBase::isRangeFullyCovered(const std::vector<StandardView*>& standards,
                                              utils::Range<double> range)
{
    std::vector<std::pair<double, double>> intervals;
    for (const StandardView* view : standards) {
        if (view && view->standard())
            intervals.emplace_back(view->standard()->minimumFrequency(),
                                   view->standard()->maximumFrequency());
    }
    std::sort(intervals.begin(), intervals.end());
    double covered = range.min;
    if (range.max > covered) {
        for (const auto& [low, high] : intervals) {
            if (low > covered)
                return false;
            // The maximum is needed because a later interval can lie wholly inside an earlier one
            // and must not pull the mark back.
            covered = std::max(covered, high);
            if (covered >= range.max)
                break;
        }
    }
    return covered >= range.max;
}

// Both ends are inclusive: for a range of 2 to 8 a standard of 0 to 2 is kept. Rows without a
// standard are dropped, so callers can use view->standard() unchecked, and the collection's order
// is preserved, which later decides between equally good candidates.
std::vector<StandardView*>
CalibrationStepBase::standardsThatIntersectsRange(const ClassCollection& collection,
                                                  utils::Range<double> range)
{
    std::vector<StandardView*> found;
    for (int row = 0; row < collection.size(); ++row) {
        StandardView* view = collection.at(row);
        const IStandard* standard = view ? view->standard() : nullptr;
        if (standard && standard->minimumFrequency() <= range.max &&
            standard->maximumFrequency() >= range.min)
            found.push_back(view);
    }
    return found;
}

// Decides which standards are preferred: the first that covers the whole range alone, or else a
// chain of standards that together reach from its start to its end. The rest become the others,
// shown unless only preferred ones are wanted.
void CalibrationStepBase::setupSteps(StepList steps)
{
    if (steps.empty()) {
        setupSteps({}, {});
        return;
    }
    const utils::Range<double> range = measurementRange();
    std::vector<bool> preferred(steps.size(), false);
    const auto covers = [](const IStandardMeasureStep& step, double value) {
        const utils::Range<double> own = step.measurementRange();
        return isInClosedRange(value, own.min, own.max);
    };
    const auto single = std::find_if(steps.begin(), steps.end(), [&](const auto& step) {
        return covers(*step, range.min) && covers(*step, range.max);
    });
    if (single != steps.end()) {
        preferred[static_cast<std::size_t>(single - steps.begin())] = true;
    } else {
        // One pass in list order, where each step containing the current point moves it to its own
        // upper end. For a range of 1 to 10 and steps 0 to 4, 3 to 7 and 6 to 12, the point goes
        // 1, 4, 7, 12 and all three are preferred. A step can only extend a chain built by those
        // before it, so the order of the list matters.
        double point = range.min;
        for (std::size_t i = 0; i < steps.size() && point < range.max; ++i) {
            if (covers(*steps[i], point)) {
                preferred[i] = true;
                point = steps[i]->measurementRange().max;
            }
        }
        // The chain stopped short of the upper end, so the step ends up with no standards at all
        // rather than a partial set.
        if (point < range.max) {
            setupSteps({}, {});
            return;
        }
    }
    StepList chosen;
    StepList others;
    // Moves each step into one of the two lists, keeping the original order within both.
    for (std::size_t i = 0; i < steps.size(); ++i)
        (preferred[i] ? chosen : others).push_back(std::move(steps[i]));
    setupSteps(std::move(chosen), std::move(others));
}

void CalibrationStepBase::setupSteps(StepList preferred, StepList others)
{
    StepList oldPreferred = std::exchange(m_preferred, std::move(preferred));
    StepList oldOthers = std::exchange(m_others, std::move(others));
    // The step owns its standards: QML, which sees them through the model, must never collect one.
    for (const StepList* list : {&m_preferred, &m_others}) {
        for (const auto& standard : *list) {
            if (standard)
                QJSEngine::setObjectOwnership(standard.get(), QJSEngine::CppOwnership);
        }
    }
    updateStepsModel();
    // The old standards die here, after the model stopped listing them.
}

// Preferred standards are listed first, so the row made active is a preferred one whenever there
// is any.
void CalibrationStepBase::updateStepsModel()
{
    std::vector<IStandardMeasureStep*> items;
    for (const auto& standard : m_preferred)
        items.push_back(standard.get());
    if (!m_showOnlyPreferred) {
        for (const auto& standard : m_others)
            items.push_back(standard.get());
    }
    m_model->reset(std::move(items));
    if (!m_model->isEmpty())
        m_model->setActive(0);
}

void CalibrationStepBase::updateStepsStatuses(IStandardMeasureStep* except)
{
    for (IStandardMeasureStep* standard : *m_model) {
        if (standard != except)
            standard->updateIsMeasuredStatus();
    }
}

// No standards exist until setKit delivers a kit, since building them hangs on kitChanged. The
// class type is fixed to Thru.
OnePathCalibrationStep::OnePathCalibrationStep(const CalibrationPort& receiver, const CalibrationPort& source,
                                               not_null<calibration::CalibrationDataPool*> dataPool,
                                               const SupportedParameterTable& supported)
    : CalibrationStepBase(ClassType::Thru, dataPool, supported), m_receiver(receiver), m_source(source)
{
    connect(this, &CalibrationStepBase::kitChanged, this, &OnePathCalibrationStep::updateSteps);
}

// The receiver index goes first, in the same order as for the transmission parameter.
bool OnePathCalibrationStep::isMeasured() const
{
    return dataPool()->filled(m_receiver.index, m_source.index);
}

void OnePathCalibrationStep::updateSteps()
{
    StepsCommit result([this](StepList steps) { setupSteps(std::move(steps)); });
    if (m_receiver.index == m_source.index || !kit() || !dataPool()->hasFrequencies())
        return;
    // Only the source drives, so two parameters are enough: for source 0 and receiver 1 these are
    // {0, 0} and {1, 0}. The reverse direction is not asked for.
    if (!canMeasure(
            {sParameter(m_source.index, m_source.index), sParameter(m_receiver.index, m_source.index)}))
        return;
    bool thruOffered = false;
    // The flush thru is added ahead of the kit's standards, so it is considered first when
    // setupSteps looks for one that covers the whole range.
    if (std::as_const(*kit()).classes().solt().useFlushThru() && isFlushThruPossible(m_receiver, m_source)) {
        result.steps().push_back(makeFlushThruOnePathStandardMeasure(m_receiver.index, m_source, dataPool()));
        thruOffered = true;
    }
    const utils::Range<double> range = measurementRange();
    std::vector<StandardView*> covering;
    const ClassCollection* thrus = soltClassCollection(ClassType::Thru, kit());
    for (StandardView* view : standardsThatIntersectsRange(*thrus, range)) {
        const auto* standard = qobject_cast<const ITwoPortStandard*>(view->standard());
        if (!standard)
            continue;
        // Only one orientation is tried here: connector1 at the receiver and connector2 at the
        // source. A mismatch sets the error but does not end the search, as a later row may still
        // fit.
        if (!portsMatchStandard(m_receiver, m_source, *standard)) {
            setError(CalibrationErrors::InvalidConfiguration);
            continue;
        }
        result.steps().push_back(makeOnePathStandardMeasure(*standard, view->name(), m_receiver.index,
                                                            m_source, classType(), dataPool()));
        covering.push_back(view);
    }
    // A flush thru is enough by itself; otherwise the accepted kit standards must cover the range
    // without a gap, or the step is left empty.
    if (thruOffered || isRangeFullyCovered(covering, range))
        result.commit();
}

ReflectionCalibrationStep::ReflectionCalibrationStep(const CalibrationPort& port, ClassType classType,
                                                     not_null<calibration::CalibrationDataPool*> dataPool,
                                                     const SupportedParameterTable& supported)
    : CalibrationStepBase(classType, dataPool, supported), m_port(port)
{
    connect(this, &CalibrationStepBase::kitChanged, this, &ReflectionCalibrationStep::updateSteps);
}

bool ReflectionCalibrationStep::isMeasured() const
{
    return dataPool()->filled(m_port.index, classType());
}

// Needs just the port's own reflection parameter. Reflect standards come from the TRL family and
// the other classes from SOLT; those whose connector equals the port in type and gender are
// offered.
void ReflectionCalibrationStep::updateSteps()
{
    StepsCommit result([this](StepList steps) { setupSteps(std::move(steps)); });
    if (!kit() || !dataPool()->hasFrequencies() || !canMeasure({sParameter(m_port.index, m_port.index)}))
        return;
    const ClassCollection* collection = classType() == ClassType::Reflect
                                            ? std::as_const(*kit()).classes().trl().reflection()
                                            : soltClassCollection(classType(), kit());
    const utils::Range<double> range = measurementRange();
    std::vector<StandardView*> covering;
    for (StandardView* view : standardsThatIntersectsRange(*collection, range)) {
        const auto* standard = qobject_cast<const IOnePortStandard*>(view->standard());
        if (!standard)
            continue;
        if (!standard->connector() || !portMatchesConnector(m_port, *standard->connector())) {
            setError(CalibrationErrors::InvalidConfiguration);
            continue;
        }
        // A sliding load gets its own kind of measure, which takes the whole port instead of an
        // index and class type. It still counts towards covering the range like a fixed standard.
        if (view->definitionType() == StandardViewEnums::DefinitionType::LoadSlidingModel)
            result.steps().push_back(
                makeSlidingLoadStandardMeasure(*standard, view->name(), m_port, dataPool()));
        else
            result.steps().push_back(makeReflectionStandardMeasure(*standard, view->name(), m_port.index,
                                                                   classType(), dataPool()));
        covering.push_back(view);
    }
    if (isRangeFullyCovered(covering, range))
        result.commit();
}

TransmissionCalibrationStep::TransmissionCalibrationStep(const CalibrationPort& port1,
                                                         const CalibrationPort& port2, ClassType classType,
                                                         calibrationstep::TransmissionStandardTypes types,
                                                         not_null<calibration::CalibrationDataPool*> dataPool,
                                                         const SupportedParameterTable& supported)
    : CalibrationStepBase(classType, dataPool, supported), m_port1(port1), m_port2(port2), m_types(types)
{
    connect(this, &CalibrationStepBase::kitChanged, this, &TransmissionCalibrationStep::updateSteps);
}

// Line results are looked up separately, so a thru measured between the same two ports does not
// make the line step count as measured.
bool TransmissionCalibrationStep::isMeasured() const
{
    if (classType() == ClassType::Line)
        return dataPool()->filledLine(m_port1.index, m_port2.index);
    return dataPool()->filled(m_port1.index, m_port2.index);
}

void TransmissionCalibrationStep::updateSteps()
{
    using Type = calibrationstep::TransmissionStandardType;
    StepsCommit result([this](StepList steps) { setupSteps(std::move(steps)); });
    if (m_port1.index == m_port2.index || !kit() || !dataPool()->hasFrequencies())
        return;
    if (!canMeasure(twoPortMeasureParameters(m_port1.index, m_port2.index)))
        return;
    const CalibrationKitClasses& classes = std::as_const(*kit()).classes();
    const SOLTFamily& solt = classes.solt();
    const TRLFamily& trl = classes.trl();
    const bool line = classType() == ClassType::Line;
    // For the Line class the type flags are ignored: no flush or unknown thru is offered and the
    // standards come from the TRL lines. Otherwise the TrlThru flag selects the TRL family and
    // rules out the unknown thru.
    const bool trlThru = !line && m_types.testFlag(Type::TrlThru);
    bool thruOffered = false;
    // Permission for a flush thru is read from the family in use, and the two ports must also mate
    // directly.
    if (!line && m_types.testFlag(Type::FlushThru) && (trlThru ? trl.useFlushThru() : solt.useFlushThru()) &&
        isFlushThruPossible(m_port1, m_port2)) {
        result.steps().push_back(makeFlushThruStandardMeasure(m_port1.index, m_port2.index, dataPool()));
        thruOffered = true;
    }
    if (!line && !trlThru && m_types.testFlag(Type::UnknownThru) && solt.useUnknownThru()) {
        // The thru a user connects: the kit's own thru for these ports where it has one, else a flush thru.
        const ITwoPortStandard* presented = nullptr;
        // Records which port takes connector1 of the presented thru. The measure itself keeps the
        // order of m_port1 and m_port2 even if the thru has to be turned round.
        std::pair<int, int> presentedPorts{m_port1.index, m_port2.index};
        for (StandardView* view : standardsThatIntersectsRange(*solt.thru(), measurementRange())) {
            const auto* standard = qobject_cast<const ITwoPortStandard*>(view->standard());
            if (!standard)
                continue;
            if (portsMatchStandard(m_port1, m_port2, *standard)) {
                presented = standard;
                break;
            }
            if (portsMatchStandard(m_port2, m_port1, *standard)) {
                presented = standard;
                presentedPorts = {m_port2.index, m_port1.index};
                break;
            }
        }
        result.steps().push_back(makeUnknownThruStandardMeasure(m_port1.index, m_port2.index, dataPool(),
                                                                thruMediumBetween(m_port1, m_port2, *kit()),
                                                                presented, presentedPorts));
        thruOffered = true;
    }
    // Line takes precedence over TrlThru, and that over DefinedThru. With none of them no kit
    // standard is collected, and the step then depends on a flush or unknown thru being offered.
    const ClassCollection* defined = line                                  ? trl.line()
                                     : trlThru                             ? trl.thruLine()
                                     : m_types.testFlag(Type::DefinedThru) ? solt.thru()
                                                                           : nullptr;
    const utils::Range<double> range = measurementRange();
    std::vector<StandardView*> covering;
    // Collected apart from the result so that sorting the lines touches these alone and a flush or
    // unknown thru stays in front.
    StepList measures;
    if (defined) {
        for (StandardView* view : standardsThatIntersectsRange(*defined, range)) {
            const auto* standard = qobject_cast<const ITwoPortStandard*>(view->standard());
            if (!standard)
                continue;
            // Holds the port for connector1 and then the port for connector2. If port 0 is male,
            // port 1 female, and the standard has a female connector1 and a male connector2, only
            // the swapped test matches and the orientation is {1, 0}.
            std::pair<int, int> orientation;
            if (portsMatchStandard(m_port1, m_port2, *standard)) {
                orientation = {m_port1.index, m_port2.index};
            } else if (portsMatchStandard(m_port2, m_port1, *standard)) {
                orientation = {m_port2.index, m_port1.index};
            } else {
                setError(CalibrationErrors::InvalidConfiguration);
                continue;
            }
            if (line)
                measures.push_back(makeLineStandardMeasure(*standard, view->name(), orientation.first,
                                                           orientation.second, dataPool()));
            else
                measures.push_back(makeFullTwoPortStandardMeasure(
                    *standard, view->name(), orientation.first, orientation.second, classType(), dataPool()));
            covering.push_back(view);
        }
    }
    // Lines serve bands: in order of frequency the preferred ones chain across the range.
    if (line)
        std::stable_sort(measures.begin(), measures.end(), [](const auto& a, const auto& b) {
            // With a range of 1 to 8 and lines listed as 2 to 8, then 0.5 to 2, the pass in
            // setupSteps would skip the first, stop at 2 and drop everything; sorted, it goes 1,
            // 2, 8.
            return a->measurementRange().min < b->measurementRange().min;
        });
    for (auto& measure : measures)
        result.steps().push_back(std::move(measure));
    if (thruOffered || isRangeFullyCovered(covering, range))
        result.commit();
    else if (line)
        setError(CalibrationErrors::LineNotMeasured);
}

CalibrationStepsModel::CalibrationStepsModel() = default;
CalibrationStepsModel::~CalibrationStepsModel() = default;

// A row out of bounds gives an invalid QVariant. Value is answered before the display object is
// built, as it needs only the pointer; the other roles are worked out afresh on each call by
// visiting the step.
QVariant CalibrationStepsModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    ICalibrationStep* step = at(row);
    if (role == static_cast<int>(Role::Value))
        return QVariant::fromValue(step);
    CalibrationStepDisplayProperties display(step);
    switch (role) {
    case Qt::DisplayRole:
        return display.connectionName();
    case static_cast<int>(Role::FirstPortIndex):
        return display.firstPortIndex();
    case static_cast<int>(Role::SecondPortIndex):
        return display.secondPortIndex();
    default:
        return {};
    }
}

QHash<int, QByteArray> CalibrationStepsModel::roleNames() const
{
    // These strings are the names by which QML delegates read the roles, so renaming one breaks
    // the delegates that use it.
    static const QHash<int, QByteArray> names{{Qt::DisplayRole, "display"},
                                              {static_cast<int>(Role::Value), "value"},
                                              {static_cast<int>(Role::FirstPortIndex), "firstPort"},
                                              {static_cast<int>(Role::SecondPortIndex), "secondPort"}};
    return names;
}


// The connection lets later setStep calls refresh the texts. A step passed in here has to be
// refreshed directly, because no stepChanged is emitted during construction.
CalibrationStepDisplayProperties::CalibrationStepDisplayProperties(ICalibrationStep* step, QObject* parent)
    : QObject(parent), m_step(step)
{
    connect(this, &CalibrationStepDisplayProperties::stepChanged, this,
            &CalibrationStepDisplayProperties::refresh);
    if (step)
        refresh();
}

void CalibrationStepDisplayProperties::setStep(ICalibrationStep* step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged();
}

// accept leads back to the visit overload for the step's concrete type, which fills in ports,
// connection name and class name.
void CalibrationStepDisplayProperties::refresh()
{
    if (m_step) {
        m_step->accept(*this);
        return;
    }
    setConnectionName({});
    setClassName({});
}

// Written from source to receiver, the reverse of the index order used for S-parameters. Source 0
// and receiver 1 read "1->2", as indexes are zero-based and shown from one. setPorts must come
// first because the text is built from m_first and m_second.
void CalibrationStepDisplayProperties::visit(const OnePathCalibrationStep& step)
{
    setPorts(step.sourcePort().index, step.receiverPort().index);
    setConnectionName(QStringLiteral("%1->%2").arg(m_first + 1).arg(m_second + 1));
    setClassNameOf(step);
}

// A reflection involves one port, so both port properties get the same index and the name is a
// single number.
void CalibrationStepDisplayProperties::visit(const ReflectionCalibrationStep& step)
{
    setPorts(step.port().index, step.port().index);
    setConnectionName(QString::number(step.port().index + 1));
    setClassNameOf(step);
}

// The dash marks a measurement with no single direction: ports 0 and 1 read "1-2".
void CalibrationStepDisplayProperties::visit(const TransmissionCalibrationStep& step)
{
    const auto [first, second] = step.vnaPorts();
    setPorts(first, second);
    setConnectionName(QStringLiteral("%1-%2").arg(first + 1).arg(second + 1));
    setClassNameOf(step);
}

void CalibrationStepDisplayProperties::setClassNameOf(const ICalibrationStep& step)
{
    // translate() finds a text by context and source string together, so this has to equal the
    // context under which the translations are stored.
    static const char* const context = "dud::core::CalibrationStepDisplayProperties";
    switch (step.classType()) {
    case ClassType::Open:
        setClassName(QCoreApplication::translate(context, "Open"));
        break;
    case ClassType::Short:
        setClassName(QCoreApplication::translate(context, "Short"));
        break;
    case ClassType::Load:
        setClassName(QCoreApplication::translate(context, "Load"));
        break;
    case ClassType::Thru:
        setClassName(QCoreApplication::translate(context, "Thru"));
        break;
    case ClassType::Reflect:
        setClassName(QCoreApplication::translate(context, "Reflect"));
        break;
    case ClassType::Line:
        setClassName(QCoreApplication::translate(context, "Line"));
        break;
    }
}

// Signals only a real change, so refreshing a step with unchanged texts does not make bindings
// evaluate again.
void CalibrationStepDisplayProperties::setConnectionName(const QString& name)
{
    if (m_connectionName == name)
        return;
    m_connectionName = name;
    emit connectionNameChanged();
}

void CalibrationStepDisplayProperties::setClassName(const QString& name)
{
    if (m_className == name)
        return;
    m_className = name;
    emit classNameChanged();
}

// Both indexes are stored before the one signal goes out, so a listener does not see a new first
// port beside an old second one.
void CalibrationStepDisplayProperties::setPorts(int first, int second)
{
    if (m_first == first && m_second == second)
        return;
    m_first = first;
    m_second = second;
    emit portsChanged();
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_calibrationstep.cpp>
