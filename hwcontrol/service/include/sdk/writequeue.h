// Writes that must not overlap, run one after another on the device executor: the serial-number, system-terms,
// factory power and IF-switch controls of an FY device share one for the calibration image (each write rewrites
// it whole); a file-memory or binary-memory system-terms control keeps one for its own writes.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>

namespace sdk::service {

class WriteQueue : public std::enable_shared_from_this<WriteQueue>
{
public:
    using Job = std::function<asio::awaitable<void>()>;

    explicit WriteQueue(asio::any_io_executor executor) : m_executor(std::move(executor)) {}
    // On the device executor: the job runs when the ones before it have ended; the queue lives while jobs
    // wait.
    void enqueue(Job job);

private:
    asio::any_io_executor m_executor;
    std::deque<Job> m_jobs;
    bool m_running = false;
};

} // namespace sdk::service
