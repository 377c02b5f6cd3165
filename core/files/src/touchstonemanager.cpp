/*
 * Writes a channel's measured S-parameters to a Touchstone file and brings such a file back into a
 * channel. A save copies the values on the caller's thread under the measurement's data lock,
 * refuses when a supported pair of mapped ports is unmeasured, and hands the copy to a worker task
 * whose progress comes back to the manager as percentages. A recall goes in steps: the file is
 * read and held, checked against the destination and the stimulus, then passed to the channel and
 * dropped. Port maps join the two sides: a save finds the analyzer port by file port, a recall the
 * file port by analyzer port.
 */
#include <dud/core/files/touchstonemanager.h>

#include "abscissamatch.h"
#include "saveprogress.h"

#include <dud/core/channels/measurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/files/corenetworkgridadapter.h>
#include <dud/core/files/filewriteerror.h>
#include <dud/core/files/unmeasureddataerror.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/objkit/selectioncollection.h>
#include <dud/utils/files.h>
#include <dud/utils/progress.h>

#include <netcalc/network/iabscissa.h>
#include <netcalc/network/networkdata.h>
#include <netcalc/network/networkdataadapter.h>
#include <netcalc/network/rangeproxyabscissa.h>
#include <netcalc/touchstone/touchstone.h>

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <expected>
#include <optional>

namespace dud::core {

namespace {

// Everything the save task reads: its own copy of the values, already under file ports.
struct SaveJob
{
    NetworkData data;
    // File port to analyzer port, both zero-based; runSave needs it only to name the columns,
    // since data is already ordered by file port.
    std::map<int, int> map;
    QString path;
    touchstone::WriteOptions options;
    // The task uses it only to emit saveFailed.
    TouchstoneManager* manager = nullptr;
};

// The frequencies of the channel's current stimulus; none without one.
std::unique_ptr<vna::IFrequencyPoints> stimulusPoints(const Measurement& measurement)
{
    const StimulusKeeper* keeper = measurement.stimulusKeeper();
    if (keeper != nullptr && keeper->currentStimulus() != nullptr)
        return keeper->currentStimulus()->makeFrequencyPoints();
    // Zero points, so copyMeasuredData refuses the save as soon as the data's abscissa holds any
    // point.
    return std::make_unique<vna::RangeProxyAbscissa<std::vector<double>>>(std::vector<double>{});
}

// The name of the S-parameter of two analyzer ports (zero-based), as the file's columns name it.
QString parameterName(int testPort, int activePort)
{
    // Receiving port first, source port second: testPort 1 and activePort 0 give "S21".
    return QStringLiteral("S%1%2").arg(testPort + 1).arg(activePort + 1);
}

// Why the measurement's values of the mapped ports are not data yet: the first that the analyzer
// measures and no whole sweep has measured since its values last started again (their placeholders
// are zeros), with why; none when every one is measured. Pairs the analyzer does not measure at all
// are written as zeros.
std::optional<UnmeasuredDataError> unmeasuredValues(const Measurement& measurement, const std::map<int, int>& map)
{
    const SupportedMeasureParameters& supported = measurement.supportedMeasureParams();
    // Only the analyzer ports, the map's values, matter here. Rows follow the file ports, so with
    // ports 0 and 1 mapped in order the pairs are tried as S11, S12, S21, S22 and the first
    // unmeasured one is reported.
    for (const auto& test : map) {
        for (const auto& active : map) {
            const int testPort = test.second;
            const int activePort = active.second;
            const MeasureParameter parameter(constants::scattering(), vna::ScanPorts{testPort, activePort});
            if (!supported.contains(parameter))
                continue;
            const MeasurementDataStorage::ValuesState state = measurement.valuesState(parameter);
            if (state.measured)
                continue;
            const QString name = parameterName(testPort, activePort);
            // Asked before the reset reason, because waiting for another sweep cannot help when
            // the sweeps leave this pair out; Remedy::None keeps windowNotice from advising one.
            if (!measurement.sweepMeasures(parameter))
                return UnmeasuredDataError(
                    QStringLiteral("%1 of the Touchstone file is not measured: the channel's sweeps do not "
                                   "measure port %2 as source (a trace of %1 makes them)")
                        .arg(name)
                        .arg(activePort + 1),
                    UnmeasuredDataError::Remedy::None);
            QString why;
            switch (state.reset) {
            case MeasurementDataStorage::ValuesReset::AbscissaChanged:
                why = QStringLiteral("since the channel's sweep points changed");
                break;
            case MeasurementDataStorage::ValuesReset::PairsChanged:
                why = QStringLiteral("since the channel's measured ports changed");
                break;
            case MeasurementDataStorage::ValuesReset::NeverMeasured:
                why = QStringLiteral("yet");
                break;
            }
            // The two-argument arg() fills both places in one pass, so text inserted for the name
            // is not searched again for place markers.
            return UnmeasuredDataError(QStringLiteral("%1 of the Touchstone file is not measured yet: no whole sweep "
                                                      "has measured it %2")
                                           .arg(name, why),
                                       UnmeasuredDataError::Remedy::SweepMeasuresIt);
        }
    }
    return std::nullopt;
}

// The measured S-parameters of the mapped ports at the stimulus frequencies, copied while the
// pipeline cannot change them; why not, when any of them is not measured.
std::expected<NetworkData, UnmeasuredDataError> copyMeasuredData(Measurement& measurement, const std::map<int, int>& map)
{
    // Taken before the lock; the size check below catches a stimulus whose number of points the
    // data has not followed yet.
    std::unique_ptr<vna::IFrequencyPoints> points = stimulusPoints(measurement);
    measurement.lockData();
    // Releases the data lock on every way out, the early refusals included. Being declared before
    // grid and adapter, it is destroyed after them, so neither outlives the lock.
    struct Unlock
    {
        Measurement& m;
        ~Unlock() { m.unlockData(); }
    } unlock{measurement};

    // Read before the first check, so that a restart of the values at any moment from here to the
    // end of the copy shows as a different number.
    const quint64 generation = measurement.valuesGeneration();
    // Points the stimulus has and the data not yet: a change of them on its way to the data.
    if (const std::shared_ptr<vna::IAbscissa> abscissa = measurement.abscissa();
        !abscissa || abscissa->size() != points->size())
        return std::unexpected(
            UnmeasuredDataError(QStringLiteral("the Touchstone file's values are not measured yet: no whole sweep "
                                               "has measured them since the channel's sweep points changed"),
                                UnmeasuredDataError::Remedy::SweepMeasuresThem));
    if (std::optional<UnmeasuredDataError> unmeasured = unmeasuredValues(measurement, map))
        return std::unexpected(std::move(*unmeasured));
    // Presents the measurement as a network in analyzer ports at the stimulus frequencies; the
    // adapter then reorders it through the map, so its rows and columns are file ports.
    CoreNetworkGridAdapter grid(&measurement, std::move(points), static_cast<int>(map.size()),
                                measurement.supportedMeasureParams());
    NetworkDataAdapter adapter(&grid, map);
    const int ports = adapter.portCount();
    NetworkData data(ports);
    for (int point = 0; point < adapter.pointsCount(); ++point) {
        // One frequency's matrix, row by row: for two ports the order is S11, S12, S21, S22 in
        // file ports.
        QList<std::complex<double>> values;
        values.reserve(static_cast<qsizetype>(ports) * ports);
        for (int row = 0; row < ports; ++row) {
            for (int col = 0; col < ports; ++col)
                values.append(adapter(row, col, point));
        }
        data.addLine(adapter.frequency(point), std::move(values));
    }
    // The values start again only with a change of the points or of the measured pairs, which the data
    // lock does not hold back: one that came while they were copied leaves placeholders among them.
    if (measurement.valuesGeneration() != generation)
        return std::unexpected(
            UnmeasuredDataError(QStringLiteral("the Touchstone file's values are not measured yet: the channel's "
                                               "sweep points or measured ports changed as they were read"),
                                UnmeasuredDataError::Remedy::SweepMeasuresThem));
    return data;
}

// What the window tells of values not measured: why, and what in the window measures them (the
// Trigger menu's modes that sweep).
QString windowNotice(const UnmeasuredDataError& unmeasured)
{
    // The wording follows the remedy: "it" for a single named parameter, "them" for the file's
    // values as a whole, and no advice where sweeping as set up would not measure the pair.
    switch (unmeasured.remedy()) {
    case UnmeasuredDataError::Remedy::SweepMeasuresIt:
        return unmeasured.reason() + QStringLiteral(" (Cont or Single in the Trigger menu measures it)");
    case UnmeasuredDataError::Remedy::SweepMeasuresThem:
        return unmeasured.reason() + QStringLiteral(" (Cont or Single in the Trigger menu measures them)");
    case UnmeasuredDataError::Remedy::None:
        break;
    }
    return unmeasured.reason();
}

// Runs in a worker thread and touches no channel, only the job's copies. A failed write is told
// twice: through saveFailed for the window and as an exception in the future for the caller.
void runSave(QPromise<void>& promise, const SaveJob& job)
{
    touchstone::WriteOptions options = job.options;
    // The column names name the analyzer ports, not the file ports.
    options.parameterName = [map = job.map](int row, int col) {
        return parameterName(map.at(row), map.at(col));
    };
    utils::PromiseReporter<void> reporter(promise);
    if (const auto written = Touchstone::write(job.path, job.data, options, &reporter); !written) {
        // Emitted from the worker thread, so receivers living in another thread get it queued
        // under Qt's automatic connection type.
        emit job.manager->saveFailed(utils::fileSaveErrorText(written.error(), job.path));
        promise.setException(FileWriteError(job.path, written.error()));
    }
}

} // namespace

// m_saveMapping is given a raw pointer to the storage. Members are initialised in the order the
// class declares them, so m_saveStorage has to stay declared ahead of m_saveMapping.
TouchstoneManager::TouchstoneManager(QObject* parent)
    : QObject(parent), m_saveStorage(std::make_unique<objkit::SelectionCollection>()),
      m_saveMapping(std::make_unique<SavePortMappingCollection>(m_saveStorage.get())),
      m_recallMapping(std::make_unique<RecallPortMappingCollection>())
{}

// The mapping goes before the storage it points to; swapping the last two resets would leave it
// with a dangling pointer.
TouchstoneManager::~TouchstoneManager()
{
    m_recallData.reset();
    m_recallMapping.reset();
    m_saveMapping.reset();
    m_saveStorage.reset();
}

// Setting the current value again emits nothing. A save already requested keeps the format it was
// started with.
void TouchstoneManager::setFormat(touchstone::Format format)
{
    if (format == m_format)
        return;
    m_format = format;
    emit formatChanged();
}

void TouchstoneManager::setSeparator(touchstone::Separator separator)
{
    if (separator == m_separator)
        return;
    m_separator = separator;
    emit separatorChanged();
}

void TouchstoneManager::setRecallDestination(touchstone::DataRecallDestination destination)
{
    if (destination == m_recallDestination)
        return;
    m_recallDestination = destination;
    emit recallDestinationChanged();
}

// Emits even for an unchanged value; followSaveProgress has already dropped percentages that do
// not grow, and sends the closing 0.
void TouchstoneManager::setProgress(int value)
{
    m_progress = value;
    emit progressChanged(value);
}

// Sets the analyzer's side of both mappings. The file side of the recall mapping follows later,
// when a file has been read.
void TouchstoneManager::setPortCount(int portCount)
{
    m_saveStorage->reset(portCount);
    m_recallMapping->setVnaPortCount(portCount);
}

// The map iterates by ascending key, so the list is in file port order: 0 to 2 and 1 to 0 give the
// list 2, 0.
QList<int> TouchstoneManager::savedVnaPortsByFilePort() const
{
    QList<int> ports;
    for (const auto& [filePort, vnaPort] : savePortMap())
        ports.append(vnaPort);
    return ports;
}

// emplace keeps the first row if a file port should occur twice.
std::map<int, int> TouchstoneManager::savePortMap() const
{
    std::map<int, int> map;
    for (const PortMapping& row : *m_saveMapping)
        map.emplace(row.filePort, row.vnaPort);
    return map;
}

// Keyed the other way round from savePortMap, because the recall asks for analyzer ports and has
// to find the file's column for them.
std::map<int, int> TouchstoneManager::recallPortMap() const
{
    std::map<int, int> map;
    for (const PortMapping& row : *m_recallMapping)
        map.emplace(row.vnaPort, row.filePort);
    return map;
}

// Any suffix counts and leaves the path alone. Without one, the number of mapped ports makes it:
// "channel" with two rows becomes "channel.s2p".
QString TouchstoneManager::completeFilePath(const QString& filePath) const
{
    if (!QFileInfo(filePath).suffix().isEmpty())
        return filePath;
    return utils::addExtension(filePath, QStringLiteral("s%1p").arg(m_saveMapping->size()));
}

// The channel is read only before this returns, so it may go while the file is still being
// written. An empty map ends at once with a finished future and no file.
QFuture<void> TouchstoneManager::requestSaveDataToTouchstone(const QString& filePath,
                                                             const ChannelFileParts& channel)
{
    std::map<int, int> map = savePortMap();
    if (map.empty())
        return QtFuture::makeReadyFuture();
    if (channel.measurement == nullptr) {
        // The future handed back is already finished and carries the exception, so callers handle
        // this like a failure of the write itself.
        QPromise<void> failed;
        failed.start();
        failed.setException(FileWriteError(filePath));
        failed.finish();
        return failed.future();
    }

    std::expected<NetworkData, UnmeasuredDataError> measured = copyMeasuredData(*channel.measurement, map);
    if (!measured) {
        // Nothing is written, and a file of that name stays as it is.
        emit saveFailed(windowNotice(measured.error()));
        QPromise<void> refused;
        refused.start();
        refused.setException(measured.error());
        refused.finish();
        return refused.future();
    }
    SaveJob job{std::move(*measured), std::move(map), completeFilePath(filePath), {}, this};
    job.options.referenceImpedance = 50.0;
    job.options.parameterType = touchstone::ParameterType::S;
    // Format and separator are copied into the job here, so the worker never reads members that
    // the setters may change meanwhile.
    job.options.format = m_format;
    job.options.separator = m_separator;
    job.options.writeHeader = true;

    QFuture<void> future = QtConcurrent::run(runSave, std::move(job));
    // The watcher becomes a child of this manager, so the request has to be made in the manager's
    // thread; progress then arrives there and stops if the manager goes.
    followSaveProgress(future, this, [this](int value) { setProgress(value); });
    return future;
}

// Replaces data held from an earlier file. An unreadable file leaves nothing held; a file with
// more ports than the analyzer, such as four on a two-port one, is turned down before the mapping
// takes its port count.
touchstone::FileValidity TouchstoneManager::recallDataFromTouchstone(const QString& filePath)
{
    m_recallData = Touchstone::read(filePath, touchstone::Format::Real_Imaginary);
    if (!m_recallData) {
        clearRecallData();
        return touchstone::FileValidity::Invalid;
    }
    const int filePorts = m_recallData->network.portCount();
    if (filePorts > m_recallMapping->vnaPortCount())
        return touchstone::FileValidity::FilePortsMoreThanVna;
    m_recallMapping->setFilePortCount(filePorts);
    return touchstone::FileValidity::Valid;
}

// Both ports of the trace must be mapped: with only analyzer port 0 in the map, S11 passes and S21
// does not. A trace without ports is not recallable.
bool TouchstoneManager::isTraceRecallable(const TraceController& traces, const TraceView* trace,
                                          const std::map<int, int>& map) const
{
    if (trace == nullptr)
        return false;
    const std::optional<vna::ScanPorts> ports = traces.portsForTrace(trace);
    return ports && map.contains(ports->testPort) && map.contains(ports->activePort);
}

// Changes nothing, so it can be asked again after a new destination or mapping. Ports are judged
// before frequencies: when both are wrong the answer is PortsMismatch.
touchstone::DataValidity TouchstoneManager::checkRecallData(const ChannelFileParts& channel) const
{
    if (channel.measurement == nullptr || channel.traces == nullptr || !m_recallData)
        return touchstone::DataValidity::Invalid;

    const std::map<int, int> map = recallPortMap();
    const TraceController& traces = *channel.traces;
    switch (m_recallDestination) {
    case touchstone::DataRecallDestination::ToActiveTraceMemory:
        if (!isTraceRecallable(traces, traces.activeTrace(), map))
            return touchstone::DataValidity::PortsMismatch;
        break;
    case touchstone::DataRecallDestination::ToAllTracesMemory:
        // One trace with an unmapped port refuses the whole recall.
        for (const TraceView* trace : *traces.traces()) {
            if (!isTraceRecallable(traces, trace, map))
                return touchstone::DataValidity::PortsMismatch;
        }
        break;
    // No existing trace receives the data, so no trace's ports have to be covered.
    case touchstone::DataRecallDestination::ToStaticTrace:
        break;
    }

    const StimulusKeeper* keeper = channel.measurement->stimulusKeeper();
    const std::shared_ptr<vna::IAbscissa> abscissa = keeper ? keeper->abscissa() : nullptr;
    if (!abscissa || !abscissasMatch(*abscissa, m_recallData->network.frequencies()))
        return touchstone::DataValidity::AbscissaMismatch;
    return touchstone::DataValidity::Valid;
}

// Does not run checkRecallData itself. Once the channel has been asked, the held data is dropped
// whether it accepted or refused, so another attempt needs the file read again.
bool TouchstoneManager::recallDataToChannel(const ChannelFileParts& channel,
                                            touchstone::DataRecallStrategy strategy, QString* error)
{
    if (!m_recallData || !channel.recallData)
        return false;
    NetworkDataAdapter adapter(&m_recallData->network, recallPortMap());
    const std::optional<QString> refused = channel.recallData(adapter, m_recallDestination, strategy);
    // Only after the call above, since the adapter reads through a pointer into m_recallData.
    clearRecallData();
    if (refused && error != nullptr)
        *error = *refused;
    return !refused;
}

// The text stays empty unless the channel's recallData refuses with a reason.
QString TouchstoneManager::recallDataToChannel(Channel* channel, touchstone::DataRecallStrategy strategy)
{
    QString error;
    recallDataToChannel(ChannelFileParts::of(channel), strategy, &error);
    return error;
}

QFuture<void> TouchstoneManager::requestSaveDataToTouchstone(const QString& filePath, Channel* channel)
{
    return requestSaveDataToTouchstone(filePath, ChannelFileParts::of(channel));
}

touchstone::DataValidity TouchstoneManager::checkRecallData(Channel* channel) const
{
    return checkRecallData(ChannelFileParts::of(channel));
}

// The mapping loses its file ports together with the data, so the two never describe different
// files.
void TouchstoneManager::clearRecallData()
{
    m_recallData.reset();
    m_recallMapping->setFilePortCount(0);
}

} // namespace dud::core

#include <dud/core/files/moc_touchstonemanager.cpp>
