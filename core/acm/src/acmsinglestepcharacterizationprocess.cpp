/*
 * Wraps a characterization process in state, progress and error values that a view can bind to.
 * startCharacterization hands the stored configuration to the process; from then on the process's
 * signals drive the handlers here, which translate its states and pass them to setState. The
 * caller steps in twice, with triggerMeasurement at ReadyToMeasure and applyCharacterization at
 * ReadyToApply. The setters signal only on a real change, so repeated reports from the process
 * cause no extra updates. A separate summary model lists the configured ports with their
 * connectors.
 */
#include <dud/core/acm/acmsinglestepcharacterizationprocess.h>

#include <QCoreApplication>
#include <QLoggingCategory>

namespace dud::core {

namespace {

Q_LOGGING_CATEGORY(singleStepLog, "dud.core.calibration.acm.characterization")

using ProcessState = AcmCharacterizationProcess::State;
using CharacterizationCode = AcmCharacterizationProcess::ErrorCode;

QList<int> toIntList(const auto& values)
{
    QList<int> list;
    for (const auto value : values)
        list.append(static_cast<int>(value));
    return list;
}

} // namespace

// --- Summary model ---

AcmCharacterizationSummaryModel::AcmCharacterizationSummaryModel(
    const AcmCharacterizationProcess::Config& config, const QStringList& connectorTypeNames)
{
    // One row per port relation, in the order of the configuration. A port without a connector
    // entry still gets a row, with its connector texts left unset.
    for (const auto& relation : config.portRelations) {
        Row row;
        row.acmPortIndex = static_cast<int>(relation.acmPort);
        const auto found = config.connectors.find(relation.acmPort);
        if (found != config.connectors.end()) {
            const int type = static_cast<int>(found->second.type);
            // The type number serves as index into the names supplied by the caller; a number
            // outside the list leaves the name unset.
            if (type >= 0 && type < connectorTypeNames.size())
                row.connectorName = connectorTypeNames.at(type);
            switch (found->second.gender) {
            case devices::acm::Connector::Gender::Male:
                row.genderName = QCoreApplication::translate("AcmCharacterizationSummaryModel", "Male");
                break;
            case devices::acm::Connector::Gender::Female:
                row.genderName = QCoreApplication::translate("AcmCharacterizationSummaryModel", "Female");
                break;
            default:
                row.genderName = QCoreApplication::translate("AcmCharacterizationSummaryModel", "None");
                break;
            }
            row.adapter = QString::fromStdString(found->second.adapter);
        }
        m_rows.push_back(std::move(row));
    }
}

int AcmCharacterizationSummaryModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AcmCharacterizationSummaryModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    // The role numbers must match those in roleNames, through which QML finds them. They start at
    // 256, the value of Qt::UserRole.
    case 256:
        return row.acmPortIndex;
    case 257:
        return row.connectorName;
    case 258:
        return row.genderName;
    case 259:
        return row.adapter;
    default:
        return {};
    }
}

QHash<int, QByteArray> AcmCharacterizationSummaryModel::roleNames() const
{
    return {{256, "acmPortIndex"}, {257, "connectorName"}, {258, "genderName"}, {259, "adapter"}};
}

// --- Single-step process ---

AcmSingleStepCharacterizationProcess::AcmSingleStepCharacterizationProcess(
    AcmCharacterizationProcess::Config config, DisplayContext context,
    utils::Association<AcmCharacterizationProcess> process)
    : m_process(process), m_config(std::move(config)), m_context(std::move(context)),
      m_summary(std::make_unique<AcmCharacterizationSummaryModel>(m_config, m_context.connectorTypeNames))
{
    qRegisterMetaType<QList<AcmSingleStepPortRelation>>("QList<PortRelation>");
    // Without a process nothing is connected, and the public actions below then do nothing.
    AcmCharacterizationProcess* target = m_process.get();
    if (!target)
        return;
    connect(target, &AcmCharacterizationProcess::orientationDetected, this,
            [this](const AcmCharacterizationProcess::Config::PortRelations& relations) {
                // Detected relations replace the configured ones, so portRelations reports what
                // was found.
                m_config.portRelations = relations;
                emit portRelationsChanged();
            });
    connect(target, &AcmCharacterizationProcess::stateChanged, this,
            [this](ProcessState, ProcessState state) {
                // An error lasts until the next state change. It is cleared before the new state
                // is announced, so listeners to that state do not see the old message.
                setError({}, ErrorKind::None, {}, {});
                handleProcessStateChanged(state);
            });
    connect(target, &AcmCharacterizationProcess::errorOccurred, this,
            &AcmSingleStepCharacterizationProcess::handleProcessError);
    connect(target, &AcmCharacterizationProcess::progressChanged, this,
            &AcmSingleStepCharacterizationProcess::handleProcessProgress);
}

AcmSingleStepCharacterizationProcess::~AcmSingleStepCharacterizationProcess() = default;

bool AcmSingleStepCharacterizationProcess::autoOrientation() const
{
    return m_config.orientation == static_cast<std::int32_t>(AcmCharacterizationEnums::Orientation::Auto);
}

QList<AcmSingleStepPortRelation> AcmSingleStepCharacterizationProcess::portRelations() const
{
    QList<AcmSingleStepPortRelation> relations;
    for (const auto& relation : m_config.portRelations)
        relations.append({static_cast<int>(relation.acmPort), relation.vnaPort});
    return relations;
}

// Accepted only in Idle. The handle is tested again after setup, since that call may end the
// process. The state is then read directly; if a signal has already delivered it, setState ignores
// the repeat.
void AcmSingleStepCharacterizationProcess::startCharacterization()
{
    if (m_state != State::Idle || !m_process)
        return;
    m_process->setup(m_config);
    if (m_process)
        handleProcessStateChanged(m_process->state());
}

// Also serves to repeat a measurement: at ReadyToApply the waiting result is dropped by cancel
// before measuring anew. In other states the call is ignored.
void AcmSingleStepCharacterizationProcess::triggerMeasurement()
{
    if (!m_process)
        return;
    if (m_state == State::ReadyToMeasure) {
        m_process->measure();
    } else if (m_state == State::ReadyToApply) {
        m_process->cancel();
        m_process->measure();
    }
}

// Leaves m_state alone; the new state arrives through the process's stateChanged signal.
void AcmSingleStepCharacterizationProcess::cancel()
{
    if (m_process)
        m_process->cancel();
}

void AcmSingleStepCharacterizationProcess::applyCharacterization()
{
    if (m_state == State::ReadyToApply && m_process)
        m_process->apply();
}

void AcmSingleStepCharacterizationProcess::handleProcessStateChanged(ProcessState state)
{
    switch (state) {
    case ProcessState::Idle:
        setState(State::Idle);
        break;
    case ProcessState::ReadyToMeasure:
        setState(State::ReadyToMeasure);
        break;
    case ProcessState::DetectingOrientation:
        setState(State::DetectingOrientation);
        break;
    case ProcessState::Initializing:
        setState(State::Initializing);
        break;
    case ProcessState::Measuring:
        setState(State::Measuring);
        break;
    case ProcessState::ReadyToApply:
        // The results are fetched before setState, so whoever reacts to ReadyToApply already reads
        // the new temperature and frequency range.
        if (m_process) {
            m_measurementTemperature = m_process->measurementTemperature();
            const auto range = m_process->measurementFrequencyRange();
            m_frequencyMin = range.min;
            m_frequencyMax = range.max;
            emit measurementSummaryChanged();
        }
        setState(State::ReadyToApply);
        break;
    case ProcessState::Writing:
        setState(State::Writing);
        break;
    case ProcessState::Completed:
        setState(State::Completed);
        break;
    }
}

void AcmSingleStepCharacterizationProcess::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    // Ports, step and counts describe a running measurement, so they are reset on entering any
    // other state. This happens before stateChanged is emitted, and listeners find them already
    // cleared.
    if (state != State::Measuring) {
        setActiveAcmPorts({});
        setMeasuringStep(MeasuringStep::None);
        setProgressCounts(0, 0);
    }
    emit stateChanged(state);
}

// Thru and Check map to themselves, None gives no step, and the remaining port states count as
// reflections.
std::optional<AcmSingleStepCharacterizationProcess::MeasuringStep>
AcmSingleStepCharacterizationProcess::measuringStepFor(devices::acm::PortState state)
{
    switch (state) {
    case devices::acm::PortState::Thru:
        return MeasuringStep::Thru;
    case devices::acm::PortState::Check:
        return MeasuringStep::Check;
    case devices::acm::PortState::None:
        return std::nullopt;
    default:
        return MeasuringStep::Reflection;
    }
}

// A report may be partial: empty ports or a port state of None keep what was shown before, while
// the counts are taken from each report.
void AcmSingleStepCharacterizationProcess::handleProcessProgress(
    const AcmCharacterizationProcess::Progress& progress)
{
    if (!progress.acmPorts.empty())
        setActiveAcmPorts(toIntList(progress.acmPorts));
    if (const auto step = measuringStepFor(progress.portState))
        setMeasuringStep(*step);
    setProgressCounts(static_cast<int>(progress.value), static_cast<int>(progress.maximum));
}

void AcmSingleStepCharacterizationProcess::setProgressCounts(int value, int total)
{
    const objkit::Progress progress(value, total);
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void AcmSingleStepCharacterizationProcess::setActiveAcmPorts(const QList<int>& ports)
{
    if (ports == m_activeAcmPorts)
        return;
    m_activeAcmPorts = ports;
    emit activeAcmPortsChanged();
}

void AcmSingleStepCharacterizationProcess::setMeasuringStep(MeasuringStep step)
{
    if (step == m_measuringStep)
        return;
    m_measuringStep = step;
    emit measuringStepChanged();
}

// Four values share one signal, so they are all stored before it is emitted. A change in any one
// of them is enough to send it.
void AcmSingleStepCharacterizationProcess::setError(const QString& message, ErrorKind kind,
                                                    const QList<int>& vnaNumbers, const QList<int>& acmPorts)
{
    if (message == m_errorMessage && kind == m_errorKind && vnaNumbers == m_problemVnaPortNumbers &&
        acmPorts == m_problemAcmPorts)
        return;
    m_errorMessage = message;
    m_errorKind = kind;
    m_problemVnaPortNumbers = vnaNumbers;
    m_problemAcmPorts = acmPorts;
    emit errorMessageChanged();
}

void AcmSingleStepCharacterizationProcess::handleProcessError(const AcmCharacterizationProcess::Error& error)
{
    qCWarning(singleStepLog).noquote() << "Characterization process error occurred:" << errorText(error);
    switch (error.value()) {
    case CharacterizationCode::OrientationFailed:
        // The ports whose orientation stayed unresolved are asked from the process, as the error
        // passed in is used here just for its code and text.
        setError(errorText(error), ErrorKind::AutoOrientation, {},
                 m_process ? toIntList(m_process->lastUnresolvedAcmPorts()) : QList<int>());
        break;
    case CharacterizationCode::PortsNotCalibrated: {
        QList<int> numbers;
        if (m_process) {
            // The process counts ports from 0 and the user from 1: ports 0 and 2 give "Ports 1, 3
            // not calibrated". The list handed to setError holds the raised numbers too.
            for (const int port : m_process->lastUncalibratedVnaPorts())
                numbers.append(port + 1);
        }
        QStringList texts;
        for (const int number : numbers)
            texts.append(QString::number(number));
        const QString message = numbers.size() == 1
                                    ? tr("Port %1 not calibrated")
                                          .arg(numbers.front())
                                    : tr("Ports %1 not calibrated")
                                          .arg(texts.join(QStringLiteral(", ")));
        setError(message, ErrorKind::PortsNotCalibrated, numbers, {});
        break;
    }
    default:
        setError(errorText(error), ErrorKind::Other, {}, {});
        break;
    }
}

// Builds one line from the translated message and its causes, such as "message: cause 1; cause 2".
QString AcmSingleStepCharacterizationProcess::errorText(const AcmCharacterizationProcess::Error& error)
{
    QString text = QCoreApplication::translate("AcmCharacterizationProcess",
                                               AcmCharacterizationProcess::errorMessage(error.value()));
    QStringList causes;
    const auto chain = utils::errorChain(error);
    // Starts at 1 because the text already opens with the message of the error itself. At most
    // four causes of up to 200 characters each are added, which keeps a long chain readable.
    for (std::size_t i = 1; i < chain.size() && causes.size() < 4; ++i)
        causes.append(QString::fromStdString(chain[i]->message()).left(200));
    if (!causes.isEmpty())
        text += QStringLiteral(": ") + causes.join(QStringLiteral("; "));
    return text;
}

} // namespace dud::core

#include <dud/core/acm/moc_acmsinglestepcharacterizationprocess.cpp>
