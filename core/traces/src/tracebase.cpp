#include <dud/core/traces/tracebase.h>

#include "continuation.h"

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/phasestages.h>
#include <dud/core/stages/smoothingstage.h>
#include <dud/core/stages/timedomainstage.h>
#include <dud/core/stages/traceformatstage.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/core/traces/traceconstants.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

namespace dud::core {

TraceBase::TraceBase(std::shared_ptr<BaseTraceSourceDataStage> dataCollector,
                     std::unique_ptr<MeasurementFormatBase> measurementFormat,
                     utils::Association<const CableCorrectionSettings> cableCorrectionSettings)
    : m_dataCollector(std::move(dataCollector)), m_phaseOffset(std::make_shared<TraceDataPhaseOffsetStage>()),
      m_electricalDelay(std::make_shared<TraceDataElectricalDelayStage>()),
      m_timeDomain(std::make_shared<TraceDataTimeDomainTransformationStage>()),
      m_gating(std::make_shared<TraceDataGatingStage>()),
      m_format(std::make_shared<TraceDataFormatStage>(std::move(measurementFormat))),
      m_smoothing(std::make_shared<TraceDataSmoothingStage>()),
      m_dataStageOutput(std::make_unique<TraceDataOutput>()), m_output(std::make_unique<TraceDataOutput>()),
      m_cableCorrectionSettings(std::move(cableCorrectionSettings))
{
    enterStage(constants::dataCollector(), m_dataCollector);
    enterStage(constants::gating(), m_gating);
    enterStage(constants::phaseOffset(), m_phaseOffset);
    enterStage(constants::electricalDelay(), m_electricalDelay);
    enterStage(constants::format(), m_format);
    enterStage(constants::smoothing(), m_smoothing);
    enterStage(constants::timeDomain(), m_timeDomain);

    connect(m_dataCollector.get(), &pipe::Element::eventHandled, this,
            [this](const std::shared_ptr<pipe::Event>& event) {
                if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get()))
                    m_dataStageOutput->setAbscissa(changed->abscissa());
            });
    TraceDataOutput* dataOutput = m_dataStageOutput.get();
    TraceStage* collector = m_dataCollector.get();
    connect(collector, &TraceStage::dataReady, dataOutput,
            [this, collector, dataOutput](utils::Segment segment) {
                feedOutput(collector, dataOutput, segment);
            });

    // A changed cable changes what the time domain and gating compute.
    if (const CableCorrectionSettings* cable = m_cableCorrectionSettings.get()) {
        const auto reconfigure = [this] { onDataConfigurationChanged(); };
        connect(cable, &CableCorrectionSettings::isEnabledChanged, this, reconfigure);
        connect(cable, &CableCorrectionSettings::velocityFactorChanged, this, reconfigure);
        connect(cable, &CableCorrectionSettings::lossChanged, this, reconfigure);
        connect(cable, &CableCorrectionSettings::frequencyChanged, this, reconfigure);
    }
    connect(m_format.get(), &TraceDataFormatStage::formatChanged, this, &ITrace::formatChanged);
}

TraceBase::~TraceBase()
{
    for (const auto& connection : std::as_const(m_pipelineConnections))
        disconnect(connection);
}

void TraceBase::enterStage(const dud::id& stageId, std::shared_ptr<TraceStage> stage)
{
    m_stages.insert(stageId, std::move(stage));
}

TraceStage* TraceBase::stage(const dud::id& stageId) const
{
    const auto it = m_stages.constFind(stageId);
    return it == m_stages.cend() ? nullptr : it->get();
}

const QList<dud::id>& TraceBase::supportedStages() const
{
    static const QList<dud::id> stages{constants::dataCollector(),   constants::phaseOffset(),
                                       constants::electricalDelay(), constants::gating(),
                                       constants::timeDomain(),      constants::format(),
                                       constants::smoothing()};
    return stages;
}

void TraceBase::initializePipeline()
{
    setupStagesData();
    m_pipeline.requestSetState(pipe::State::Running);
    auto* last = dynamic_cast<TraceStage*>(m_pipeline.last().get());
    if (last) {
        TraceDataOutput* output = m_output.get();
        m_pipelineConnections.append(
            connect(last, &TraceStage::dataReady, output,
                    [this, last, output](utils::Segment segment) { feedOutput(last, output, segment); }));
        m_pipelineConnections.append(
            connect(last, &pipe::Element::eventHandled, this, &TraceBase::onLastStageEvent));
    }
    setupPipeline();
}

void TraceBase::deinitializePipeline()
{
    for (const auto& connection : std::as_const(m_pipelineConnections))
        disconnect(connection);
    m_pipelineConnections.clear();
    m_pipeline.clear();
}

void TraceBase::setupStagesData()
{
    chainStages(m_pipeline, {m_dataCollector, m_phaseOffset, m_electricalDelay, m_gating, m_timeDomain,
                             m_format, m_smoothing});
    setupDataStage();
    setupStagesInputData();
}

void TraceBase::setupStagesInputData()
{
    const QList<dud::id>& stages = supportedStages();
    for (qsizetype i = 0; i + 1 < stages.size(); ++i) {
        TraceStage* previous = stage(stages[i]);
        TraceStage* next = stage(stages[i + 1]);
        if (!previous || !next)
            continue;
        if (auto* modifier = dynamic_cast<DirectDataModifierStage*>(next))
            modifier->setInputData(previous->stageData());
        else if (auto* immutable = dynamic_cast<ImmutableInputStage*>(next))
            immutable->setInputData(previous->stageData());
    }
}

void TraceBase::setCalculationThread(QThread* thread)
{
    m_pipeline.setElementsThread(thread);
}

bool TraceBase::setInputData(QList<std::complex<double>> values)
{
    const auto abscissa = dataAbscissa();
    if (!abscissa || values.size() != abscissa->size())
        return false;
    m_dataCollector->requestSetData(std::move(values));
    return true;
}

bool TraceBase::setOutputData(QList<std::complex<double>> values)
{
    const auto abscissa = dataAbscissa();
    if (!abscissa || values.size() != abscissa->size())
        return false;
    m_output->setData(0, dud::view<std::complex<double>>(values.constData(), values.size()));
    return true;
}

void TraceBase::setTraceConfigurationDisplayingName(const QString& name)
{
    if (name == m_configurationDisplayingName)
        return;
    m_configurationDisplayingName = name;
    emit traceConfigurationDisplayingNameChanged();
}

trace::DataFormat TraceBase::format() const
{
    return m_format->format();
}

QFuture<void> TraceBase::requestSetFormat(trace::DataFormat format)
{
    return requestThenRestartFrom(m_format->requestSetFormat(format), m_format.get());
}

QFuture<void> TraceBase::requestSetElectricalDelay(double seconds)
{
    return requestThenRestartFrom(m_electricalDelay->requestSetElectricalDelay(seconds),
                                  m_electricalDelay.get());
}

const TraceStage* TraceBase::stageByType(const dud::id& stageId) const
{
    return stage(stageId);
}

void TraceBase::setStageByType(const TraceStage* other, const dud::id& stageId)
{
    TraceStage* own = stage(stageId);
    if (other && own)
        own->copyTraceStageSettings(*other);
}

void TraceBase::copyTraceSettings(const ITrace* other)
{
    if (!other)
        return;
    for (const dud::id& stageId : supportedStages())
        setStageByType(other->stageByType(stageId), stageId);
}

std::shared_ptr<TraceStageData> TraceBase::formatStageSourceData() const
{
    const QList<dud::id>& stages = supportedStages();
    const qsizetype index = stages.indexOf(constants::format());
    if (index < 1)
        return nullptr;
    const TraceStage* previous = stage(stages[index - 1]);
    return previous ? previous->stageData().lock() : nullptr;
}

void TraceBase::feedOutput(TraceStage* stage, TraceDataOutput* output, utils::Segment segment)
{
    const auto data = stage->stageData().lock();
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    output->setUnitType(data->unitType);
    const qsizetype size = data->data.size();
    const qsizetype begin = segment.begin();
    if (begin < 0 || begin > size)
        return;
    const qsizetype count =
        segment.isOpen() ? size - begin : std::min<qsizetype>(segment.length(), size - begin);
    output->setData(segment.begin(), dud::view<std::complex<double>>(data->data.constData() + begin, count));
}

void TraceBase::onLastStageEvent(const std::shared_ptr<pipe::Event>& event)
{
    const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get());
    if (!changed)
        return;
    if (!m_output->abscissa()) {
        m_output->setAbscissa(changed->abscissa());
        return;
    }
    const units::UnitType previous = m_output->abscissa()->unitType();
    m_output->setAbscissa(changed->abscissa());
    if (changed->abscissa() && changed->abscissa()->unitType() != previous)
        emit abscissaUnitTypeChanged();
}

int TraceBase::findLastImmutableInputStageUpTo(int position) const
{
    if (position < 1)
        return 0;
    for (int i = position; i >= 1; --i) {
        if (dynamic_cast<const ImmutableInputStage*>(m_pipeline.at(i).get()))
            return i;
    }
    return 0;
}

QFuture<void> TraceBase::requestRestartProcessing(int position)
{
    const utils::Segment segment = dataFullSegment();
    if (!segment.isValid())
        return utils::readyFuture();
    const int start = findLastImmutableInputStageUpTo(position);
    auto* startStage = dynamic_cast<TraceStage*>(m_pipeline.at(start).get());
    if (!startStage)
        return utils::readyFuture();
    const std::weak_ptr<pipe::Element> weakStage = m_pipeline.at(start);
    const QFuture<void> handled = m_pipeline.handleEvent(std::make_shared<TraceConfigurationChangedEvent>());
    return details::then(handled, this, [weakStage, segment] {
        const auto element = weakStage.lock();
        auto* target = dynamic_cast<TraceStage*>(element.get());
        return target ? target->requestChain(segment) : utils::readyFuture();
    });
}

QFuture<void> TraceBase::requestRestartFromStage(const TraceStage* stage)
{
    const int position = m_pipeline.indexOf(stage);
    if (position < 0)
        return utils::readyFuture();
    return requestRestartProcessing(position);
}

QFuture<void> TraceBase::requestThenRestartFrom(QFuture<void> request, const TraceStage* stage)
{
    return details::then(request, this, [this, stage] { return requestRestartFromStage(stage); });
}

QFuture<void> TraceBase::onBeginUpdateAbscissa()
{
    return details::then(m_pipeline.requestSetState(pipe::State::Stopped), this,
                         [this] { emit abscissaAboutToBeChanged(); });
}

QFuture<void> TraceBase::onEndUpdateAbscissa()
{
    return details::then(m_pipeline.requestSetState(pipe::State::Running), this, [this] {
        requestUpdateAbscissa();
        emit abscissaChanged();
    });
}

QFuture<void> TraceBase::onDataConfigurationChanged()
{
    return utils::readyFuture();
}

QFuture<void> TraceBase::requestUpdateAbscissa()
{
    const auto abscissa = dataAbscissa();
    if (abscissa == m_output->abscissa())
        return utils::readyFuture();
    const QFuture<void> handled = m_pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(abscissa));
    return details::then(handled, this, [this] { return requestRestartProcessing(); });
}

void TraceBase::saveStagesSettings(QSettings& settings) const
{
    for (const dud::id& stageId : supportedStages()) {
        const TraceStage* own = stage(stageId);
        if (!own)
            continue;
        settings.beginGroup(stageSettingsGroup(stageId));
        own->save(settings);
        settings.endGroup();
    }
}

void TraceBase::recallStagesSettings(QSettings& settings)
{
    for (const dud::id& stageId : supportedStages()) {
        TraceStage* own = stage(stageId);
        if (!own)
            continue;
        settings.beginGroup(stageSettingsGroup(stageId));
        own->recall(settings);
        settings.endGroup();
    }
}

} // namespace dud::core
