#include "piece_work.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dud::core {

// Shared with the pool's tasks, which may start after the work has ended: they then find every
// piece taken and leave at once.
struct PieceWork::State
{
    struct Piece
    {
        std::atomic<bool> taken{false};
        bool done = false; // with the mutex
    };

    State(std::size_t count, std::function<void(std::size_t)> work)
        : count(count), pieces(std::make_unique<Piece[]>(count)), work(std::move(work))
    {}

    void run(std::size_t i)
    {
        if (pieces[i].taken.exchange(true))
            return;
        work(i);
        {
            const std::lock_guard lock(mutex);
            pieces[i].done = true;
        }
        finished.notify_all();
    }

    bool isDone(std::size_t i)
    {
        const std::lock_guard lock(mutex);
        return pieces[i].done;
    }

    void waitFor(std::size_t i)
    {
        run(i);
        // While another thread makes piece i, this one makes later pieces nobody has begun
        // rather than wait idle: the pool's threads may be slow to wake.
        for (std::size_t next = i + 1; next < count && !isDone(i); ++next)
            run(next);
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return pieces[i].done; });
    }

    std::size_t count;
    std::unique_ptr<Piece[]> pieces;
    std::function<void(std::size_t)> work;
    std::mutex mutex;
    std::condition_variable finished;
};

PieceWork::PieceWork(std::size_t count, std::function<void(std::size_t)> work)
    : m_state(std::make_shared<State>(count, std::move(work)))
{
    for (std::size_t i = 1; i < count; ++i)
        QThreadPool::globalInstance()->start([state = m_state, i] { state->run(i); });
}

PieceWork::~PieceWork()
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    for (std::size_t i = 0; i < state.count; ++i)
        if (!state.pieces[i].taken.exchange(true))
            state.pieces[i].done = true;
    state.finished.wait(lock, [&] {
        for (std::size_t i = 0; i < state.count; ++i)
            if (!state.pieces[i].done)
                return false;
        return true;
    });
}

void PieceWork::waitFor(std::size_t i)
{
    m_state->waitFor(i);
}

} // namespace dud::core
