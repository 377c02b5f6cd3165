/*
 * Keeps the mode of a triggerable and a record of how its last sweep ended. The object listens to
 * its own started, finished and interrupted signals: dropping or refusing a sweep sets a flag and
 * emits interrupted, and the handler turns the flag into the result that callers read. Mode
 * changes pass through a task queue when one is set and apply directly otherwise.
 */
#include <dud/core/trigger/triggerable.h>

#include <dud/runners/taskqueue.h>
#include <dud/utils/futures.h>

#include <QPointer>

#include <utility>

namespace dud::core {

class TriggerablePrivate
{
public:
    explicit TriggerablePrivate(Triggerable* q) : q_ptr(q) {}

    Triggerable* q_ptr;
    // Becomes null when the queue is destroyed, after which mode changes apply directly.
    QPointer<runners::TaskQueue> queue;
    Triggerable::Mode mode = Triggerable::Mode::Continuous;
    bool onTrigger = false;
    bool inTriggerCall = false;
    bool lastSweepImmediate = false;
    bool dropping = false;
    bool lastSweepDropped = false;
    bool refusing = false;
    bool lastSweepRefused = false;
    QString refusal;
    // Counts the changes that clear a refusal; the count when the running sweep started.
    quint64 changes = 0;
    quint64 changesAtStart = 0;
};

Triggerable::Triggerable(QObject* parent) : QObject(parent), m_d(std::make_unique<TriggerablePrivate>(this))
{
    connect(this, &Triggerable::started, this, [this] {
        auto* d = d_func();
        d->onTrigger = true;
        d->changesAtStart = d->changes;
    });
    // Connected in the constructor, so it runs before handlers connected later; TriggerControl
    // reads the lastSweep results in its own interrupted handler.
    const auto ended = [this] {
        auto* d = d_func();
        d->onTrigger = false;
        d->lastSweepImmediate = d->inTriggerCall;
        // Taking the flag also resets it, so the next sweep does not inherit this ending.
        d->lastSweepDropped = std::exchange(d->dropping, false);
        d->lastSweepRefused = std::exchange(d->refusing, false);
        // A sweep that ran (or ended otherwise) leaves no refusal behind.
        if (!d->lastSweepRefused && !d->refusal.isEmpty()) {
            d->refusal.clear();
            emit refusalChanged();
        }
    };
    connect(this, &Triggerable::finished, this, ended);
    connect(this, &Triggerable::interrupted, this, ended);
}

Triggerable::~Triggerable() = default;

bool Triggerable::lastSweepWasDropped() const
{
    return d_func()->lastSweepDropped;
}

void Triggerable::dropSweep()
{
    d_func()->dropping = true;
    emit interrupted();
}

void Triggerable::refuseSweep(const QString& reason)
{
    auto* d = d_func();
    // Something changed during the sweep, so the reason may be outdated. With a count of 3 at the
    // start and 4 now, the sweep ends as a plain interruption and no refusal is stored.
    if (d->changesAtStart != d->changes) {
        emit interrupted();
        return;
    }
    // Must be set before interrupted is emitted, or the handler would clear the refusal stored
    // here.
    d->refusing = true;
    const bool changed = d->refusal != reason;
    d->refusal = reason;
    if (changed)
        emit refusalChanged();
    emit interrupted();
}

bool Triggerable::isRefused() const
{
    // The text itself is the flag, so a refusal needs a non-empty reason.
    return !d_func()->refusal.isEmpty();
}

QString Triggerable::refusal() const
{
    return d_func()->refusal;
}

bool Triggerable::lastSweepWasRefused() const
{
    return d_func()->lastSweepRefused;
}

void Triggerable::clearRefusal()
{
    auto* d = d_func();
    // Counted even with no refusal stored, so that a sweep still running can tell its later
    // refusal is outdated.
    ++d->changes;
    if (d->refusal.isEmpty())
        return;
    d->refusal.clear();
    emit refusalChanged();
}

Triggerable::Mode Triggerable::mode() const
{
    return d_func()->mode;
}

bool Triggerable::isOnTrigger() const
{
    return d_func()->onTrigger;
}

QFuture<void> Triggerable::requestSetMode(Mode mode)
{
    if (runners::TaskQueue* queue = d_func()->queue) {
        // The object may be gone when the queue reaches the change.
        QFuture<void> applied = queue->appendFuncAsTask(
            [self = QPointer<Triggerable>(this), mode] {
                if (self)
                    self->applyMode(mode);
            },
            runners::use_future);
        // TriggerControl answers by ending a batch that waits for an external edge or encoder
        // pulse, which would otherwise hold the queued change up.
        emit modeChangeQueued();
        return applied;
    }
    applyMode(mode);
    return utils::readyFuture();
}

void Triggerable::applyMode(Mode mode)
{
    auto* d = d_func();
    // A mode given by the user tries a refused sweep again, also the mode it already has.
    clearRefusal();
    if (d->mode == mode)
        return;
    d->mode = mode;
    emit modeChanged(StateChangeReason::UserSet);
}

void Triggerable::finalize()
{
    auto* d = d_func();
    // Only Single falls back to Hold, so this can be called on any triggerable and repeatedly, as
    // an abort does.
    if (d->mode != Mode::Single)
        return;
    d->mode = Mode::Hold;
    emit modeChanged(StateChangeReason::SingleEnded);
}

void Triggerable::setModeQueue(runners::TaskQueue* queue)
{
    d_func()->queue = queue;
}

runners::TaskQueue* Triggerable::modeQueue() const
{
    return d_func()->queue;
}

bool Triggerable::lastSweepWasImmediate() const
{
    return d_func()->lastSweepImmediate;
}

void Triggerable::setInTriggerCall(bool inCall)
{
    d_func()->inTriggerCall = inCall;
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggerable.cpp>
