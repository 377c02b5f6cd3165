#include "piece_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dud::core {

namespace {

using Clock = std::chrono::steady_clock;

// How long a helper with nothing to do keeps looking for new work before it sleeps. Waking a
// sleeping thread costs tens of microseconds (on a virtual machine more than making a piece),
// and a client reading long lists asks for the next one well within this time.
constexpr auto watchTime = std::chrono::milliseconds(2);

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until `ready` holds: briefly on the processor (a piece is made in tens of
// microseconds), then giving the processor up between looks.
template <class Ready> void waitUntil(Ready ready)
{
    for (int spins = 0; !ready(); ++spins) {
        if (spins < 4096)
            relax();
        else
            std::this_thread::yield();
    }
}

} // namespace

// Shared with the helpers, which may look at it after the work has ended: they then find every
// piece taken and leave at once.
struct PieceWork::State
{
    struct Piece
    {
        std::atomic<bool> taken{false};
        std::atomic<bool> done{false};
    };

    State(std::size_t count, std::function<void(std::size_t)> work)
        : count(count), pieces(std::make_unique<Piece[]>(count)), work(std::move(work))
    {}

    // Does piece i unless another thread has taken it; true where this thread did it.
    bool run(std::size_t i)
    {
        if (pieces[i].taken.exchange(true, std::memory_order_acquire))
            return false;
        work(i);
        pieces[i].done.store(true, std::memory_order_release);
        return true;
    }

    // A helper's share: the pieces nobody has taken, first ones first (they are needed first).
    void runUntaken()
    {
        for (std::size_t i = front.load(std::memory_order_relaxed); i < count; ++i) {
            if (!pieces[i].taken.load(std::memory_order_relaxed))
                run(i);
            front.store(i + 1, std::memory_order_relaxed);
        }
    }

    bool hasUntaken() const
    {
        for (std::size_t i = front.load(std::memory_order_relaxed); i < count; ++i)
            if (!pieces[i].taken.load(std::memory_order_relaxed))
                return true;
        return false;
    }

    bool isDone(std::size_t i) const { return pieces[i].done.load(std::memory_order_acquire); }

    void waitFor(std::size_t i)
    {
        run(i);
        // While another thread makes piece i, this one makes later pieces nobody has begun
        // rather than wait idle.
        for (std::size_t next = i + 1; next < count && !isDone(i); ++next)
            run(next);
        waitUntil([&] { return isDone(i); });
    }

    // Takes every piece not begun, then waits for the ones begun.
    void abandon()
    {
        for (std::size_t i = 0; i < count; ++i)
            if (!pieces[i].taken.exchange(true, std::memory_order_acquire))
                pieces[i].done.store(true, std::memory_order_release);
        for (std::size_t i = 0; i < count; ++i)
            waitUntil([&] { return isDone(i); });
    }

    const std::size_t count;
    const std::unique_ptr<Piece[]> pieces;
    const std::function<void(std::size_t)> work;
    // Where helpers start looking: no piece from here back to the first is left to them.
    std::atomic<std::size_t> front{0};
};

namespace {

// The helpers of every piece work in the process: with the thread that needs the pieces, half
// the processor's threads, so that the client and the rest of the program keep theirs. They
// look for work for a while after their last piece before they sleep, so that a run of long
// replies finds them awake; while they look they give way to any other thread that wants the
// processor.
class PieceCrew
{
public:
    static PieceCrew& instance()
    {
        static PieceCrew crew;
        return crew;
    }

    // None where the processor has fewer than four threads.
    std::size_t helperCount() const { return m_helperCount; }

    void post(const std::shared_ptr<PieceWork::State>& work)
    {
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            startHelpers();
            m_works.push_back(work);
            m_generation.fetch_add(1, std::memory_order_release);
            wake = m_sleepers > 0;
        }
        // One sleeper is woken; it wakes the next where work is left (a wake costs its
        // caller, and this thread has pieces of its own to make).
        if (wake)
            m_wake.notify_one();
    }

    void withdraw(const PieceWork::State* work)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_works, [&](const auto& w) { return w.get() == work; });
    }

    ~PieceCrew()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_generation.fetch_add(1, std::memory_order_release);
        }
        m_wake.notify_all();
        for (std::thread& helper : m_helpers)
            helper.join();
    }

private:
    PieceCrew()
        : m_helperCount(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 8) - 1)
    {}

    // With the mutex.
    void startHelpers()
    {
        if (!m_helpers.empty() || m_helperCount == 0)
            return;
        try {
            for (std::size_t i = 0; i < m_helperCount; ++i)
                m_helpers.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // Fewer helpers; the pieces they would make are made by the thread that needs them.
        }
    }

    // The first work with pieces left, dropping those without (with the mutex).
    std::shared_ptr<PieceWork::State> nextWork()
    {
        std::erase_if(m_works, [](const auto& w) { return !w->hasUntaken(); });
        return m_works.empty() ? nullptr : m_works.front();
    }

    void help()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const unsigned seen = m_generation.load(std::memory_order_acquire);
            if (std::shared_ptr<PieceWork::State> work = nextWork()) {
                const bool wakeAnother = m_sleepers > 0;
                lock.unlock();
                if (wakeAnother)
                    m_wake.notify_one();
                work->runUntaken();
                work.reset();
                lock.lock();
                continue;
            }
            lock.unlock();
            const auto until = Clock::now() + watchTime;
            bool changed = false;
            for (int look = 0; !changed; ++look) {
                changed = m_generation.load(std::memory_order_acquire) != seen;
                if (!changed && look % 16 == 15 && Clock::now() >= until)
                    break;
                std::this_thread::yield();
            }
            lock.lock();
            if (!changed) {
                ++m_sleepers;
                m_wake.wait(lock, [&] { return m_generation.load(std::memory_order_relaxed) != seen; });
                --m_sleepers;
            }
        }
    }

    const std::size_t m_helperCount;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<PieceWork::State>> m_works; // with the mutex
    std::atomic<unsigned> m_generation{0};                  // changed with the mutex held
    int m_sleepers = 0;                                     // with the mutex
    bool m_stopping = false;                                // with the mutex
    std::vector<std::thread> m_helpers;                     // with the mutex
};

} // namespace

PieceWork::PieceWork(std::size_t count, std::function<void(std::size_t)> work)
    : m_state(std::make_shared<State>(count, std::move(work)))
{
    if (count > 1 && PieceCrew::instance().helperCount() > 0) {
        // The first piece is the caller's at once.
        m_state->front.store(1, std::memory_order_relaxed);
        PieceCrew::instance().post(m_state);
    }
}

PieceWork::~PieceWork()
{
    PieceCrew::instance().withdraw(m_state.get());
    m_state->abandon();
}

void PieceWork::waitFor(std::size_t i)
{
    m_state->waitFor(i);
}

std::size_t PieceWork::helperCount()
{
    return PieceCrew::instance().helperCount();
}

} // namespace dud::core
