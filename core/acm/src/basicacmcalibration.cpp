#include <dud/core/acm/basicacmcalibration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/devices/vnabase.h>

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

namespace dud::core {

namespace {

using CalibrationCode = AcmCalibrationProcess::ErrorCode;

QString codeText(CalibrationCode code)
{
    const auto tr = [](const char* text) {
        return BasicAcmSingleStepCalibrationProcess::tr(text);
    };
    switch (code) {
    case CalibrationCode::UnknownError:
        return tr("Unknown error during ACM calibration");
    case CalibrationCode::NoAcmDevice:
    case CalibrationCode::NoVnaDevice:
    case CalibrationCode::NoChannel:
    case CalibrationCode::KitNotConfigured:
    case CalibrationCode::ChooseCalibrationFailed:
    case CalibrationCode::MeasurementCreationFailed:
    case CalibrationCode::InvalidMeasurement:
    case CalibrationCode::OperationInProgress:
        return tr("Internal error during ACM configuration");
    case CalibrationCode::AcmDeviceError:
        return tr("Error response from ACM device");
    case CalibrationCode::CorrectorCreationFailed:
        return tr("Failed to create calibration corrector");
    case CalibrationCode::ChannelConfigurationChanged:
        return tr("Measurement interrupted by a configuration change");
    case CalibrationCode::OrientationFailed:
        return tr("Auto orientation error. Check connection or map the ports manually");
    case CalibrationCode::CharacterizationEmpty:
        return tr("Selected characterization is empty");
    case CalibrationCode::CharacterizationReadFailed:
        return tr("Failed to read the selected characterization from the ACM");
    case CalibrationCode::StimulusOutsideCharacterization:
        return tr("Stimulus range exceeds the ACM characterization frequency range");
    }
    return tr("Unknown error during ACM calibration");
}

// The messages of the error's causes, outermost first.
QStringList causeMessages(const AcmCalibrationProcess::Error& error)
{
    QStringList messages;
    const auto chain = utils::errorChain(error);
    for (std::size_t i = 1; i < chain.size(); ++i)
        messages << QString::fromStdString(chain[i]->message());
    return messages;
}

} // namespace

BasicAcmSingleStepCalibrationProcess::BasicAcmSingleStepCalibrationProcess(
    AcmCalibrationProcess::Config config, utils::Association<AcmCalibrationProcess> process)
    : m_process(process), m_config(std::move(config))
{
    if (!m_process)
        return;
    connect(m_process.get(), &AcmCalibrationProcess::stateChanged, this,
            [this](AcmCalibrationProcess::State, AcmCalibrationProcess::State state) {
                setErrorMessage(QString());
                setState(static_cast<State>(state));
            });
    connect(m_process.get(), &AcmCalibrationProcess::errorOccurred, this,
            [this](const AcmCalibrationProcess::Error& error) {
                qWarning().noquote() << "Calibration process error occurred:" << logText(error);
                setErrorMessage(userText(error));
            });
}

BasicAcmSingleStepCalibrationProcess::~BasicAcmSingleStepCalibrationProcess() = default;

std::optional<AcmCalibrationProcess::ErrorCode> BasicAcmSingleStepCalibrationProcess::lastErrorCode() const
{
    if (!m_process)
        return std::nullopt;
    const auto error = m_process->lastRunError();
    return error ? std::optional(error->value()) : std::nullopt;
}

QString BasicAcmSingleStepCalibrationProcess::lastErrorText() const
{
    if (!m_process)
        return {};
    const auto error = m_process->lastRunError();
    return error ? userText(*error) : QString();
}

void BasicAcmSingleStepCalibrationProcess::startCalibration()
{
    if (m_state != Idle || !m_process)
        return;
    if (!vnaConnected()) {
        setErrorMessage(tr("VNA is not connected."));
        return;
    }
    m_process->setup(m_config);
}

void BasicAcmSingleStepCalibrationProcess::triggerMeasurement()
{
    if ((m_state != ReadyToMeasure && m_state != ReadyToApply) || !m_process)
        return;
    if (!vnaConnected()) {
        setErrorMessage(tr("VNA is not connected."));
        return;
    }
    if (m_config.autoOrientation && m_state == ReadyToMeasure)
        m_process->detectOrientation();
    else
        m_process->measure();
}

void BasicAcmSingleStepCalibrationProcess::cancel()
{
    if (m_process)
        m_process->cancelMeasure();
}

void BasicAcmSingleStepCalibrationProcess::applyCorrection()
{
    if (m_state == ReadyToApply && m_process)
        m_process->applyCorrection();
}

QString BasicAcmSingleStepCalibrationProcess::userText(const AcmCalibrationProcess::Error& error)
{
    QString text = codeText(error.value());
    const QStringList causes = causeMessages(error);
    if (!causes.isEmpty())
        text += QStringLiteral(": ") + causes.join(QStringLiteral("; "));
    return text;
}

QString BasicAcmSingleStepCalibrationProcess::logText(const AcmCalibrationProcess::Error& error)
{
    QString text = QString::fromStdString(error.message());
    for (const QString& cause : causeMessages(error))
        text += QStringLiteral("\n  ") + cause;
    return text;
}

void BasicAcmSingleStepCalibrationProcess::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void BasicAcmSingleStepCalibrationProcess::setErrorMessage(const QString& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

bool BasicAcmSingleStepCalibrationProcess::vnaConnected() const
{
    return m_config.vnaDevice && m_config.vnaDevice->isAlive() &&
           (*m_config.vnaDevice)->connectionState() == devices::VnaBase::Connected;
}

BasicAcmCalibration::BasicAcmCalibration(utils::Association<AcmCollection> acms,
                                         utils::Association<TriggerControl> triggerControl,
                                         utils::Association<ChannelController> channelController,
                                         utils::Association<ConnectorCollection> connectors,
                                         utils::Association<SystemImpedanceController> impedance,
                                         QObject* parent)
    : QuickCalibration(parent), m_acms(acms), m_triggerControl(triggerControl),
      m_channelController(channelController), m_connectors(connectors), m_impedance(impedance),
      m_configuration(std::make_unique<BasicAcmCalibrationConfig>(acms, channelController))
{
    if (m_acms) {
        connect(m_acms.get(), &AcmCollection::acmDeviceViewAboutToBeRemoved, this,
                &BasicAcmCalibration::onAcmDeviceViewAboutToBeRemoved);
    }
    // A run whose module is no longer cabled to the calibrated ports (or no longer the settings' module)
    // stops before anything more is measured or applied; the settings say why.
    const auto stopWhenUncabled = [this] {
        if (state() != InProgress)
            return;
        if (m_configuration->errorStatus() == BasicAcmCalibrationConfig::AcmDeviceNotConnected ||
            m_configuration->acmDeviceView() != m_runningAcm.data())
            cancelCalibration();
    };
    connect(m_configuration.get(), &BasicAcmCalibrationConfig::errorStatusChanged, this, stopWhenUncabled);
    connect(m_configuration.get(), &BasicAcmCalibrationConfig::acmDeviceViewChanged, this, stopWhenUncabled);
}

BasicAcmCalibration::~BasicAcmCalibration()
{
    stopWatchingStimulus();
    // The front goes before the process it watches, the process before the settings.
    m_process.reset();
    m_calibrationProcess.reset();
    m_retired.clear();
}

void BasicAcmCalibration::setVnaDeviceView(devices::VnaBase* vna)
{
    m_vna = vna;
    m_configuration->setVnaDeviceView(vna);
}

void BasicAcmCalibration::initialize()
{
    if (state() != Uninitialized)
        return;
    m_configuration->setVnaDeviceView(m_vna.data());
    setState(Configuration);
}

void BasicAcmCalibration::deinitialize()
{
    setState(Uninitialized);
    stopWatchingStimulus();
    if (m_process)
        m_process->cancel();
    if (m_calibrationProcess)
        m_calibrationProcess->cancelCalibration();
    retireProcesses();
    emit processChanged();
}

void BasicAcmCalibration::retireProcesses()
{
    m_runningAcm.clear();
    if (!m_process && !m_calibrationProcess)
        return;
    for (QObject* retired :
         {static_cast<QObject*>(m_process.get()), static_cast<QObject*>(m_calibrationProcess.get())}) {
        if (retired)
            disconnect(retired, nullptr, this, nullptr);
    }
    // The front first: it watches the process.
    m_retired.push_back(std::move(m_process));
    m_retired.push_back(std::move(m_calibrationProcess));
    QMetaObject::invokeMethod(
        this, [this] { m_retired.clear(); }, Qt::QueuedConnection);
}

AcmCalibrationProcess::Config BasicAcmCalibration::processConfig() const
{
    const BasicAcmCalibrationConfig& settings = *m_configuration;
    AcmCalibrationProcess::Config config;
    if (AcmDeviceView* view = settings.acmDeviceView())
        config.acmDevice = view->acmDevice();
    if (devices::VnaBase* vna = settings.vnaDeviceView())
        config.vnaDevice = utils::Association<const devices::VnaBase>(vna);
    if (Channel* channel = m_channelController ? m_channelController->activeChannel() : nullptr)
        config.channel = utils::Association<Channel>(channel);
    for (const auto& relation : settings.portRelations())
        config.portRelations.push_back({static_cast<std::uint32_t>(relation.acmPort), relation.vnaPort});
    if (settings.sourcePortRelationIndex() >= 0)
        config.sourcePortRelationIndex = static_cast<std::uint32_t>(settings.sourcePortRelationIndex());
    config.characterizationIndex = settings.characterizationIndex();
    config.calibrationType = settings.calibrationType();
    config.autoOrientation = settings.orientation() == BasicAcmCalibrationConfig::Auto;
    return config;
}

void BasicAcmCalibration::startCalibration()
{
    if (state() != Configuration || !m_configuration)
        return;
    // A module cabled to none of the calibrated ports is never measured: the settings say why.
    if (!m_configuration->moduleFitsThePorts())
        return;
    auto calibrationProcess = std::make_unique<AcmCalibrationProcess>(m_triggerControl, m_channelController,
                                                                      m_connectors, m_impedance);
    connect(calibrationProcess.get(), &AcmCalibrationProcess::orientationDetected, this,
            [this](const AcmCalibrationProcess::Config::PortRelations& relations) {
                std::vector<BasicAcmCalibrationConfig::PortRelation> detected;
                for (const auto& relation : relations)
                    detected.push_back({relation.vnaPort, static_cast<std::int32_t>(relation.acmPort)});
                m_configuration->setPortRelations(detected);
            });
    retireProcesses();
    m_calibrationProcess = std::move(calibrationProcess);
    m_process =
        std::make_unique<BasicAcmSingleStepCalibrationProcess>(processConfig(), m_calibrationProcess.get());
    m_runningAcm = m_configuration->acmDeviceView();
    connect(m_process.get(), &BasicAcmSingleStepCalibrationProcess::stateChanged, this,
            [this](BasicAcmSingleStepCalibrationProcess::State state) {
                if (state != BasicAcmSingleStepCalibrationProcess::Completed)
                    return;
                stopWatchingStimulus();
                setState(Finished);
            });
    emit processChanged();
    watchStimulus();
    m_process->startCalibration();
    setState(InProgress);
}

void BasicAcmCalibration::cancelCalibration()
{
    if (state() != InProgress || !m_process)
        return;
    stopWatchingStimulus();
    m_process->cancel();
    if (m_calibrationProcess)
        m_calibrationProcess->cancelCalibration();
    retireProcesses();
    emit processChanged();
    setState(Configuration);
}

void BasicAcmCalibration::watchStimulus()
{
    Channel* active = m_channelController ? m_channelController->activeChannel() : nullptr;
    if (active == m_watchedChannel.data())
        return;
    stopWatchingStimulus();
    m_watchedChannel = active;
    if (active && active->measurement()) {
        m_stimulusConnection =
            connect(active->measurement()->stimulusKeeper(), &StimulusKeeper::configurationChanged, this,
                    &BasicAcmCalibration::cancelCalibration);
    }
}

void BasicAcmCalibration::stopWatchingStimulus()
{
    QObject::disconnect(m_stimulusConnection);
    m_watchedChannel.clear();
}

void BasicAcmCalibration::onAcmDeviceViewAboutToBeRemoved(AcmDeviceView* view)
{
    if (state() != InProgress || !view)
        return;
    if (view == m_runningAcm.data() || view == m_configuration->acmDeviceView())
        cancelCalibration();
}

} // namespace dud::core

#include <dud/core/acm/moc_basicacmcalibration.cpp>
