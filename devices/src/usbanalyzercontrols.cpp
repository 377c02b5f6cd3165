/*
 * Reaches an analyzer's optional controls for an encoder and for triggers, looked up by key and
 * used only when available, and refuses connector-set calls that the analyzer handles itself. The
 * encoder keeps its settings in atomics, so they can be changed without an analyzer, and
 * applyToAnalyzer() sends them once there is one. While connected and enabled, a timer starts
 * counter reads on a pool thread, and the values come back to the application's thread through a
 * queued call.
 */
#include "usbanalyzercontrols.h"

#include <sdk/externaltriggercontrol.h>
#include <sdk/ivnadevice.h>
#include <sdk/triggerimmediatecontrol.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>

namespace dud::devices {

namespace {

[[noreturn]] void refuse(const char* operation)
{
    throw std::logic_error(std::string("the analyzer's connector set does its own ") + operation);
}

// Values beyond 16 bits stop at the limit instead of wrapping: 40000 gives 32767, not -25536.
std::int16_t toRegister(int value)
{
    return static_cast<std::int16_t>(std::clamp<int>(value, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

} // namespace

// --- UsbConnectorList ----------------------------------------------------------------------------------

void UsbConnectorList::functionChanged(sdk::IConnectorFunction*)
{
    // The overrides of this class that call refuse() throw std::logic_error, so a caller that
    // expects the list to do this work finds out at once instead of being ignored.
    refuse("change handling");
}

std::span<const std::byte> UsbConnectorList::pendingRequests()
{
    refuse("requests");
}

std::span<const std::byte> UsbConnectorList::triggerRequest()
{
    refuse("trigger request");
}

void UsbConnectorList::markAllChanged()
{
    refuse("resending");
}

void UsbConnectorList::setStopMeasureHandle(sdk::StopMeasureHandle*)
{
    refuse("sweep stopping");
}

void UsbConnectorList::resolveConflicts()
{
    refuse("conflict resolution");
}

// --- UsbEncoder ----------------------------------------------------------------------------------------

UsbEncoder::UsbEncoder(std::weak_ptr<sdk::IVna> vna, QObject* parent) : IEncoder(parent), m_vna(std::move(vna))
{
    m_poll = new QTimer(this);
    m_poll->setInterval(pollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &UsbEncoder::poll);
}

// Clears the flag shared with queued answers, so an answer that arrives after destruction leaves
// the object alone.
UsbEncoder::~UsbEncoder()
{
    *m_alive = false;
}

bool UsbEncoder::offeredBy(sdk::IVna& vna)
{
    return std::dynamic_pointer_cast<sdk::IEncoderControl>(vna.control(sdk::kEncoderControlKey)) != nullptr;
}

std::shared_ptr<sdk::IEncoderControl> UsbEncoder::controlOf(const std::weak_ptr<sdk::IVna>& vna)
{
    const auto analyzer = vna.lock();
    if (!analyzer)
        return nullptr;
    auto control = std::dynamic_pointer_cast<sdk::IEncoderControl>(analyzer->control(sdk::kEncoderControlKey));
    return control && control->isAvailable() ? control : nullptr;
}

void UsbEncoder::setAnalyzerConnected(bool connected)
{
    m_connected = connected;
    updatePolling();
}

void UsbEncoder::updatePolling()
{
    if (m_connected && m_enabled.load())
        m_poll->start();
    else
        m_poll->stop();
}

void UsbEncoder::poll()
{
    // One read at a time: a tick that comes while a read is still running is skipped, so slow
    // answers do not pile up in the pool.
    if (std::exchange(m_reading, true))
        return;
    // The instrument answers over USB: the GUI thread does not wait for it.
    QThreadPool::globalInstance()->start([vna = m_vna, alive = m_alive, self = this] {
        const auto encoder = controlOf(vna);
        const std::optional<int> value = encoder ? std::optional<int>(encoder->counter()) : std::nullopt;
        // Posted to the application object, not to self, which may be gone by now; self is used
        // only after the flag has been tested.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, self, value] {
                if (!*alive)
                    return;
                // Cleared even when no value came, or later ticks would be skipped for good after
                // one read without an answer.
                self->m_reading = false;
                if (value)
                    self->noteCounter(*value);
            },
            Qt::QueuedConnection);
    });
}

void UsbEncoder::setEnabled(bool enabled)
{
    if (m_enabled.exchange(enabled) == enabled)
        return;
    if (const auto encoder = control())
        encoder->setEnabled(enabled);
    updatePolling();
    emit enabledChanged();
}

// Clamping comes before the comparison: with 32767 stored, 40000 changes, sends and emits nothing.
// A new value is kept even if no analyzer takes it, for applyToAnalyzer() to send later.
void UsbEncoder::setRegister(std::atomic<int>& stored, int wanted, void (sdk::IEncoderControl::*send)(std::int16_t),
                             void (UsbEncoder::*changed)())
{
    const std::int16_t value = toRegister(wanted);
    if (stored.exchange(value) == value)
        return;
    if (const auto encoder = control())
        (encoder.get()->*send)(value);
    emit(this->*changed)();
}

void UsbEncoder::setStart(int start)
{
    setRegister(m_start, start, &sdk::IEncoderControl::setStart, &UsbEncoder::startChanged);
}

void UsbEncoder::setStep(int step)
{
    setRegister(m_step, step, &sdk::IEncoderControl::setStep, &UsbEncoder::stepChanged);
}

int UsbEncoder::counter() const
{
    if (const auto encoder = control())
        noteCounter(encoder->counter());
    return m_counter.load();
}

void UsbEncoder::reset()
{
    if (const auto encoder = control())
        encoder->reset();
    noteCounter(0);
}

// Const because counter() is, hence the const_cast. The signal is queued, so it is emitted in the
// object's own thread and not inside the caller; an unchanged value emits nothing.
void UsbEncoder::noteCounter(int value) const
{
    if (m_counter.exchange(value) == value)
        return;
    auto* self = const_cast<UsbEncoder*>(this);
    QMetaObject::invokeMethod(
        self, [self, value] { emit self->counterChanged(value); }, Qt::QueuedConnection);
}

void UsbEncoder::applyToAnalyzer()
{
    const auto encoder = control();
    if (!encoder)
        return;
    // Enabling comes last, so the encoder starts with start and step already set. The casts fit
    // what setRegister() stores, which is clamped to 16 bits.
    encoder->setStart(static_cast<std::int16_t>(m_start.load()));
    encoder->setStep(static_cast<std::int16_t>(m_step.load()));
    encoder->setEnabled(m_enabled.load());
}

// --- UsbTriggerControl ---------------------------------------------------------------------------------

void UsbTriggerControl::fire(const std::vector<sdk::ITriggerImmediateFunction*>& functions)
{
    auto control =
        std::dynamic_pointer_cast<sdk::ITriggerImmediateControl>(m_vna.control(sdk::kTriggerImmediateControlKey));
    if (!control || !control->isAvailable())
        return;
    std::vector<sdk::ITriggerImmediateFunction*> listed;
    // Null entries are dropped, and if nothing remains no trigger is sent.
    std::ranges::copy_if(functions, std::back_inserter(listed), [](auto* function) { return function != nullptr; });
    if (listed.empty())
        return;
    control->trigger(std::span<sdk::ITriggerImmediateFunction* const>(listed));
}

bool UsbTriggerControl::arm()
{
    auto control =
        std::dynamic_pointer_cast<sdk::IExternalTriggerControl>(m_vna.control(sdk::kExternalTriggerControlKey));
    // false means that no settings were applied; true says they were handed over, not that a
    // trigger has arrived.
    if (!control || !control->isAvailable())
        return false;
    control->applyTriggerSettings();
    return true;
}

} // namespace dud::devices

#include "moc_usbanalyzercontrols.cpp"
