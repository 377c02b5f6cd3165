/*
 * Embeds or de-embeds two-port fixtures at the ports of a measured network. Each port has a record
 * with its fixture and switch under m_portMutex; from these, prepare builds transfer blocks at the
 * sweep's points in m_prepared, under m_preparedMutex, when a fixture, a switch or the abscissa
 * changes. Chunks reach chainImpl, which holds them back until the scan is complete and then works
 * on the table in place, alone through processSegment or fused with other stages through
 * composePortMaps. Where both mutexes are held, m_portMutex is taken first. m_generation grows as
 * the fixtures change.
 */
#include <dud/core/stages/embeddeembedstage.h>

#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/utils/sizedlist.h>
#include <dud/core/stages/networkdatafile.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>

namespace dud::core {

namespace {
// Fixture files of a state are network-data files of two-port fixtures; how many points they may
// hold together was weighed with the state before it is recalled.
NetworkData readFixtureFile(const QString& path)
{
    NetworkData network = loadNetworkDataFile(path);
    // Anything but a two-port network with points comes back empty, and recall then leaves the
    // port's fixture as it was.
    if (network.portCount() != 2 || network.pointsCount() < 1)
        return {};
    return network;
}

QString stageName(vna::embedding::Type type)
{
    return type == vna::embedding::Embedding ? "Embedding" : "De-embedding";
}

// The codes are the error values of the embedding calculation, cast to int in processSegment.
QString errorMessage(int code)
{
    switch (code) {
    case 0:
        return "matrix calculation error";
    case 1:
        return "invalid matrix determinant";
    case 2:
        return "operation is not supported";
    default:
        return "unknown error";
    }
}
} // namespace

// The stage listens to its own signals: a request changes a switch and emits, and the slots bring
// the prepared fixtures up to date. A negative port count is taken as 0 and gives a stage without
// records.
EmbedDeembedStage::EmbedDeembedStage(vna::embedding::Type type, int portCount,
                                     const std::map<int, std::set<int>>& receiversBySourcePort)
    : ChannelMathProcessingStage(nullptr), m_type(type), m_portCount(std::max(portCount, 0)),
      m_receiversBySourcePort(receiversBySourcePort)
{
    connect(this, &EmbedDeembedStage::enabledChanged, this, &EmbedDeembedStage::onEnabledChanged);
    connect(this, &EmbedDeembedStage::enabledPortChanged, this, &EmbedDeembedStage::onEnabledPortChanged);
    const std::unique_lock lock(m_portMutex);
    // Sized once, here. m_prepared keeps pointers into this vector, and a later resize could leave
    // them dangling.
    m_ports.resize(static_cast<std::size_t>(m_portCount.load()));
    for (int i = 0; i < m_portCount.load(); ++i)
        m_ports[static_cast<std::size_t>(i)].index = i;
}

bool EmbedDeembedStage::usableNetwork(const NetworkData& network)
{
    return network.isValid() && network.portCount() == 2 && network.pointsCount() > 0;
}

QFuture<void> EmbedDeembedStage::requestEnable(bool enabled)
{
    return runOnStageThread(this, [this, enabled] {
        // exchange returns the old value, so a request that changes nothing emits nothing and no
        // fixture is prepared again.
        if (m_enabled.exchange(enabled) != enabled)
            emit enabledChanged();
    });
}

QFuture<void> EmbedDeembedStage::requestEnablePort(int port, bool enabled)
{
    return runOnStageThread(this, [this, port, enabled] {
        {
            const std::unique_lock lock(m_portMutex);
            if (port < 0 || port >= static_cast<int>(m_ports.size()))
                return;
            m_ports[static_cast<std::size_t>(port)].enabled = enabled;
            ++m_generation;
        }
        // Emitted after the lock is released: onEnabledPortChanged locks m_portMutex again, and a
        // thread must not lock a std::shared_mutex it already holds.
        emit enabledPortChanged(port);
    });
}

QFuture<void> EmbedDeembedStage::requestSetPortData(int port, const QString& name, NetworkData network)
{
    // Held by shared pointer so that the job can move the network out: a value captured by a
    // lambda that is not mutable is const and could only be copied.
    auto shared = std::make_shared<NetworkData>(std::move(network));
    return runOnStageThread(this, [this, port, name, shared] {
        {
            const std::unique_lock lock(m_portMutex);
            if (port < 0 || port >= static_cast<int>(m_ports.size()))
                return;
            auto& record = m_ports[static_cast<std::size_t>(port)];
            record.name = name;
            // The files remembered here hold the network from before. Kept, they would let save
            // link an old file in place of the new fixture.
            record.stored.clear();
            // An invalid network is accepted and empties the port. A valid one that is not a
            // two-port is refused with a warning, and the port ends up empty as well.
            if (!shared->isValid() || usableNetwork(*shared)) {
                record.network = std::move(*shared);
            } else {
                qWarning() << stageName(m_type) << "fixture of port" << port
                           << "is not a two-port network; ignored";
                record.network = NetworkData();
            }
            const std::unique_lock prepared(m_preparedMutex);
            prepare(record);
        }
        emit portDataNameChanged(port);
    });
}

QFuture<void> EmbedDeembedStage::requestClearPortData(int port)
{
    return runOnStageThread(this, [this, port] {
        {
            const std::unique_lock lock(m_portMutex);
            if (port < 0 || port >= static_cast<int>(m_ports.size()))
                return;
            auto& record = m_ports[static_cast<std::size_t>(port)];
            record.name.clear();
            record.network = NetworkData();
            record.stored.clear();
            const std::unique_lock prepared(m_preparedMutex);
            // The prepared blocks go together with the data, or sweeps would go on using a fixture
            // that the record no longer has.
            removePrepared(port);
        }
        emit portDataNameChanged(port);
    });
}

bool EmbedDeembedStage::isEnabledPort(int port) const
{
    const std::shared_lock lock(m_portMutex);
    return port >= 0 && port < static_cast<int>(m_ports.size()) &&
           m_ports[static_cast<std::size_t>(port)].enabled;
}

QString EmbedDeembedStage::portDataName(int port) const
{
    const std::shared_lock lock(m_portMutex);
    return port >= 0 && port < static_cast<int>(m_ports.size()) ? m_ports[static_cast<std::size_t>(port)].name
                                                                : QString();
}

bool EmbedDeembedStage::hasPortData(int port) const
{
    const std::shared_lock lock(m_portMutex);
    return port >= 0 && port < static_cast<int>(m_ports.size()) &&
           m_ports[static_cast<std::size_t>(port)].network.isValid();
}

bool EmbedDeembedStage::hasEnabledPortWithData() const
{
    const std::shared_lock lock(m_portMutex);
    return std::any_of(m_ports.begin(), m_ports.end(),
                       [](const PortRecord& r) { return r.enabled && r.network.isValid(); });
}

qint64 EmbedDeembedStage::heldValues() const
{
    const std::shared_lock lock(m_portMutex);
    qint64 values = 0;
    // Counts points times ports squared, so a two-port fixture of 201 points adds 804 values. The
    // first factor is widened to qint64, which keeps the whole product in 64 bits.
    for (const auto& record : m_ports)
        values +=
            qint64(record.network.pointsCount()) * record.network.portCount() * record.network.portCount();
    return values;
}

// Reports ports whose fixture is prepared, not merely loaded: one whose transfer blocks could not
// be formed is left out.
void EmbedDeembedStage::collectFixturePorts(QSet<int>& ports) const
{
    if (!isEnabled())
        return;
    const std::shared_lock lock(m_preparedMutex);
    for (const auto& fixture : m_prepared) {
        if (fixture.record->enabled)
            ports.insert(fixture.record->index);
    }
}

// Callers hold the port lock (shared at least) and the prepared-fixture lock exclusively. The
// port's fixture is prepared at most once: what was prepared for it before is replaced, and
// nothing is prepared while the stage is off.
void EmbedDeembedStage::prepare(const PortRecord& record)
{
    // Comes before the checks, so that a port that was switched off or has lost its network also
    // loses its old blocks.
    removePrepared(record.index);
    if (!isEnabled() || !record.enabled || !usableNetwork(record.network) || !abscissa)
        return;
    std::vector<double> frequencies;
    frequencies.reserve(static_cast<std::size_t>(record.network.pointsCount()));
    for (int p = 0; p < record.network.pointsCount(); ++p)
        frequencies.push_back(record.network.frequency(p));
    const ValueAbscissa source(std::move(frequencies));
    SParameterTable table;
    for (int i = 0; i < 2; ++i) {
        // Each of the four parameters is brought to the points of the sweep, so that one index
        // means the same frequency in the fixture and in the measured data.
        for (int j = 0; j < 2; ++j)
            table[vna::ScanPorts{i, j}] = resampleToAbscissa(*abscissa, source, record.network(i, j));
    }
    // The fixture's T-matrix blocks per point, worked out here once rather than in every sweep.
    const SDataProviderHolder sparameters(std::move(table), 2);
    SParameterTable blocks;
    for (int i = 0; i < 2; ++i) {
        // toTransferBlocks fills these lists, so each gets the sweep's length beforehand.
        for (int j = 0; j < 2; ++j)
            blocks[vna::ScanPorts{i, j}] = utils::sizedList<std::complex<double>>(abscissa->size());
    }
    auto provider = std::make_shared<SDataProviderHolder>(std::move(blocks), 2);
    // Without transfer blocks the port stays unprepared, and composePortMaps and
    // collectFixturePorts pass over it.
    if (!vna::embedding::toTransferBlocks(sparameters, *provider))
        return;
    // The record is kept by address: its switch and index are read at the time of use, while the
    // blocks stay as computed here.
    m_prepared.push_back({&record, std::move(provider)});
    ++m_generation;
}

// Needs the same two locks as prepare.
void EmbedDeembedStage::prepareAll()
{
    m_prepared.clear();
    for (const auto& record : m_ports)
        prepare(record);
}

// The generation grows even if the port had nothing prepared, so callers need not find out whether
// something was removed.
void EmbedDeembedStage::removePrepared(int port)
{
    std::erase_if(m_prepared, [port](const PreparedFixture& f) { return f.record->index == port; });
    ++m_generation;
}

void EmbedDeembedStage::onEnabledChanged()
{
    const std::shared_lock portLock(m_portMutex);
    const std::unique_lock lock(m_preparedMutex);
    if (isEnabled())
        prepareAll();
    else
        m_prepared.clear();
    // Needed for the switch to off above all: clear() drops the fixtures without counting the
    // change.
    ++m_generation;
}

void EmbedDeembedStage::onEnabledPortChanged(int port)
{
    if (port < 0 || port >= portCount())
        return;
    const std::shared_lock portLock(m_portMutex);
    const std::unique_lock lock(m_preparedMutex);
    // Serves both directions: for a port just switched off, prepare removes the old blocks and
    // stops there.
    prepare(m_ports[static_cast<std::size_t>(port)]);
}

void EmbedDeembedStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        const std::unique_lock lock(m_activeMutex);
        m_activePorts = configure->activePorts();
    } else if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
        // Set before prepareAll, which resamples the fixtures to this abscissa.
        abscissa = changed->abscissa();
        const std::shared_lock portLock(m_portMutex);
        const std::unique_lock lock(m_preparedMutex);
        m_prepared.clear();
        ++m_generation;
        prepareAll();
    }
    // The base class gets the event in either case, after the locks taken above have been
    // released.
    ChannelMathProcessingStage::handleEvent(event);
}

// Returning the change passes it on untouched; returning an empty list holds it back. Chunks are
// held back until the last receiver of the last active source port has arrived, since the
// calculation at a port needs the parameters of the others too.
std::vector<ChangeDescription> EmbedDeembedStage::chainImpl(const ChangeDescription& change)
{
    if (!isEnabled() || !hasEnabledPortWithData() || !context.sparameters)
        return {change};
    std::set<int> activePorts;
    {
        // Copied under the lock, so that a MeasureConfigureEvent cannot alter the set while this
        // chunk is handled.
        const std::shared_lock activeLock(m_activeMutex);
        activePorts = m_activePorts;
    }
    if (activePorts.empty())
        return {change};
    if (m_fusion) {
        // A value from chain is the whole answer for this chunk; without one the stage goes on
        // alone below.
        if (auto fused = m_fusion->chain(*this, change, activePorts, context))
            return std::move(*fused);
    }
    const int last = *activePorts.rbegin();
    const auto receiversIt = m_receiversBySourcePort.find(change.activePort);
    // A chunk of a source port the table does not know cannot be processed: it passes unchanged.
    if (receiversIt == m_receiversBySourcePort.end() || receiversIt->second.empty())
        return {change};
    const int lastReceiver = *receiversIt->second.rbegin();
    // With active ports 0, 1 and 3, and receivers 0 to 3 for port 3, the chunks of ports 0 and 1
    // are held back, and so is one of port 3 that lacks receiver 3. The chunk of port 3 that
    // contains receiver 3 starts the calculation.
    if (change.activePort != last || !change.receivers.contains(lastReceiver))
        return {};

    // The result is not looked at here: recordResult reports a rejection, and the changes go out
    // either way.
    processSegment(change.segment);
    const int portCount = m_portCount.load();
    std::vector<ChangeDescription> output;
    std::set<int> all;
    for (int i = 0; i < portCount; ++i)
        all.insert(i);
    // The chunks held back are made good here: each active source port is announced over the
    // segment, with the full set of receivers from 0 to portCount - 1.
    for (int p : activePorts)
        output.push_back(ChangeDescription{p, all, change.segment});
    return output;
}

bool EmbedDeembedStage::processSegment(const utils::Segment& segment)
{
    // Source ports mapped to the receivers measured for them. An active port that the table does
    // not know gets no entry.
    std::map<int, std::set<int>> measuredPairs;
    {
        const std::shared_lock activeLock(m_activeMutex);
        for (int p : m_activePorts) {
            const auto it = m_receiversBySourcePort.find(p);
            if (it != m_receiversBySourcePort.end())
                measuredPairs[p] = it->second;
        }
    }
    // Held until the calculation ends: the map below has bare pointers to the providers, which a
    // removal from m_prepared could free.
    const std::unique_lock preparedLock(m_preparedMutex);
    std::unordered_map<int, const vna::IDataProvider*> fixtures;
    for (const auto& fixture : m_prepared) {
        if (fixture.record->enabled)
            fixtures.emplace(fixture.record->index, fixture.provider.get());
    }
    const std::lock_guard tableLock(*context.sparameterMutex);
    const int portCount = m_portCount.load();
    // The same provider is input and output of the calculation, so the table lock covers reading
    // and writing alike.
    SDataProvider provider(*context.sparameters, portCount);
    const auto outcome = vna::embedding::performEmbeddingOperation(
        provider, provider, segment, fixtures, portCount, measuredPairs, m_type,
        vna::embedding::FixtureData::TransferBlocks);
    recordResult(outcome ? Result{} : Result{static_cast<int>(outcome.error()), false});
    return outcome.has_value();
}

bool EmbedDeembedStage::fusionActive() const
{
    if (!isEnabled() || !context.sparameters)
        return false;
    // Looks at the prepared fixtures and not at the records, since a port with data but without
    // transfer blocks has nothing to compose.
    const std::shared_lock lock(m_preparedMutex);
    return std::any_of(m_prepared.begin(), m_prepared.end(),
                       [](const PreparedFixture& f) { return f.record->enabled; });
}

// Adds this stage's fixtures to the maps composed so far. After false the maps may already contain
// some ports or points of this stage, so the caller must not use them as a result.
bool EmbedDeembedStage::composePortMaps(std::vector<vna::portcascade::PortMap>& maps, int portCount,
                                        std::size_t points) const
{
    namespace pc = vna::portcascade;
    const std::shared_lock lock(m_preparedMutex);
    for (const auto& fixture : m_prepared) {
        const int port = fixture.record->index;
        if (!fixture.record->enabled || port < 0 || port >= portCount)
            continue;
        const SDataProviderHolder& blocks = *fixture.provider;
        const std::complex<double>*t11 = blocks(0, 0).data(), *t12 = blocks(0, 1).data(),
              *t21 = blocks(1, 0).data(), *t22 = blocks(1, 1).data();
        // The blocks have the length of the abscissa they were prepared for; with another number
        // of points the loop below would pair the wrong points or read past the end.
        if (blocks(0, 0).size() != points)
            return false;
        for (std::size_t p = 0; p < points; ++p) {
            pc::PortMap map{t11[p], t12[p], t21[p], t22[p]};
            // The prepared blocks are the same for both types. De-embedding inverts them here
            // point by point, and one point without an inverse ends the composition.
            if (m_type == vna::embedding::Deembedding) {
                const auto undo = pc::inverse(map);
                if (!undo)
                    return false;
                map = *undo;
            }
            // The maps lie point by point, with one entry per port: with 4 ports, port 2 at point
            // 10 is entry 42.
            auto& composed = maps[p * std::size_t(portCount) + std::size_t(port)];
            // What was composed before is the second operand. The order matters, since such maps
            // do not commute in general.
            composed = pc::compose(map, composed);
        }
    }
    return true;
}

void EmbedDeembedStage::recordFusedSuccess()
{
    recordResult(Result{});
}

void EmbedDeembedStage::recordResult(Result r)
{
    // Reports changes and not every sweep. The rejections 1, 1, 2 in a row give two warnings, for
    // the first and the third, and the next success emits once with false.
    if (r.success == m_lastResult.success && (r.success || r.error == m_lastResult.error))
        return;
    m_lastResult = r;
    if (!r.success)
        qWarning().noquote() << stageName(m_type) << "rejected the sweep:" << errorMessage(r.error);
    emit sweepRejectionChanged(!r.success);
}

void EmbedDeembedStage::save(QSettings& settings, QDir& dir)
{
    // Exclusive although the settings are merely read: the list of stored copies in each record
    // changes below.
    const std::unique_lock lock(m_portMutex);
    settings.setValue("enabled", isEnabled());
    settings.beginWriteArray("ports", static_cast<int>(m_ports.size()));
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue("port_enabled", m_ports[i].enabled);
        settings.setValue("port_name", m_ports[i].name);
    }
    settings.endArray();
    for (auto& record : m_ports) {
        if (!record.network.isValid())
            continue;
        // The file is named by the port's index alone, and recall looks for it under the same
        // name.
        const QString path = dir.absoluteFilePath(QString::number(record.index));
        // A network as large as the memory budget allows takes long to write: the file of a
        // state before, unchanged, is carried over as it is.
        std::erase_if(record.stored, [](const utils::StoredCopy& copy) { return !copy.isUnchanged(); });
        const bool carried =
            std::any_of(record.stored.begin(), record.stored.end(),
                        [&path](const utils::StoredCopy& copy) { return copy.linkTo(path); });
        // any_of stops at the first copy that could be linked. The network is written out if none
        // could, and after a failed write no copy is remembered.
        if (!carried && !saveNetworkDataFile(path, record.network)) {
            qWarning() << stageName(m_type) << "could not write the fixture of port" << record.index;
            continue;
        }
        rememberStoredCopy(record, path);
    }
}

void EmbedDeembedStage::rememberStoredCopy(PortRecord& record, const QString& path)
{
    std::optional<utils::StoredCopy> copy = utils::StoredCopy::of(path);
    if (!copy)
        return;
    // Named as it will be once the folder written is in place (the default state's is swapped in).
    copy->moveTo(utils::UserDirectoryWriter::committedPath(copy->path()));
    std::erase_if(record.stored,
                  [&copy](const utils::StoredCopy& known) { return known.path() == copy->path(); });
    // The newest copy goes to the front, so the resize below drops the oldest ones.
    record.stored.insert(record.stored.begin(), std::move(*copy));
    // The default state's and a few saved since are enough to find an unchanged one.
    constexpr std::size_t kept = 4;
    if (record.stored.size() > kept)
        record.stored.resize(kept);
}

void EmbedDeembedStage::recall(QSettings& settings, QDir& dir)
{
    // Signals are collected under the lock and emitted after it: the stage's own slots lock
    // m_portMutex again and would block this thread.
    std::vector<std::function<void()>> signalsToEmit;
    {
        const std::unique_lock lock(m_portMutex);
        const bool enabled = settings.value("enabled", false).toBool();
        if (m_enabled.exchange(enabled) != enabled)
            signalsToEmit.push_back([this] { emit enabledChanged(); });
        const int size = settings.beginReadArray("ports");
        // Ports saved beyond those of this stage are ignored. If the state has fewer, the
        // remaining records stay as they are.
        for (int i = 0; i < std::min(size, static_cast<int>(m_ports.size())); ++i) {
            settings.setArrayIndex(i);
            auto& record = m_ports[static_cast<std::size_t>(i)];
            const bool portEnabled = settings.value("port_enabled", false).toBool();
            const QString name = settings.value("port_name").toString();
            if (portEnabled != record.enabled) {
                record.enabled = portEnabled;
                signalsToEmit.push_back([this, i] { emit enabledPortChanged(i); });
            }
            if (name != record.name) {
                record.name = name;
                signalsToEmit.push_back([this, i] { emit portDataNameChanged(i); });
            }
            const QString path = dir.absoluteFilePath(QString::number(i));
            if (QFile::exists(path)) {
                // Known before the read: a file replaced meanwhile is not taken for the one read.
                std::optional<utils::StoredCopy> stored = utils::StoredCopy::of(path);
                NetworkData network = readFixtureFile(path);
                if (usableNetwork(network)) {
                    record.network = std::move(network);
                    // Copies of the network from before no longer match the record. The file just
                    // read does, and so a later save can link it.
                    record.stored.clear();
                    if (stored)
                        record.stored.push_back(std::move(*stored));
                } else
                    qWarning() << stageName(m_type)
                               << "fixture file unreadable, port left as it was:" << path;
            }
        }
        settings.endArray();
        // The recalled fixtures replace what was prepared from the ones before.
        const std::unique_lock prepared(m_preparedMutex);
        // Runs while the port lock is still held, with the enabled state already exchanged above,
        // on which prepare decides.
        prepareAll();
    }
    for (const auto& emitSignal : signalsToEmit)
        emitSignal();
}

} // namespace dud::core

#include <dud/core/stages/moc_embeddeembedstage.cpp>
