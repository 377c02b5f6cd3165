// The transfers awaited in one execution context: their awaiting handlers are kept here, never on the bus,
// and go with the context. The context shuts this service down before it drops its queued work; from then
// on a completion the bus hands in is dropped, so nothing is posted to a context that has gone.
#pragma once

#include <dud/devices/simusb/simusbfunction.h>

#include <sdk/usb/usbtypes.h>

#include <asio/execution_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dud::devices::simusb {

class AwaitedTransfers : public asio::execution_context::service
{
public:
    // Posts a transfer's result, with the bytes it brought in, to the awaiting handler's executor.
    using Resume =
        std::move_only_function<void(sdk::usb::TransferResult, std::vector<std::uint8_t> received)>;

    // The part the bus reaches: shared with the completions of the transfers on the bus thread, so that it
    // outlives the context.
    class Book
    {
    public:
        // Awaiting thread: keeps the way back to the awaiting handler until the transfer ends. None while the
        // context is going: the transfer is then not to be started, and `resume` is returned unused.
        std::optional<std::uint64_t> add(Resume& resume, std::weak_ptr<SimTransfer> transfer);
        // Bus thread: resumes the awaiting side, unless its context has gone.
        void complete(std::uint64_t id, sdk::usb::TransferResult result, std::vector<std::uint8_t> received);

    private:
        friend class AwaitedTransfers;
        struct Entry
        {
            Resume resume;
            std::weak_ptr<SimTransfer> transfer;
        };
        // Context shutdown: no later completion is posted; the transfers still in flight are abandoned (the
        // device no longer moves data for them). Returns their handlers, to be destroyed without the lock.
        std::unordered_map<std::uint64_t, Entry> close();

        std::mutex m_mutex;
        bool m_closed = false;
        std::uint64_t m_next = 0;
        std::unordered_map<std::uint64_t, Entry> m_entries;
    };

    using key_type = AwaitedTransfers;
    inline static asio::execution_context::id id;

    explicit AwaitedTransfers(asio::execution_context& context);
    const std::shared_ptr<Book>& book() const { return m_book; }

private:
    void shutdown() override;

    std::shared_ptr<Book> m_book = std::make_shared<Book>();
};

} // namespace dud::devices::simusb
