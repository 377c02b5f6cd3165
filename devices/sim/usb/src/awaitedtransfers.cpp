#include "awaitedtransfers.h"

namespace dud::devices::simusb {

AwaitedTransfers::AwaitedTransfers(asio::execution_context& context)
    : asio::execution_context::service(context)
{}

void AwaitedTransfers::shutdown()
{
    // The handlers go while the context still exists: each gives its claim of work back to it and hands its
    // coroutine's frames to it, to be destroyed with the rest of its queued work.
    auto entries = m_book->close();
    entries.clear();
}

std::optional<std::uint64_t> AwaitedTransfers::Book::add(Resume& resume, std::weak_ptr<SimTransfer> transfer)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return std::nullopt;
    const std::uint64_t id = m_next++;
    m_entries.emplace(id, Entry{std::move(resume), std::move(transfer)});
    return id;
}

void AwaitedTransfers::Book::complete(std::uint64_t id, sdk::usb::TransferResult result,
                                      std::vector<std::uint8_t> received)
{
    Resume resume;
    {
        // Posted under the lock: a shutdown of the context waits until the post is done.
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(id);
        if (found == m_entries.end())
            return; // the context has gone: its handler went with it
        resume = std::move(found->second.resume);
        m_entries.erase(found);
        resume(result, std::move(received));
    }
}

std::unordered_map<std::uint64_t, AwaitedTransfers::Book::Entry> AwaitedTransfers::Book::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (auto& [id, entry] : m_entries) {
        if (const auto transfer = entry.transfer.lock())
            transfer->abandoned = true;
    }
    return std::exchange(m_entries, {});
}

} // namespace dud::devices::simusb
