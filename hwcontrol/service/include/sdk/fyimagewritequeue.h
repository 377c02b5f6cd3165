// The writes of one FY device's calibration flash image, one after another: each rewrites the whole image,
// so the serial-number, system-terms, factory power and IF-switch controls of a device share one queue.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>

namespace sdk::service {

class FyImageWriteQueue : public std::enable_shared_from_this<FyImageWriteQueue>
{
public:
    using Job = std::function<asio::awaitable<void>()>;

    explicit FyImageWriteQueue(asio::any_io_executor executor) : m_executor(std::move(executor)) {}
    // On the device executor: the job runs when the ones before it have ended; the queue lives while jobs
    // wait.
    void enqueue(Job job);

private:
    asio::any_io_executor m_executor;
    std::deque<Job> m_jobs;
    bool m_running = false;
};

} // namespace sdk::service
