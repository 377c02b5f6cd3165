/*
 * Runs jobs one at a time in arrival order: enqueue() starts a coroutine only when none is
 * draining the queue.
 */
#include <sdk/executesync.h>
#include <sdk/writequeue.h>

namespace sdk::service {

void WriteQueue::enqueue(Job job)
{
    m_jobs.push_back(std::move(job));
    if (m_running)
        return;
    m_running = true;
    std::shared_ptr<WriteQueue> self = shared_from_this();
    spawnDetached(m_executor, self, [self]() -> asio::awaitable<void> {
        while (!self->m_jobs.empty()) {
            // Taken off before the await, since enqueue() may append while the job is suspended.
            Job next = std::move(self->m_jobs.front());
            self->m_jobs.pop_front();
            co_await next();
        }
        self->m_running = false;
    });
}

} // namespace sdk::service
