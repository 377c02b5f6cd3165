/*
 * Loads fixture networks from Touchstone files into the ports of an embedding or de-embedding
 * stage and shows those ports as list rows. The settings live in the stage, whose signals come
 * back as row changes. A change that would alter data in effect goes through the configuration
 * queue; others go to the stage directly. Loading alternates between worker threads, which touch
 * the file, and this object's thread, which weighs memory, checks the network and hands it over.
 */
#include <dud/core/ratio/embeddeembedmanager.h>

#include <dud/core/calibration/configurationtask.h>
#include <dud/utils/futures.h>
#include <netcalc/touchstone/readerror.h>
#include <netcalc/touchstone/touchstone.h>

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QLoggingCategory>
#include <QSettings>

#include <cmath>
#include <expected>
#include <memory>

namespace dud::core {

namespace {

Q_LOGGING_CATEGORY(fixtureLog, "dud.calibration.fixture")

// Why a network cannot serve as a fixture; empty when it can.
QString fixtureProblem(const NetworkData& network)
{
    // Tested first, because the port count and the values below mean nothing for an empty network.
    if (!network.isValid() || network.pointsCount() <= 0)
        return QStringLiteral("the file holds no network data");
    if (network.portCount() != 2)
        return QStringLiteral("the fixture must be a two-port network, the file has %1 ports")
            .arg(network.portCount());
    // Starting below zero lets a first point at 0 Hz pass: 0 is greater than -1. From then on each
    // frequency must exceed the one before, so 1 GHz followed by 1 GHz is refused.
    double previous = -1.0;
    for (int i = 0; i < network.pointsCount(); ++i) {
        const double f = network.frequency(i);
        // The separate test for negative values is needed for the first point: -0.5 would pass the
        // comparison with -1. NaN is caught by isfinite, since comparisons with it are false.
        if (!std::isfinite(f) || f < 0.0 || f <= previous)
            return QStringLiteral("the frequencies are not finite and ascending");
        previous = f;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const auto value = network(r, c, i);
                if (!std::isfinite(value.real()) || !std::isfinite(value.imag()))
                    return QStringLiteral("the network holds values that are not finite");
            }
    }
    return {};
}

} // namespace

EmbedDeembedManager::EmbedDeembedManager(dud::not_null<EmbedDeembedStage*> stage,
                                         dud::not_null<runners::TaskQueue*> queue, QObject* parent)
    : objkit::ListModelBase(parent), m_stage(stage), m_queue(queue)
{
    // Signal-to-signal links: users of this manager hear the stage's changes without knowing the
    // stage.
    connect(m_stage, &EmbedDeembedStage::enabledChanged, this, &EmbedDeembedManager::enabledChanged);
    connect(m_stage, &EmbedDeembedStage::enabledPortChanged, this, &EmbedDeembedManager::enabledPortChanged);
    connect(m_stage, &EmbedDeembedStage::sweepRejectionChanged, this,
            &EmbedDeembedManager::sweepRejectionChanged);
    // Names the one role that changed, so that a view re-reads just that cell of the port's row.
    connect(m_stage, &EmbedDeembedStage::enabledPortChanged, this,
            [this](int port) { emit dataChanged(index(port), index(port), {Enabled}); });
    connect(m_stage, &EmbedDeembedStage::portDataNameChanged, this,
            [this](int port) { emit dataChanged(index(port), index(port), {UserFile}); });
}

EmbedDeembedManager::~EmbedDeembedManager() = default;

bool EmbedDeembedManager::portHoldsData(int port) const
{
    return m_stage->hasPortData(port);
}

// The caller decides whether the change touches data in effect. Queued work runs when the
// configuration queue reaches it, and RatioMeasurement has that queue stop its pipeline first.
// Unqueued work runs within this call.
QFuture<void> EmbedDeembedManager::carryOut(bool queued, std::move_only_function<QFuture<void>()> request)
{
    if (!queued)
        return request();
    return appendConfigurationTask(m_queue, [this, request = std::move(request)]() mutable {
        QFuture<void> future = request();
        // Emitted once the stage has been asked, while its future may still be pending.
        // RatioMeasurement answers by marking the port table as changed.
        emit configurationUpdateScheduled();
        return future;
    });
}

QFuture<void> EmbedDeembedManager::requestEnable(bool enable)
{
    // With no port both switched on and holding a network, the stage's main switch alters no data,
    // so the sweep need not be disturbed.
    return carryOut(m_stage->hasEnabledPortWithData(),
                    [stage = m_stage, enable] { return stage->requestEnable(enable); });
}

QFuture<void> EmbedDeembedManager::requestEnablePort(int port, bool enable)
{
    // The port's switch counts only while the stage is on and the port has a network. The
    // condition is read now, not when the queued work runs.
    return carryOut(m_stage->isEnabled() && portHoldsData(port),
                    [stage = m_stage, port, enable] { return stage->requestEnablePort(port, enable); });
}

QFuture<void> EmbedDeembedManager::requestClearPortData(int index)
{
    return carryOut(m_stage->isEnabled() && m_stage->isEnabledPort(index),
                    [stage = m_stage, index] { return stage->requestClearPortData(index); });
}

// An empty file name is no error and changes nothing. Refusals end the future with an exception
// whose type tells a bad file, missing memory and an exceeded budget apart.
QFuture<void> EmbedDeembedManager::requestLoadPortData(int index, const QString& fileName)
{
    if (fileName.isEmpty())
        return utils::readyFuture();
    // Captures by value, because it is called from continuations that run long after this function
    // has returned. It logs, emits portDataRejected and returns the failed future for the caller
    // to pass on.
    const auto reject = [this, index, fileName](const QString& why) {
        const QString message = QStringLiteral("Fixture file %1 cannot be used: %2").arg(fileName, why);
        qCWarning(fixtureLog).noquote() << message;
        emit portDataRejected(index, message);
        // The reader's sentence as a clause after the file's name.
        QString clause = why;
        // Indexing the first character needs a non-empty string. A sentence such as "The file is
        // empty." becomes "the file is empty" within the longer message.
        if (!clause.isEmpty())
            clause[0] = clause[0].toLower();
        if (clause.endsWith(QLatin1Char('.')))
            clause.chop(1);
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(FixtureFileRefusal(
            QStringLiteral("the fixture file %1 was not taken: %2").arg(fileName, clause).toStdString())));
    };
    // Ports are counted from 0 here and from 1 in messages: index 4 on a four-port stage is
    // refused as port 5.
    if (index < 0 || index >= m_stage->portCount())
        return reject(QStringLiteral("there is no port %1").arg(index + 1));
    // Weighed, then read, on a worker thread: a file may take long to read (a large network, a
    // billion blank lines), and the thread that serves the window and every remote client goes on
    // meanwhile.
    const auto weigh = [this, fileName, reject](qint64 values, qint64 points)
        -> std::expected<std::shared_ptr<const void>, QFuture<void>> {
        SweepGrowth growth;
        growth.fixtureValues = values;
        const SweepAdmission admission = admitsGrowth(m_growthCheck, growth);
        // The returned hold keeps the admitted amount counted for as long as someone keeps the
        // pointer.
        if (admission)
            return admission.hold();
        if (admission.refusedBytes() == 0) {
            // Inside the budget, but its memory is not there now (told as "Out of memory").
            const QString why = QStringLiteral("its %1 points need memory the program has not got now").arg(points);
            // Called for its log line and signal; its future is dropped, since the caller gets the
            // more specific exception built below.
            reject(why);
            return std::unexpected(QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(FixtureMemoryRefusal(
                QStringLiteral("the fixture file %1 was not taken: %2").arg(fileName, why).toStdString()))));
        }
        // Rounds up to whole MiB: 1048576 bytes give 1, and one byte more gives 2, so a small
        // excess never reads as zero.
        const auto mib = [](qint64 bytes) { return (bytes + (qint64(1) << 20) - 1) >> 20; };
        const QString why = QStringLiteral("its %1 points would take the sweeps and fixtures of all channels to %2 MiB "
                                           "together, more than the %3 MiB they may take")
                                .arg(points)
                                .arg(mib(admission.refusedBytes()))
                                .arg(mib(admission.limitBytes()));
        reject(why);
        return std::unexpected(QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(FixtureBudgetRefusal(
            QStringLiteral("the fixture file %1 was not taken: %2").arg(fileName, why).toStdString()))));
    };
    using Read = std::expected<touchstone::TouchstoneData, touchstone::ReadError>;
    // The continuations attached with this as context run in this object's thread and are
    // cancelled if it is destroyed first, which is what makes capturing this possible.
    return QtConcurrent::run([fileName]() -> std::optional<touchstone::Extent> {
               try {
                   return Touchstone::extent(fileName);
               } catch (const std::bad_alloc&) {
                   // Running out of memory while measuring the extent is treated as an unknown
                   // extent: the network is then weighed after reading.
                   return std::nullopt;
               }
           })
        .then(this,
              [this, index, fileName, reject, weigh](const std::optional<touchstone::Extent>& extent) {
                  // What the file's bytes can hold at most, weighed (and held) before a byte of its
                  // network is read; a file whose extent cannot be told is weighed once read.
                  qint64 weighed = 0;
                  std::shared_ptr<const void> before;
                  if (extent) {
                      // One value per S-parameter and point: 201 points of a two-port give 201 * 2
                      // * 2 = 804.
                      weighed = extent->points * extent->ports * extent->ports;
                      auto held = weigh(weighed, extent->points);
                      if (!held)
                          return std::move(held.error());
                      before = std::move(*held);
                  }
                  // The result sits in a shared object because continuations see it as const;
                  // through the pointer the network can later be moved out without a copy. The
                  // unwrap calls flatten the nested futures into one.
                  return QtConcurrent::run([fileName] {
                             return std::make_shared<Read>(
                                 Touchstone::readWithReason(fileName, touchstone::Format::Real_Imaginary));
                         })
                      .then(this,
                            [this, index, fileName, reject, weigh, weighed,
                             before = std::move(before)](const std::shared_ptr<Read>& data) mutable {
                                if (!*data)
                                    return reject(QString::fromUtf8(touchstone::describe(data->error())));
                                if (const QString problem = fixtureProblem((*data)->network); !problem.isEmpty())
                                    return reject(problem);
                                // Weighed with everything the channels hold, the network replaced still
                                // among it (both are held until the new one is in place), and counted
                                // until it is: what it holds beyond what was weighed before the reading.
                                const NetworkData& network = (*data)->network;
                                // The cast comes first so that the whole product is computed in 64
                                // bits.
                                const qint64 values =
                                    qint64(network.pointsCount()) * network.portCount() * network.portCount();
                                std::shared_ptr<const void> after;
                                // Only the excess is weighed: 1000 values after an estimate of 804
                                // add 196. Without an estimate weighed is 0 and the whole network
                                // counts.
                                if (values > weighed) {
                                    auto held = weigh(values - weighed, network.pointsCount());
                                    if (!held)
                                        return std::move(held.error());
                                    after = std::move(*held);
                                }
                                // The switches are read now, after the file has been read, because
                                // they may have changed meanwhile.
                                return carryOut(m_stage->isEnabled() && m_stage->isEnabledPort(index),
                                                [stage = m_stage, index, fileName, data,
                                                 holds = std::make_pair(std::move(before), std::move(after))]() mutable {
                                                    QFuture<void> set = stage->requestSetPortData(
                                                        index, fileName, std::move((*data)->network));
                                                    // The network is counted where it is held from now on.
                                                    return set.then([holds = std::move(holds)] {});
                                                });
                            })
                      .unwrap();
              })
        .unwrap();
}

void EmbedDeembedManager::save(QSettings& settings, QDir& dir)
{
    m_stage->save(settings, dir);
}

void EmbedDeembedManager::recall(QSettings& settings, QDir& dir)
{
    m_stage->recall(settings, dir);
}

int EmbedDeembedManager::size() const
{
    return m_stage->portCount();
}

QVariant EmbedDeembedManager::get(int row, int role) const
{
    // A row outside the port range gives an invalid QVariant instead of asking the stage for a
    // port it does not have.
    if (row < 0 || row >= size())
        return {};
    switch (role) {
    case PortIndex:
        return row;
    case UserFile:
        return m_stage->portDataName(row);
    case Enabled:
        return m_stage->isEnabledPort(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> EmbedDeembedManager::roleNames() const
{
    return {{PortIndex, "portIndex"}, {UserFile, "userFile"}, {Enabled, "enabled"}};
}

bool EmbedDeembedManager::set(int row, const QVariant& value, int role)
{
    // The switch is the one writable role; file names change through requestLoadPortData and
    // requestClearPortData.
    if (role != Enabled)
        return false;
    if (!value.canConvert<bool>())
        return true;
    // The future is dropped: the row shows the new state when the stage reports
    // enabledPortChanged.
    requestEnablePort(row, value.toBool());
    return true;
}

} // namespace dud::core

#include <dud/core/ratio/moc_embeddeembedmanager.cpp>
