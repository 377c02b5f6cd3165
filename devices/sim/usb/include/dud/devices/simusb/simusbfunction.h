// The device side of one emulated USB device on the simulated bus: identity, one configuration with a
// bulk endpoint pair, transfers in flight, a bounded request input and a reply queue of whole records.
// Everything but the marked members runs on the bus thread.
#pragma once

#include <dud/devices/simusb/faultplan.h>

#include <sdk/usb/usbtypes.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dud::devices::sim {
class SignalModel;
}

namespace dud::devices::simusb {

class SimUsbBus;

struct SimUsbIdentity
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::uint8_t deviceClass = 0xFF;
    std::uint8_t busNumber = 1;
    std::uint8_t portNumber = 1;
    std::uint8_t outEndpoint = 0x06; // 0: no such endpoint in the configuration
    std::uint8_t inEndpoint = 0x85;
};

// One entry of a function's log: what reached the device.
struct SimUsbLogEntry
{
    enum class Kind
    {
        Open,
        Claim,
        ConfigAsked,
        Control,
        ZeroPacketWrite,
        Record
    };
    Kind kind = Kind::Open;
    std::uint8_t request = 0; // Control
    int direction = 0;
    std::uint16_t index = 0;
    std::uint16_t value = 0;
    std::vector<std::uint8_t> data = {}; // Control out data stage, or the record's bytes
    std::size_t length = 0;              // Control: wLength (the out data or the in buffer)
    std::chrono::steady_clock::time_point time = {};
};

// One transfer in flight between a handle and its function.
struct SimTransfer
{
    enum class Kind
    {
        Control,
        BulkOut,
        BulkIn
    };
    explicit SimTransfer(asio::io_context& bus) : busContext(bus) {}

    Kind kind = Kind::BulkIn;
    sdk::usb::ControlRequest setup; // Control
    std::span<std::uint8_t> buffer; // bulk in place; control in: the reply buffer
    // The transfer's own copy of its bytes, where a handle's transfer keeps them (`buffer` and the control
    // out data stage then lie in it): the device never reaches the awaiting side's memory, which may go
    // with that side's context while the transfer is still in flight.
    std::vector<std::uint8_t> storage;
    std::uint32_t timeoutMs = 0;
    std::size_t transferred = 0;
    bool done = false;
    bool lost = false; // held by a Lose fault: its time-out and cancellation are not heard
    // Set from any thread when the awaiting side's context has gone: the device moves no more data for it.
    std::atomic<bool> abandoned{false};
    std::function<void(sdk::usb::TransferResult)> complete; // hands the result back to the awaiting side
    const void* owner = nullptr; // the execution context of the awaiting side
    asio::io_context& busContext;
    // Bus thread: there only while the time-out is armed, so that a transfer its awaiting side lets go
    // after the bus has gone touches nothing of the bus.
    std::optional<asio::steady_timer> timer;
};

class SimUsbFunction : public std::enable_shared_from_this<SimUsbFunction>
{
public:
    explicit SimUsbFunction(SimUsbIdentity identity, std::size_t replyRecordSize = 64);
    virtual ~SimUsbFunction();

    const SimUsbIdentity& identity() const { return m_identity; }
    // Before plugging: the bulk endpoints of the configuration (0 for none).
    void setConfiguration(std::uint8_t outEndpoint, std::uint8_t inEndpoint)
    {
        m_identity.outEndpoint = outEndpoint;
        m_identity.inEndpoint = inEndpoint;
    }
    bool isAttached() const { return m_attached.load(); }
    SimUsbBus* bus() const { return m_bus.load(); }

    // Any thread.
    FaultPlan& faults() { return m_faults; }
    void setRefuseOpen(bool refuse) { m_refuseOpen = refuse; }
    void setRefuseClaim(bool refuse) { m_refuseClaim = refuse; }
    bool refusesOpen() const { return m_refuseOpen.load(); }
    bool refusesClaim() const { return m_refuseClaim.load(); }
    // Whether the function keeps its log, the request stream it received and what its family records besides
    // (on from construction): a test reads them; a program's bench keeps none of it, since nothing reads it
    // there and it grows with every request.
    virtual void setRecording(bool on) { m_recording.store(on); }
    bool recording() const { return m_recording.load(); }
    std::vector<SimUsbLogEntry> log() const;
    // Adds the entry while the function records.
    void appendLogEntry(SimUsbLogEntry entry);
    std::vector<SimUsbLogEntry> log(SimUsbLogEntry::Kind kind) const;
    void clearLog();
    // The request stream as it reached the device, reassembled across transfers.
    std::vector<std::uint8_t> receivedStream() const;
    // Holds the request input back (it fills up to its capacity, then writes time out part-way).
    void holdInput(bool hold);
    // Takes `bytes` more of the request input, then holds the rest back as holdInput(true) does, until the
    // host sends the out control request `releasedBy` (or holdInput comes): the device stops at the point of
    // its request stream a test chose, whatever the machine's load, and goes on once the host resets its
    // stream.
    void holdInputAfter(std::size_t bytes, std::uint8_t releasedBy);
    // Any thread: whether the request input is held now.
    bool inputHeld() const { return m_inputHeldNow.load(); }
    // Writes (bulk OUT) that waited for their whole time-out, so far.
    int writesTimedOut() const { return m_writesTimedOut.load(); }
    // Transfers a fault held back (muted or lost) so far.
    int heldTransfers() const { return m_heldTransfers.load(); }
    // Any thread: from now on the instrument answers no transfer, as a hung one: each waits for its time-out
    // or its cancellation (those in flight too), until answerAgain; only leaving the bus ends them otherwise.
    void silence() { m_silent.store(true); }
    // Any thread: after a silence, the instrument answers the transfers that come from now on, its streams as
    // the silence left them; those it held meanwhile still run into their time-outs.
    void answerAgain() { m_silent.store(false); }
    bool silent() const { return m_silent.load(); }
    // Any thread: the instrument sends no reply before `until`, as one whose measurement takes that long: its
    // replies wait in its queue, and each bulk IN transfer meanwhile waits for its time-out; everything else
    // is answered.
    void holdRepliesUntil(std::chrono::steady_clock::time_point until)
    {
        m_repliesHeldUntil.store(until.time_since_epoch().count());
    }
    void setInputCapacity(std::size_t bytes);
    // Queues reply bytes (whole records) for bulk IN.
    void queueReplies(std::vector<std::uint8_t> bytes);
    // Waits until every job posted to the bus thread so far has run.
    void sync();
    // What an analyzer's source puts out while it measures a point: the bench it measures, the frequency
    // (Hz), the source port and the generator's amplitude (square-root watts, 0 with RF off). Told on the
    // bus thread before the point's data record is sent, so that a power sensor on that bench reads it.
    using SourceObserver =
        std::function<void(const sim::SignalModel& bench, double frequency, int port, double amplitude)>;
    void setSourceObserver(SourceObserver observer);

    // Bus thread.
    void startTransfer(const std::shared_ptr<SimTransfer>& transfer);
    void cancelTransfer(const std::shared_ptr<SimTransfer>& transfer);
    void failAll(sdk::usb::TransferStatus status);
    // Ends the transfers awaited on the execution context `owner` (see SimTransfer::owner).
    void failAllOf(const void* owner, sdk::usb::TransferStatus status);

protected:
    struct ControlAnswer
    {
        sdk::usb::TransferStatus status = sdk::usb::TransferStatus::Completed;
        std::size_t length = 0; // bytes of the in data stage written
    };
    // Answers one control request; `reply` is the in data stage (empty for out requests).
    virtual ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                                  std::span<std::uint8_t> reply) = 0;
    // Consumes request-stream bytes accepted by the device.
    virtual void receive(std::span<const std::uint8_t> bytes) = 0;
    // Called when the reply queue runs low, so that a generator can refill it.
    virtual void refill() {}
    // Bus thread: the function is plugged (again), as after a power cycle; before any service hears of it.
    virtual void plugged() {}

    // Bus thread: tells the source observer what the source puts out now.
    void reportSource(const sim::SignalModel& bench, double frequency, int port, double amplitude);
    // Bus thread: adds reply bytes, drops every queued reply.
    void sendReplies(std::span<const std::uint8_t> bytes);
    // Bus thread: a data record as the fault plan's data-record rule lets it through: dropped, garbled, cut short
    // inside its slot (the bytes after the first `bytes` zero, the stream keeps its record framing), sent and
    // followed by an unplug, or never sent by an instrument that hangs there.
    void sendDataRecord(std::vector<std::uint8_t> reply);
    void appendReplies(std::span<const std::uint8_t> bytes)
    {
        m_output.insert(m_output.end(), bytes.begin(), bytes.end());
    }
    void dropReplies();
    std::size_t queuedReplyBytes() const { return m_output.size() - m_outputOffset; }
    std::size_t replyRecordSize() const { return m_recordSize; }
    void pump();

private:
    // Every transfer in flight: writes, reads, then the others.
    std::vector<std::shared_ptr<SimTransfer>> pendingTransfers() const;
    friend class SimUsbBus;

    void finish(const std::shared_ptr<SimTransfer>& transfer, sdk::usb::TransferStatus status);
    void armTimer(const std::shared_ptr<SimTransfer>& transfer);
    void runControl(const std::shared_ptr<SimTransfer>& transfer);
    void serveOut();
    void serveIn();
    // Adds request-stream bytes the device took to the received stream while the function records.
    void keepReceived(std::span<const std::uint8_t> bytes);
    // The device takes request bytes it accepted: it consumes them, or keeps them while its input is held.
    void take(std::span<const std::uint8_t> bytes);
    void setInputHeld(bool held);

    SimUsbIdentity m_identity;
    std::size_t m_recordSize;
    std::atomic<bool> m_attached{false};
    std::atomic<SimUsbBus*> m_bus{nullptr};
    std::atomic<bool> m_refuseOpen{false};
    std::atomic<bool> m_refuseClaim{false};
    std::atomic<int> m_writesTimedOut{0};
    std::atomic<int> m_heldTransfers{0};
    std::atomic<bool> m_inputHeldNow{false};
    std::atomic<bool> m_silent{false};
    std::atomic<std::chrono::steady_clock::rep> m_repliesHeldUntil{0};
    FaultPlan m_faults;
    std::mutex m_sourceMutex;
    SourceObserver m_sourceObserver;

    std::atomic<bool> m_recording{true};
    mutable std::mutex m_logMutex;
    std::vector<SimUsbLogEntry> m_log;
    std::vector<std::uint8_t> m_received;

    // Bus thread.
    std::deque<std::shared_ptr<SimTransfer>> m_pendingOut;
    std::deque<std::shared_ptr<SimTransfer>> m_pendingIn;
    std::vector<std::shared_ptr<SimTransfer>> m_pendingOther;
    std::vector<std::uint8_t> m_input;
    std::size_t m_inputCapacity = 65536;
    bool m_inputHeld = false;
    std::optional<std::size_t> m_holdAfter;   // bytes still consumed before the input is held
    std::optional<std::uint8_t> m_releasedBy; // the out control request that ends the hold
    std::vector<std::uint8_t> m_output;
    std::size_t m_outputOffset = 0;
};

} // namespace dud::devices::simusb
