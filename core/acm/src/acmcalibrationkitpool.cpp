/*
 * Reads characterization and standards from an ACM module and keeps them as calibration kits,
 * keyed by port list and port state. setup starts the setupTask coroutine, which collects
 * everything through readConfigData and then queues assemble on the pool's thread to fill m_kits.
 * onSetupFinished turns the outcome into a signal, and a failure empties the pool. setup and reset
 * both raise m_generation, so the end of a run that has been replaced is ignored. kit serves
 * lookups from whatever is in the pool at that time.
 */
#include <dud/core/acm/acmcalibrationkitpool.h>

#include <dud/core/externaldevices/acmcharacterizationcheck.h>

#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/utils/futures.h>

#include <QHash>
#include <QMessageLogger>
#include <QPromise>

#include <algorithm>
#include <map>
#include <memory>
#include <type_traits>

namespace dud::core {

namespace {

using utils::future::Task;
using PortState = devices::acm::PortState;
using StandardInfo = AcmCalibrationKit::StandardInfo;
using KitPoolError = AcmCalibrationKitPool::Error;
using KitPoolCode = AcmCalibrationKitPool::ErrorCode;
using PortStateMap = std::map<std::uint32_t, std::vector<PortState>>;
using StandardsByPort = std::unordered_map<std::uint32_t, std::vector<StandardInfo>>;
template <class T> using Result = std::expected<T, KitPoolError>;

void warn(const char* text)
{
    QMessageLogger().warning("%s", text);
}

// Keeps the device's own error as the cause, so the pool's general code does not hide it.
KitPoolError incomplete(const AcmDeviceError& cause)
{
    return KitPoolError(KitPoolCode::IncompleteRequest, cause);
}

StandardViewEnums::StandardType standardTypeForPortState(std::uint32_t state)
{
    using Type = StandardViewEnums::StandardType;
    switch (state) {
    case 0:
        return Type::Short;
    case 3:
    case 4:
        return Type::Load;
    case 5:
        return Type::Thru;
    case 6:
        return Type::Line;
    // Values without a case of their own, such as 1, 2 or 7, all count as Open.
    default:
        return Type::Open;
    }
}

// context: the object on whose thread the task resumes.
Task<Result<StandardInfo>> readStandard([[maybe_unused]] QObject* context, AcmDeviceAssociation device,
                                        std::uint32_t characterizationIndex, std::uint32_t state,
                                        std::vector<std::uint32_t> ports, std::uint32_t thermocompensation)
{
    const auto type = standardTypeForPortState(state);
    // Refused before the device is asked, so a port that lists state 6 ends the whole read with
    // IncompleteRequest.
    if (type == StandardViewEnums::StandardType::Line)
        co_return std::unexpected(KitPoolError(KitPoolCode::IncompleteRequest));
    // ports is not moved into this call, because the retry below needs it again.
    auto answer = co_await device->standard(characterizationIndex, static_cast<PortState>(state), ports,
                                            thermocompensation);
    if (!answer && thermocompensation == 1) {
        warn("ACM calibration: thermocompensation read failed for a standard; retrying without "
             "thermocompensation");
        auto second =
            co_await device->standard(characterizationIndex, static_cast<PortState>(state), ports, 0);
        // The second answer replaces the first, so if both fail it is the second error that gets
        // reported.
        answer = std::move(second);
    }
    if (!answer)
        co_return std::unexpected(incomplete(answer.error()));
    co_return StandardInfo{type, std::move(*answer)};
}

// Reads one standard after another for each state the port offers. The first failure discards the
// list. The arguments are taken by value, so they outlive the suspensions.
Task<Result<std::vector<StandardInfo>>> readPortStandards(QObject* context, AcmDeviceAssociation device,
                                                          std::uint32_t characterizationIndex,
                                                          std::uint32_t port, PortStateMap portStateMap,
                                                          std::uint32_t thermocompensation)
{
    std::vector<StandardInfo> list;
    const auto entry = portStateMap.find(port);
    // A port with no known states gives an empty list, not an error.
    if (entry == portStateMap.end())
        co_return list;
    for (const PortState state : entry->second) {
        std::vector<std::uint32_t> ports{port};
        auto info =
            co_await readStandard(context, device, characterizationIndex, static_cast<std::uint32_t>(state),
                                  std::move(ports), thermocompensation);
        if (!info)
            co_return std::unexpected(info.error());
        list.push_back(std::move(*info));
    }
    co_return list;
}

// Chooses the reads by calibration type and files each result under a port; a Thru goes under the
// first port of its pair. The first failed read ends the whole collection.
Task<Result<StandardsByPort>> readStandards(QObject* context, AcmDeviceAssociation device,
                                            std::uint32_t characterizationIndex, PortStateMap portStateMap,
                                            AcmCalibrationKitPool::SetupRequest request,
                                            std::uint32_t thermocompensation)
{
    StandardsByPort map;
    const auto type = static_cast<CalibrationType>(request.calibrationType);
    const bool needsSource = type == CalibrationType::ResponseThru || type == CalibrationType::OnePathNPort;
    // Checked before any device traffic, and it is what makes the dereference of sourceAcmPort
    // further down valid.
    if (needsSource && !request.sourceAcmPort)
        co_return std::unexpected(KitPoolError(KitPoolCode::IncompleteRequest));

    // Appends a child's result to a port's list; false (with the error kept) when it failed.
    std::optional<KitPoolError> failure;
    // Accepts the result of either reader: a single StandardInfo is appended, a list is moved over
    // element by element.
    const auto append = [&](std::uint32_t port, auto& result) {
        if (!result) {
            failure = result.error();
            return false;
        }
        auto& list = map[port];
        if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, StandardInfo>)
            list.push_back(std::move(*result));
        else
            std::move(result->begin(), result->end(), std::back_inserter(list));
        return true;
    };
    const auto thru = static_cast<std::uint32_t>(PortState::Thru);

    switch (type) {
    case CalibrationType::FullOnePort:
    case CalibrationType::FullNPort:
        for (const auto p : request.acmPorts) {
            auto list = co_await readPortStandards(context, device, characterizationIndex, p, portStateMap,
                                                   thermocompensation);
            if (!append(p, list))
                co_return std::unexpected(*failure);
        }
        // Every ordered pair is read, so ports 1, 2 and 3 take six Thru reads: 1-2, 1-3, 2-1, 2-3,
        // 3-1 and 3-2. A single port takes none.
        for (const auto a : request.acmPorts) {
            for (const auto b : request.acmPorts) {
                if (a == b)
                    continue;
                std::vector<std::uint32_t> pair{a, b};
                auto info = co_await readStandard(context, device, characterizationIndex, thru,
                                                  std::move(pair), thermocompensation);
                if (!append(a, info))
                    co_return std::unexpected(*failure);
            }
        }
        break;
    case CalibrationType::ResponseShort:
    case CalibrationType::ResponseOpen:
    case CalibrationType::ResponseOpenShort:
        // Reads every state the ports offer, whichever of the three response types was asked for,
        // but no Thru.
        for (const auto p : request.acmPorts) {
            auto list = co_await readPortStandards(context, device, characterizationIndex, p, portStateMap,
                                                   thermocompensation);
            if (!append(p, list))
                co_return std::unexpected(*failure);
        }
        break;
    case CalibrationType::ResponseThru:
    case CalibrationType::OnePathNPort: {
        const std::uint32_t s = *request.sourceAcmPort;
        // Creates the source port's entry even if no other port follows and nothing is appended.
        map[s];
        // Only this type needs the source port's own standards as well; ResponseThru reads just
        // the Thrus from the source to the other ports.
        if (type == CalibrationType::OnePathNPort) {
            auto list = co_await readPortStandards(context, device, characterizationIndex, s, portStateMap,
                                                   thermocompensation);
            if (!append(s, list))
                co_return std::unexpected(*failure);
        }
        for (const auto p : request.acmPorts) {
            if (p == s)
                continue;
            std::vector<std::uint32_t> pair{s, p};
            auto info = co_await readStandard(context, device, characterizationIndex, thru, std::move(pair),
                                              thermocompensation);
            if (!append(s, info))
                co_return std::unexpected(*failure);
        }
        break;
    }
    // Other calibration types give an empty map without an error.
    default:
        break;
    }
    co_return map;
}

bool hasRecord(const devices::acm::CharacterizationData& c, std::uint32_t port)
{
    return std::any_of(c.connectors.begin(), c.connectors.end(),
                       [port](const auto& r) { return r.port == port; });
}

// Gathers the port states, the characterization and the standards in that order, since each step
// depends on the one before. Most device errors end the read; only a failed query for
// thermocompensation is tolerated.
Task<Result<AcmCalibrationKitPool::ConfigData>> readConfigData(QObject* context, AcmDeviceAssociation device,
                                                               std::uint32_t characterizationIndex,
                                                               AcmCalibrationKitPool::SetupRequest request)
{
    auto states = co_await device->portStates();
    if (!states)
        co_return std::unexpected(incomplete(states.error()));
    PortStateMap portStateMap;
    for (auto& [port, list] : *states) {
        // States of ports outside the request are dropped here, so their standards are never read.
        if (std::find(request.acmPorts.begin(), request.acmPorts.end(), port) != request.acmPorts.end())
            portStateMap[port] = std::move(list);
    }
    // Fails only if the device lists none of the requested ports. If just some are absent, those
    // contribute no standards of their own.
    if (portStateMap.empty())
        co_return std::unexpected(KitPoolError(KitPoolCode::NoPortStates));

    auto characterization = co_await device->characterizationData(characterizationIndex);
    if (!characterization)
        co_return std::unexpected(incomplete(characterization.error()));
    if (!isConsistentCharacterization(*characterization))
        co_return std::unexpected(KitPoolError(KitPoolCode::InvalidCharacterizationData));
    // Connector records missing for the chosen index are borrowed from the factory
    // characterization. If ports 1 and 2 are requested and only 1 has a record, the record for 2
    // is copied over. Existing records win, and the segments stay those of the chosen index.
    const bool complete = std::all_of(request.acmPorts.begin(), request.acmPorts.end(),
                                      [&](std::uint32_t p) { return hasRecord(*characterization, p); });
    if (!complete) {
        auto factory = co_await device->characterizationData(devices::IAcmDevice::kFactoryCharacterization);
        if (!factory)
            co_return std::unexpected(incomplete(factory.error()));
        for (const auto p : request.acmPorts) {
            // Tested again for each port, which also stops a port requested twice from getting two
            // records.
            if (hasRecord(*characterization, p))
                continue;
            const auto record = std::find_if(factory->connectors.begin(), factory->connectors.end(),
                                             [p](const auto& r) { return r.port == p; });
            if (record == factory->connectors.end())
                co_return std::unexpected(KitPoolError(KitPoolCode::IncompleteRequest));
            characterization->connectors.push_back(*record);
        }
    }

    // Stays 0 unless the device reports that thermocompensation is available.
    std::uint32_t thermocompensation = 0;
    const auto available = co_await device->thermocompensationAvailable();
    if (available)
        thermocompensation = *available ? 1 : 0;
    else
        warn("ACM calibration: failed to read thermocompensation availability; proceeding without "
             "thermocompensation");

    auto standards = co_await readStandards(context, device, characterizationIndex, portStateMap,
                                            std::move(request), thermocompensation);
    if (!standards)
        co_return std::unexpected(standards.error());

    // Module memory is outside input: data that do not match the characterization's plan are
    // refused here, so that nothing reads past them.
    const std::uint64_t planSize = AcmCalibrationKit::frequencyPlanSize(characterization->segments);
    // One misfit refuses the whole setup, whereas setStandards would merely skip that standard.
    for (const auto& [port, list] : *standards) {
        for (const StandardInfo& info : list) {
            if (!AcmCalibrationKit::dataFitPlan(info, planSize))
                co_return std::unexpected(KitPoolError(KitPoolCode::InvalidCharacterizationData));
        }
    }
    co_return AcmCalibrationKitPool::ConfigData{std::move(*characterization), std::move(*standards)};
}

} // namespace

// The port order counts, so 1-2 and 2-1 are different keys. The hash may use only fields that key
// equality compares too, or equal keys could land in different buckets.
std::size_t AcmCalibrationKitPool::KitKeyHash::operator()(const KitKey& key) const
{
    return qHashMulti(0, qHashRange(key.ports.begin(), key.ports.end(), 0), key.state);
}

const std::error_category& AcmCalibrationKitPool::errorCategory()
{
    static const MessageTableCategory category(
        "acm calibration kit pool",
        {
            "No ACM device associated with the calibration kit.",
            "The ACM device has incorrect characterization data for the specified index.",
            "The ACM device has no available port states.",
            "The request data is incomplete.",
            "The request is canceled.",
        });
    return category;
}

std::error_code make_error_code(AcmCalibrationKitPool::ErrorCode code)
{
    return {static_cast<int>(code), AcmCalibrationKitPool::errorCategory()};
}

AcmCalibrationKitPool::AcmCalibrationKitPool(utils::Association<ConnectorCollection> connectors,
                                             QObject* parent)
    : QObject(parent), m_connectors(connectors)
{}

AcmCalibrationKitPool::~AcmCalibrationKitPool()
{
    // The task goes first because its last step fills m_kits. No kitsDropped is emitted on
    // destruction.
    m_setupTask = {};
    m_kits.clear();
}

void AcmCalibrationKitPool::setup(SetupRequest request)
{
    // A request without a device changes nothing: a running setup goes on, the kits stay and no
    // signal is emitted.
    if (!request.device)
        return;
    // Each run remembers its own number, so a late completion can be told from that of the current
    // run.
    const quint64 generation = ++m_generation;
    m_setupTask = setupTask(QPointer<AcmCalibrationKitPool>(this), std::move(request));
    m_setupTask.start();
    const QFuture<SetupResult> future = m_setupTask.future();
    // A task that finishes at once is reported from inside this call, so receivers must be ready
    // for a signal before setup returns.
    if (future.isFinished()) {
        onSetupFinished(future, generation);
        return;
    }
    utils::onFinished(future, this,
                      [this, generation](QFuture<SetupResult> done) { onSetupFinished(done, generation); });
}

void AcmCalibrationKitPool::onSetupFinished(QFuture<SetupResult> future, quint64 generation)
{
    // A future that was canceled because of an exception still goes on to the error path.
    if (generation != m_generation || (future.isCanceled() && !utils::hasException(future)))
        return; // replaced, reset or canceled: nothing is reported
    std::optional<KitPoolError> failure;
    try {
        // The future is already finished, so this does not block; it rethrows a stored exception,
        // which the catch below turns into Unknown.
        future.waitForFinished();
        if (future.resultCount() == 0)
            return;
        const SetupResult result = future.result();
        if (result) {
            emit setupCompleted();
            return;
        }
        failure = result.error();
    } catch (...) {
        failure = KitPoolError(ErrorCode::Unknown);
    }
    // Kits go before the signal, so a receiver finds the pool empty. This includes kits left from
    // an earlier successful setup.
    dropKits();
    emit setupErrorOccurred(*failure);
}

void AcmCalibrationKitPool::reset()
{
    // Raised before the cancel, so a completion that the cancel triggers is already out of date.
    ++m_generation;
    // Moved out first, leaving the member without the old task while the cancel runs.
    auto task = std::move(m_setupTask);
    task.cancel();
    task = {};
    dropKits();
}

// Ends the life of every kit, so references obtained from kit become invalid. The signal follows
// the clearing and is left out if the pool was already empty.
void AcmCalibrationKitPool::dropKits()
{
    const bool had = !m_kits.empty();
    m_kits.clear();
    if (had)
        emit kitsDropped();
}

// Returns a reference into the pool, not a copy; it must not be kept beyond kitsDropped or the
// pool's own life.
std::optional<std::reference_wrapper<AcmCalibrationKit>> AcmCalibrationKitPool::kit(KitKey key)
{
    const auto found = m_kits.find(key);
    if (found == m_kits.end())
        return std::nullopt;
    return std::ref(found->second);
}

void AcmCalibrationKitPool::assemble(const ConfigData& data)
{
    ConnectorCollection* connectors = m_connectors.get();
    if (!connectors)
        return;
    for (const auto& [port, list] : data.standards) {
        for (const StandardInfo& info : list) {
            KitKey key{info.standard.ports, static_cast<std::int32_t>(info.standard.state)};
            // A kit already stored under this key is kept as an object and only its contents are
            // replaced, so when two standards share a key the later one wins. Each kit therefore
            // holds at most one standard.
            auto [entry, added] = m_kits.try_emplace(std::move(key), connectors);
            entry->second.setStandards({info}, data.characterization);
        }
    }
}

Task<AcmCalibrationKitPool::SetupResult>
AcmCalibrationKitPool::setupTask(QPointer<AcmCalibrationKitPool> pool, SetupRequest request)
{
    if (!pool)
        co_return std::unexpected(KitPoolError(ErrorCode::Canceled));
    // Device and index are copied out before the request is moved into the call below. setup has
    // already made sure that the device is present.
    const AcmDeviceAssociation device = *request.device;
    const std::uint32_t index = request.characterizationIndex;
    auto configuration = co_await readConfigData(pool.data(), device, index, std::move(request));
    if (!configuration)
        co_return std::unexpected(configuration.error());

    // The kits are built from the pool thread's event loop, after the read is in.
    auto data = std::make_shared<ConfigData>(std::move(*configuration));
    // Shared by the coroutine and the queued call, so promise and data live until both are done
    // with them.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> assembled = promise->future();
    QMetaObject::invokeMethod(
        pool.data(),
        [pool, data, promise] {
            if (pool)
                pool->assemble(*data);
            // Finished even if the pool is gone by then, or the coroutine waiting on this future
            // would never resume.
            promise->finish();
        },
        Qt::QueuedConnection);
    // Success is returned only after the queued call has run, so setupCompleted never comes ahead
    // of assemble.
    co_await assembled;
    co_return SetupResult();
}

} // namespace dud::core

#include <dud/core/acm/moc_acmcalibrationkitpool.cpp>
