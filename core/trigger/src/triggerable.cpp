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
    QPointer<runners::TaskQueue> queue;
    Triggerable::Mode mode = Triggerable::Mode::Continuous;
    bool onTrigger = false;
    bool inTriggerCall = false;
    bool lastSweepImmediate = false;
    bool dropping = false;
    bool lastSweepDropped = false;
};

Triggerable::Triggerable(QObject* parent) : QObject(parent), m_d(std::make_unique<TriggerablePrivate>(this))
{
    connect(this, &Triggerable::started, this, [this] { d_func()->onTrigger = true; });
    const auto ended = [this] {
        auto* d = d_func();
        d->onTrigger = false;
        d->lastSweepImmediate = d->inTriggerCall;
        d->lastSweepDropped = std::exchange(d->dropping, false);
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
        emit modeChangeQueued();
        return applied;
    }
    applyMode(mode);
    return utils::readyFuture();
}

void Triggerable::applyMode(Mode mode)
{
    auto* d = d_func();
    if (d->mode == mode)
        return;
    d->mode = mode;
    emit modeChanged(StateChangeReason::UserSet);
}

void Triggerable::finalize()
{
    auto* d = d_func();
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
