/*
 * Plays the device end of simulated USB transfers. startTransfer applies the detached, silent and
 * fault cases first, then runs a control request at once or queues a bulk transfer; serveOut moves
 * written bytes into the device and serveIn moves queued replies into waiting reads. Whatever the
 * outcome, a transfer ends through finish. The queues and hold settings have no lock, so they must
 * be touched on the bus thread, which is why the setters post their work there; the log and the
 * source observer have mutexes of their own.
 */
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <asio/post.hpp>

#include <algorithm>
#include <cstring>

namespace dud::devices::simusb {

using sdk::usb::TransferStatus;

// A record size of 0 is raised to 1 because serveIn and the faults divide by it.
SimUsbFunction::SimUsbFunction(SimUsbIdentity identity, std::size_t replyRecordSize)
    : m_identity(identity), m_recordSize(std::max<std::size_t>(1, replyRecordSize))
{}

SimUsbFunction::~SimUsbFunction() = default;

std::vector<SimUsbLogEntry> SimUsbFunction::log() const
{
    std::lock_guard lock(m_logMutex);
    return m_log;
}

std::vector<SimUsbLogEntry> SimUsbFunction::log(SimUsbLogEntry::Kind kind) const
{
    std::lock_guard lock(m_logMutex);
    std::vector<SimUsbLogEntry> result;
    std::copy_if(m_log.begin(), m_log.end(), std::back_inserter(result),
                 [kind](const SimUsbLogEntry& e) { return e.kind == kind; });
    return result;
}

// The log and the received stream are emptied under one lock, so no entry or bytes can be added
// between the two.
void SimUsbFunction::clearLog()
{
    std::lock_guard lock(m_logMutex);
    m_log.clear();
    m_received.clear();
}

// Holds the bytes accepted from bulk writes, including those that still wait in a held input and
// have not reached receive.
std::vector<std::uint8_t> SimUsbFunction::receivedStream() const
{
    std::lock_guard lock(m_logMutex);
    return m_received;
}

// The time is stamped here and replaces whatever the caller had set.
void SimUsbFunction::appendLogEntry(SimUsbLogEntry entry)
{
    if (!recording())
        return;
    entry.time = std::chrono::steady_clock::now();
    std::lock_guard lock(m_logMutex);
    m_log.push_back(std::move(entry));
}

void SimUsbFunction::keepReceived(std::span<const std::uint8_t> bytes)
{
    if (!recording())
        return;
    std::lock_guard lock(m_logMutex);
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
}

// An explicit hold or release overrides an armed holdInputAfter, so its count and its releasing
// request are both forgotten. The job owns a reference to the function, which therefore outlives
// it; without a bus the call does nothing.
void SimUsbFunction::holdInput(bool hold)
{
    SimUsbBus* bus = m_bus.load();
    if (!bus)
        return;
    asio::post(bus->context(), [self = shared_from_this(), hold] {
        self->m_holdAfter.reset();
        self->m_releasedBy.reset();
        self->setInputHeld(hold);
        self->pump();
    });
}

// Lets the given number of bytes through and then holds the rest, until a successful control
// request to the device with the code releasedBy lifts the hold in runControl. Zero bytes holds at
// once.
void SimUsbFunction::holdInputAfter(std::size_t bytes, std::uint8_t releasedBy)
{
    SimUsbBus* bus = m_bus.load();
    if (!bus)
        return;
    asio::post(bus->context(), [self = shared_from_this(), bytes, releasedBy] {
        self->m_releasedBy = releasedBy;
        self->setInputHeld(bytes == 0);
        if (bytes > 0)
            self->m_holdAfter = bytes;
        self->pump();
    });
}

// The two flags must stay equal, so change them through here and not one by one.
void SimUsbFunction::setInputHeld(bool held)
{
    m_inputHeld = held;
    m_inputHeldNow = held;
}

// Splits the bytes where an armed hold begins. With 10 bytes left before the hold and 16 arriving,
// 10 go to receive, the hold starts and 6 stay in m_input; with only 4 arriving, all pass and the
// count drops to 6.
void SimUsbFunction::take(std::span<const std::uint8_t> bytes)
{
    if (!m_inputHeld && m_holdAfter) {
        const std::size_t now = std::min(*m_holdAfter, bytes.size());
        if (now > 0)
            receive(bytes.first(now));
        bytes = bytes.subspan(now);
        *m_holdAfter -= now;
        if (*m_holdAfter == 0) {
            m_holdAfter.reset();
            setInputHeld(true);
        }
    }
    // The flag is tested again because the block above may just have started the hold.
    if (m_inputHeld)
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    else if (!bytes.empty())
        receive(bytes);
}

// Lowering the capacity below what is already held discards nothing; serveOut merely accepts no
// more. The pump lets a raised capacity admit waiting writes.
void SimUsbFunction::setInputCapacity(std::size_t bytes)
{
    SimUsbBus* bus = m_bus.load();
    if (!bus)
        return;
    asio::post(bus->context(), [self = shared_from_this(), bytes] {
        self->m_inputCapacity = bytes;
        self->pump();
    });
}

// The way to add replies from any thread; sendReplies is the direct form for code already on the
// bus thread. Without a bus the bytes are dropped.
void SimUsbFunction::queueReplies(std::vector<std::uint8_t> bytes)
{
    SimUsbBus* bus = m_bus.load();
    if (!bus)
        return;
    asio::post(bus->context(), [self = shared_from_this(), b = std::move(bytes)] { self->sendReplies(b); });
}

void SimUsbFunction::setSourceObserver(SourceObserver observer)
{
    const std::lock_guard lock(m_sourceMutex);
    m_sourceObserver = std::move(observer);
}

void SimUsbFunction::reportSource(const sim::SignalModel& bench, double frequency, int port, double amplitude)
{
    // The observer is copied under the lock and called outside it, so it may itself call
    // setSourceObserver without a deadlock. One that has just been replaced can therefore still be
    // running.
    SourceObserver observer;
    {
        const std::lock_guard lock(m_sourceMutex);
        observer = m_sourceObserver;
    }
    if (observer)
        observer(bench, frequency, port, amplitude);
}

// Returns once the jobs posted to the bus before this call have run; on the bus thread itself it
// returns immediately instead of waiting for itself.
void SimUsbFunction::sync()
{
    if (SimUsbBus* bus = m_bus.load())
        bus->sync();
}

void SimUsbFunction::sendReplies(std::span<const std::uint8_t> bytes)
{
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
    serveIn();
}

// Applies a matching record fault before the reply joins the output. Drop and Hang send nothing,
// Garble and Short change the content but keep the length, and Unplug sends the record and removes
// the device afterwards.
void SimUsbFunction::sendDataRecord(std::vector<std::uint8_t> reply)
{
    const auto fault = faults().match(FaultRule::Target::DataRecord);
    if (fault && fault->action == FaultRule::Action::Drop)
        return;
    if (fault && fault->action == FaultRule::Action::Hang) {
        silence();
        return;
    }
    // Bytes that would fall past the end are ignored: four fault bytes at offset 30 of a 32-byte
    // reply change only the last two.
    if (fault && fault->action == FaultRule::Action::Garble) {
        for (std::size_t i = 0; i < fault->data.size() && fault->bytes + i < reply.size(); ++i)
            reply[fault->bytes + i] = fault->data[i];
    }
    // The tail is zeroed, not cut, so later records keep their alignment: 8 good bytes of 32 leave
    // 24 zeros.
    if (fault && fault->action == FaultRule::Action::Short)
        std::fill(reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), fault->bytes)), reply.end(), 0);
    sendReplies(reply);
    // The record is already queued, and a waiting read may have completed with it, before the
    // removal starts.
    if (fault && fault->action == FaultRule::Action::Unplug) {
        if (SimUsbBus* bus = this->bus())
            bus->unplug(shared_from_this(), fault->servicesFirst ? SimUsbBus::UnplugOrder::ServicesFirst
                                                                 : SimUsbBus::UnplugOrder::TransfersFirst);
    }
}

// The offset is an index into m_output, so it has to go back to zero together with it.
void SimUsbFunction::dropReplies()
{
    m_output.clear();
    m_outputOffset = 0;
}

// The done flag makes a second call do nothing, so a time-out, a cancellation and a completion can
// arrive in any order and the callback still runs once. It runs last, when the transfer has left
// all three lists, because it may lead to new work on them. The result carries the bytes moved so
// far, even with a failing status.
void SimUsbFunction::finish(const std::shared_ptr<SimTransfer>& transfer, TransferStatus status)
{
    if (transfer->done)
        return;
    transfer->done = true;
    // Destroying the timer cancels its wait; the handler then sees an error and returns.
    transfer->timer.reset();
    std::erase(m_pendingOut, transfer);
    std::erase(m_pendingIn, transfer);
    std::erase(m_pendingOther, transfer);
    auto complete = std::move(transfer->complete);
    if (complete)
        complete(sdk::usb::TransferResult{static_cast<std::int64_t>(transfer->transferred), status});
}

void SimUsbFunction::armTimer(const std::shared_ptr<SimTransfer>& transfer)
{
    if (transfer->timeoutMs == 0)
        return; // libusb's rule: no time-out
    transfer->timer.emplace(transfer->busContext, std::chrono::milliseconds(transfer->timeoutMs));
    // Only a weak reference to the function is taken, so a long time-out does not keep it alive.
    transfer->timer->async_wait([weak = weak_from_this(), transfer](const std::error_code& error) {
        auto self = weak.lock();
        if (error || !self)
            return;
        // Only writes that ran into their timer are counted; the TimeOut fault ends a write
        // without coming through here.
        if (transfer->kind == SimTransfer::Kind::BulkOut)
            ++self->m_writesTimedOut;
        self->finish(transfer, TransferStatus::TimedOut);
    });
}

// The order of the checks matters: an abandoned or detached transfer ends unlogged, a silent
// device comes before the faults, and only what no fault has ended reaches its normal queue.
void SimUsbFunction::startTransfer(const std::shared_ptr<SimTransfer>& transfer)
{
    if (transfer->abandoned) {
        finish(transfer, TransferStatus::Cancelled);
        return;
    }
    if (!isAttached()) {
        finish(transfer, TransferStatus::NoDevice);
        return;
    }
    // Logged ahead of the faults, so a request that is then stalled or lost still appears. The
    // length is the data sent, or the room offered for an answer.
    if (transfer->kind == SimTransfer::Kind::Control) {
        const auto& setup = transfer->setup;
        SimUsbLogEntry entry{SimUsbLogEntry::Kind::Control};
        entry.request = setup.request;
        entry.direction = setup.direction;
        entry.index = setup.index;
        entry.value = setup.value;
        entry.length = setup.direction == 1 ? setup.data.size() : transfer->buffer.size();
        if (setup.direction == 1)
            entry.data.assign(setup.data.begin(), setup.data.end());
        appendLogEntry(std::move(entry));
    }
    if (silent()) {
        // A hung instrument: the transfer waits for its time-out or its cancellation.
        m_pendingOther.push_back(transfer);
        armTimer(transfer);
        // A running count: finish does not lower it when the transfer ends.
        ++m_heldTransfers;
        return;
    }
    // The read is parked outside m_pendingIn, so serveIn passes it over even when replies arrive;
    // it ends by time-out, cancellation or removal, and later replies go to later reads.
    if (transfer->kind == SimTransfer::Kind::BulkIn &&
        std::chrono::steady_clock::now().time_since_epoch().count() < m_repliesHeldUntil.load()) {
        // Still measuring: nothing to send before the time it was given.
        m_pendingOther.push_back(transfer);
        armTimer(transfer);
        return;
    }
    using Target = FaultRule::Target;
    const Target target = transfer->kind == SimTransfer::Kind::Control   ? Target::Control
                          : transfer->kind == SimTransfer::Kind::BulkOut ? Target::BulkOut
                                                                         : Target::BulkIn;
    // Bulk transfers have no request or direction and pass -1 for both.
    const auto fault =
        m_faults.match(target, transfer->kind == SimTransfer::Kind::Control ? transfer->setup.request : -1,
                       transfer->kind == SimTransfer::Kind::Control ? transfer->setup.direction : -1);
    if (fault) {
        using A = FaultRule::Action;
        switch (fault->action) {
        case A::Stall:
            finish(transfer, TransferStatus::Stall);
            return;
        case A::Overflow:
            finish(transfer, TransferStatus::Overflow);
            return;
        case A::Error:
            finish(transfer, TransferStatus::Error);
            return;
        case A::Unplug:
            if (SimUsbBus* bus = m_bus.load())
                bus->unplug(shared_from_this());
            // The transfer is in no pending list yet, so the removal's failAll cannot reach it and
            // it is ended here.
            finish(transfer, TransferStatus::NoDevice);
            return;
        case A::Mute:
            m_pendingOther.push_back(transfer);
            armTimer(transfer);
            ++m_heldTransfers;
            return;
        // Unlike Mute, this arms no timer and makes cancelTransfer ignore the transfer, so it
        // stays until failAll or failAllOf ends it.
        case A::Lose:
            transfer->lost = true;
            m_pendingOther.push_back(transfer);
            ++m_heldTransfers;
            return;
        case A::TimeOut:
            // With 5 fault bytes and a 16-byte write, the device receives 5 and the host is told
            // of a time-out with 5 transferred, at once and without waiting for the real time-out.
            if (transfer->kind == SimTransfer::Kind::BulkOut && fault->bytes > 0) {
                // Part of the data gets in before the time-out.
                const std::size_t n = std::min(fault->bytes, transfer->buffer.size());
                const std::span<const std::uint8_t> part = transfer->buffer.first(n);
                keepReceived(part);
                receive(part);
                transfer->transferred = n;
            }
            finish(transfer, TransferStatus::TimedOut);
            return;
        case A::Short:
            if (transfer->kind == SimTransfer::Kind::Control) {
                // Only the first bytes of the answer reach the host.
                std::vector<std::uint8_t> full(transfer->buffer.size());
                // The answer is built in a separate buffer so that the bytes beyond the cut never
                // show up in the host's.
                auto answer = control(transfer->setup, transfer->setup.data, full);
                transfer->transferred = std::min(answer.length, fault->bytes);
                std::memcpy(transfer->buffer.data(), full.data(), transfer->transferred);
                finish(transfer, answer.status);
                return;
            }
            if (transfer->kind == SimTransfer::Kind::BulkIn) {
                const std::size_t n = std::min({fault->bytes, queuedReplyBytes(), transfer->buffer.size()});
                std::memcpy(transfer->buffer.data(), m_output.data() + m_outputOffset, n);
                // The rest of a record cut here is lost.
                const std::size_t rest = (m_recordSize - n % m_recordSize) % m_recordSize;
                // Skips to the next record boundary so the following read starts on a whole
                // record. With 32-byte records and a cut at 40, the padding is 24 and the offset
                // advances by 64, or less if fewer bytes are queued.
                m_outputOffset += n + std::min(rest, queuedReplyBytes() - n);
                transfer->transferred = n;
                finish(transfer, TransferStatus::Completed);
                return;
            }
            break;
        case A::Garble:
            if (transfer->kind == SimTransfer::Kind::Control) {
                auto answer = control(transfer->setup, transfer->setup.data, transfer->buffer);
                const std::size_t n = std::min(fault->data.size(), transfer->buffer.size());
                std::memcpy(transfer->buffer.data(), fault->data.data(), n);
                // Fault data longer than the answer also lengthens what the host sees.
                transfer->transferred = std::max(answer.length, n);
                finish(transfer, answer.status);
                return;
            }
            if (transfer->kind == SimTransfer::Kind::BulkIn &&
                transfer->buffer.size() >= fault->data.size()) {
                // Stray bytes ahead of the whole records queued now, in one chunk.
                const std::size_t stray = fault->data.size();
                // Rounded down to whole records: a 100-byte buffer with 3 stray bytes has 97 left,
                // so 96 of 128 queued bytes go in as three 32-byte records.
                const std::size_t records = std::min(queuedReplyBytes(), transfer->buffer.size() - stray) /
                                            m_recordSize * m_recordSize;
                std::memcpy(transfer->buffer.data(), fault->data.data(), stray);
                std::memcpy(transfer->buffer.data() + stray, m_output.data() + m_outputOffset, records);
                m_outputOffset += records;
                transfer->transferred = stray + records;
                finish(transfer, TransferStatus::Completed);
                return;
            }
            break;
        // Drop takes effect in sendDataRecord; a transfer that matches it runs as usual.
        case A::Drop:
            break;
        }
    }
    switch (transfer->kind) {
    case SimTransfer::Kind::Control:
        runControl(transfer);
        return;
    case SimTransfer::Kind::BulkOut:
        // Queue and arm before serving: serveOut may finish the transfer straight away, and a
        // timer armed after that would later count a completed write as timed out.
        m_pendingOut.push_back(transfer);
        armTimer(transfer);
        serveOut();
        return;
    case SimTransfer::Kind::BulkIn:
        m_pendingIn.push_back(transfer);
        armTimer(transfer);
        serveIn();
        return;
    }
}

void SimUsbFunction::runControl(const std::shared_ptr<SimTransfer>& transfer)
{
    const auto& setup = transfer->setup;
    const auto answer =
        control(setup, setup.data, setup.direction == 1 ? std::span<std::uint8_t>{} : transfer->buffer);
    // A request to the device reports all of its data or none; a request from it reports the
    // answer's length.
    transfer->transferred = setup.direction == 1
                                ? (answer.status == TransferStatus::Completed ? setup.data.size() : 0)
                                : answer.length;
    finish(transfer, answer.status);
    // Checked after finish, so the host's completion callback for the releasing request runs
    // before the held input is processed. A failed request leaves the hold in place.
    if (m_releasedBy && setup.direction == 1 && setup.request == *m_releasedBy &&
        answer.status == TransferStatus::Completed) {
        m_releasedBy.reset();
        m_holdAfter.reset();
        setInputHeld(false);
        pump();
    }
}

void SimUsbFunction::cancelTransfer(const std::shared_ptr<SimTransfer>& transfer)
{
    if (transfer->lost)
        return;
    finish(transfer, TransferStatus::Cancelled);
}

// Returns a copy because finish erases from the lists while failAll and failAllOf loop over them.
// Transfers started by a callback meanwhile are not in it.
std::vector<std::shared_ptr<SimTransfer>> SimUsbFunction::pendingTransfers() const
{
    std::vector<std::shared_ptr<SimTransfer>> all(m_pendingOut.begin(), m_pendingOut.end());
    all.insert(all.end(), m_pendingIn.begin(), m_pendingIn.end());
    all.insert(all.end(), m_pendingOther.begin(), m_pendingOther.end());
    return all;
}

// Ends lost transfers too, which cancelTransfer leaves alone.
void SimUsbFunction::failAll(TransferStatus status)
{
    for (const auto& transfer : pendingTransfers())
        finish(transfer, status);
}

// The owner serves only as an identity: the pointer is compared and never dereferenced.
void SimUsbFunction::failAllOf(const void* owner, TransferStatus status)
{
    for (const auto& transfer : pendingTransfers())
        if (transfer->owner == owner)
            finish(transfer, status);
}

// Writes go first, since what the device receives may produce replies that the waiting reads can
// take in the same pass.
void SimUsbFunction::pump()
{
    serveOut();
    serveIn();
}

void SimUsbFunction::serveOut()
{
    if (silent())
        return; // the waiting writes run into their time-outs
    // Accept bytes of the waiting writes into the input, then let the device consume what it may.
    while (!m_pendingOut.empty()) {
        // Input left over from a hold goes ahead of new bytes to keep the stream in order. It is
        // swapped out first because take may start a new hold and append to m_input while reading
        // from the chunk.
        if (!m_inputHeld && !m_input.empty()) {
            std::vector<std::uint8_t> chunk;
            chunk.swap(m_input);
            take(chunk);
        }
        // A copy of the pointer, since finish erases the list entry it came from.
        auto transfer = m_pendingOut.front();
        if (transfer->abandoned) {
            finish(transfer, TransferStatus::Cancelled);
            continue;
        }
        // The comparison keeps the unsigned subtraction from wrapping when the capacity was
        // lowered. With 50 of 64 bytes held, a 20-byte write gets 14 in and 6 wait.
        const std::size_t space = m_inputCapacity > m_input.size() ? m_inputCapacity - m_input.size() : 0;
        const std::size_t rest = transfer->buffer.size() - transfer->transferred;
        const std::size_t n = std::min(space, rest);
        if (n > 0) {
            const auto part = transfer->buffer.subspan(transfer->transferred, n);
            keepReceived(part);
            take(part);
            transfer->transferred += n;
        }
        if (transfer->transferred < transfer->buffer.size())
            break; // the input is full: the rest waits for room or the time-out
        // Completed means that the input accepted the bytes; under a hold the device may not have
        // processed them yet.
        finish(transfer, TransferStatus::Completed);
    }
    // Needed when a hold is lifted with no write waiting, as the loop above does not run then.
    if (!m_inputHeld && !m_input.empty()) {
        std::vector<std::uint8_t> chunk;
        chunk.swap(m_input);
        take(chunk);
    }
}

// Hands out whole records only. With 32-byte records, 100 queued bytes offer 96, and an 80-byte
// read takes 64 of them; the rest stays for the next read.
void SimUsbFunction::serveIn()
{
    if (silent())
        return; // the waiting reads run into their time-outs
    while (!m_pendingIn.empty()) {
        auto transfer = m_pendingIn.front();
        if (transfer->abandoned) {
            // Its awaiting side has gone: the replies stay for the next reader.
            finish(transfer, TransferStatus::Cancelled);
            continue;
        }
        if (queuedReplyBytes() < m_recordSize)
            refill();
        const std::size_t available = queuedReplyBytes() / m_recordSize * m_recordSize;
        // The read stays queued, and the next sendReplies or pump tries it again.
        if (available == 0)
            return;
        transfer = m_pendingIn.front();
        const std::size_t room = transfer->buffer.size() / m_recordSize * m_recordSize;
        // A buffer smaller than one record can never be served, so the read fails and the replies
        // stay queued.
        if (room == 0) {
            finish(transfer, TransferStatus::Overflow);
            continue;
        }
        const std::size_t n = std::min(room, available);
        std::memcpy(transfer->buffer.data(), m_output.data() + m_outputOffset, n);
        m_outputOffset += n;
        transfer->transferred = n;
        // Consumed bytes are skipped by the offset, and the vector is shifted only after more than
        // 1 MiB of them, which spares a move of the remaining data on every read.
        if (m_outputOffset == m_output.size()) {
            m_output.clear();
            m_outputOffset = 0;
        } else if (m_outputOffset > (1u << 20)) {
            m_output.erase(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(m_outputOffset));
            m_outputOffset = 0;
        }
        finish(transfer, TransferStatus::Completed);
    }
}

} // namespace dud::devices::simusb
