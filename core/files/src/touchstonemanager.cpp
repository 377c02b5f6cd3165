#include <dud/core/files/touchstonemanager.h>

#include "abscissamatch.h"
#include "saveprogress.h"

#include <dud/core/channels/measurement.h>
#include <dud/core/files/corenetworkgridadapter.h>
#include <dud/core/files/filewriteerror.h>
#include <dud/core/traces/tracecollection.h>
#include <dud/core/traces/tracecontroller.h>
#include <dud/core/traces/traceview.h>
#include <dud/objkit/selectioncollection.h>
#include <dud/utils/files.h>
#include <dud/utils/progress.h>

#include <netcalc/network/iabscissa.h>
#include <netcalc/network/networkdataadapter.h>
#include <netcalc/network/rangeproxyabscissa.h>
#include <netcalc/touchstone/touchstone.h>

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace dud::core {

namespace {

// Everything the save task reads, copied on the caller's thread.
struct SaveJob
{
    Measurement* measurement;
    std::map<int, int> map;
    QString path;
    touchstone::WriteOptions options;
};

void runSave(QPromise<void>& promise, const SaveJob& job)
{
    Measurement& measurement = *job.measurement;
    // The pipeline cannot change the data from the first read to the last.
    measurement.lockData();
    struct Unlock
    {
        Measurement& m;
        ~Unlock() { m.unlockData(); }
    } unlock{measurement};

    std::vector<double> points;
    if (const std::shared_ptr<vna::IAbscissa> abscissa = measurement.abscissa()) {
        points.reserve(static_cast<std::size_t>(abscissa->size()));
        for (int i = 0; i < abscissa->size(); ++i)
            points.push_back(abscissa->at(i));
    }
    CoreNetworkGridAdapter grid(
        &measurement, std::make_unique<vna::RangeProxyAbscissa<std::vector<double>>>(std::move(points)),
        static_cast<int>(job.map.size()), measurement.supportedMeasureParams());
    NetworkDataAdapter adapter(&grid, job.map);
    touchstone::WriteOptions options = job.options;
    // The column names name the analyzer ports, not the file ports.
    options.parameterName = [map = job.map](int row, int col) {
        return QStringLiteral("S%1%2").arg(map.at(row) + 1).arg(map.at(col) + 1);
    };
    utils::PromiseReporter<void> reporter(promise);
    if (!Touchstone::write(job.path, adapter, options, &reporter))
        promise.setException(FileWriteError(job.path));
}

} // namespace

TouchstoneManager::TouchstoneManager(QObject* parent)
    : QObject(parent), m_saveStorage(std::make_unique<objkit::SelectionCollection>()),
      m_saveMapping(std::make_unique<SavePortMappingCollection>(m_saveStorage.get())),
      m_recallMapping(std::make_unique<RecallPortMappingCollection>())
{}

TouchstoneManager::~TouchstoneManager()
{
    m_recallData.reset();
    m_recallMapping.reset();
    m_saveMapping.reset();
    m_saveStorage.reset();
}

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

void TouchstoneManager::setProgress(int value)
{
    m_progress = value;
    emit progressChanged(value);
}

void TouchstoneManager::setPortCount(int portCount)
{
    m_saveStorage->reset(portCount);
    m_recallMapping->setVnaPortCount(portCount);
}

QList<int> TouchstoneManager::savedVnaPortsByFilePort() const
{
    QList<int> ports;
    for (const auto& [filePort, vnaPort] : savePortMap())
        ports.append(vnaPort);
    return ports;
}

std::map<int, int> TouchstoneManager::savePortMap() const
{
    std::map<int, int> map;
    for (const PortMapping& row : *m_saveMapping)
        map.emplace(row.filePort, row.vnaPort);
    return map;
}

std::map<int, int> TouchstoneManager::recallPortMap() const
{
    std::map<int, int> map;
    for (const PortMapping& row : *m_recallMapping)
        map.emplace(row.vnaPort, row.filePort);
    return map;
}

QString TouchstoneManager::completeFilePath(const QString& filePath) const
{
    if (!QFileInfo(filePath).suffix().isEmpty())
        return filePath;
    return utils::addExtension(filePath, QStringLiteral("s%1p").arg(m_saveMapping->size()));
}

QFuture<void> TouchstoneManager::requestSaveDataToTouchstone(const QString& filePath,
                                                             const ChannelFileParts& channel)
{
    std::map<int, int> map = savePortMap();
    if (map.empty())
        return QtFuture::makeReadyFuture();
    if (channel.measurement == nullptr) {
        QPromise<void> failed;
        failed.start();
        failed.setException(FileWriteError(filePath));
        failed.finish();
        return failed.future();
    }

    SaveJob job{channel.measurement, std::move(map), completeFilePath(filePath), {}};
    job.options.referenceImpedance = 50.0;
    job.options.parameterType = touchstone::ParameterType::S;
    job.options.format = m_format;
    job.options.separator = m_separator;
    job.options.writeHeader = true;

    QFuture<void> future = QtConcurrent::run(runSave, std::move(job));
    followSaveProgress(future, this, [this](int value) { setProgress(value); });
    return future;
}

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

bool TouchstoneManager::isTraceRecallable(const TraceController& traces, const TraceView* trace,
                                          const std::map<int, int>& map) const
{
    if (trace == nullptr)
        return false;
    const std::optional<vna::ScanPorts> ports = traces.portsForTrace(trace);
    return ports && map.contains(ports->testPort) && map.contains(ports->activePort);
}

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
        for (const TraceView* trace : *traces.traces()) {
            if (!isTraceRecallable(traces, trace, map))
                return touchstone::DataValidity::PortsMismatch;
        }
        break;
    case touchstone::DataRecallDestination::ToStaticTrace:
        break;
    }

    const std::shared_ptr<vna::IAbscissa> abscissa = channel.measurement->abscissa();
    if (!abscissa || !abscissasMatch(*abscissa, m_recallData->network.frequencies()))
        return touchstone::DataValidity::AbscissaMismatch;
    return touchstone::DataValidity::Valid;
}

bool TouchstoneManager::recallDataToChannel(const ChannelFileParts& channel,
                                            touchstone::DataRecallStrategy strategy)
{
    if (!m_recallData || !channel.recallData)
        return false;
    NetworkDataAdapter adapter(&m_recallData->network, recallPortMap());
    channel.recallData(adapter, m_recallDestination, strategy);
    clearRecallData();
    return true;
}

void TouchstoneManager::clearRecallData()
{
    m_recallData.reset();
    m_recallMapping->setFilePortCount(0);
}

} // namespace dud::core
