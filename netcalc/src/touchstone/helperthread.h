#pragma once
// A thread for one piece of work of a read. On Unix it is started without anything the new
// thread must free: a std::thread hands its state to the new thread, whose freeing of it sets up
// a heap arena of its own there (address-space changes that wait for every other thread's page
// faults and prefaulting in progress, milliseconds on a busy system). Free of Qt.

#include <cstddef>
#include <system_error>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace dud::touchstone {

class HelperThread
{
public:
    HelperThread() = default;
    ~HelperThread() { join(); }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs (*work)() on a new thread; `work` must stay until join(). False where no thread
    // could be started.
    template <typename Work> bool start(Work* work)
    {
        join();
#if defined(__unix__) || defined(__APPLE__)
        // A small stack: the work needs little, and a thread with the usual 8 MiB starts slower.
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return false;
        pthread_attr_setstacksize(&attributes, stackBytes);
        m_started = pthread_create(
                        &m_thread, &attributes,
                        [](void* argument) -> void* {
                            (*static_cast<Work*>(argument))();
                            return nullptr;
                        },
                        work) == 0;
        pthread_attr_destroy(&attributes);
        return m_started;
#else
        try {
            m_thread = std::thread([work] { (*work)(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
#endif
    }

    bool joinable() const
    {
#if defined(__unix__) || defined(__APPLE__)
        return m_started;
#else
        return m_thread.joinable();
#endif
    }

    void join()
    {
#if defined(__unix__) || defined(__APPLE__)
        if (m_started) {
            pthread_join(m_thread, nullptr);
            m_started = false;
        }
#else
        if (m_thread.joinable())
            m_thread.join();
#endif
    }

private:
#if defined(__unix__) || defined(__APPLE__)
    static constexpr std::size_t stackBytes = std::size_t(256) << 10;
    pthread_t m_thread{};
    bool m_started = false;
#else
    std::thread m_thread;
#endif
};

} // namespace dud::touchstone
