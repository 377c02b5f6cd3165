// The program's application object under an address-space cap lowered below what the program holds:
// with no room even after the emergency reserve is given back, a window's frame is put off (its
// software renderer would wait for ever on a thread it cannot start), told as dropped work, and
// drawn once the memory is back; the thread pool's threads, held from the start, work under a cap
// that leaves no room to start one; threads started later allocate in the arenas mapped at start.
#include <dud/utils/guardedapplication.h>
#include <dud/utils/memoryroom.h>

#include "test_wait.h"

#include <QEvent>
#include <QSemaphore>
#include <QThreadPool>
#include <QWindow>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace utils = dud::utils;
constexpr qint64 MiB = qint64(1) << 20;

// A window that counts the frames it is asked to draw.
class CountingWindow : public QWindow
{
public:
    int frames = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++frames;
        return QWindow::event(event);
    }
};

qint64 mapped()
{
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// The allocator's arenas are all mapped at start: threads that first allocate long after it (all of
// them at once, each keeping its block) share them and map no new one (64 MiB of address space
// each, which under a cap of what the program mapped at start would take the room kept for the
// window and the clients for good); each maps its stack alone.
TEST(GuardedApplication, ThreadsStartedLaterAllocateInTheArenasMappedAtStart)
{
    constexpr int threads = 4;
    // A new thread's stack as the C library maps it by default.
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    std::size_t stack = 0;
    pthread_attr_getstacksize(&defaults, &stack);
    pthread_attr_destroy(&defaults);
    const qint64 before = mapped();
    std::latch allocated(threads);
    std::latch release(1);
    std::vector<std::thread> started;
    for (int i = 0; i < threads; ++i)
        started.emplace_back([&] {
            void* volatile block = std::malloc(4096);
            allocated.count_down();
            release.wait();
            std::free(block);
        });
    allocated.wait();
    const qint64 grown = mapped() - before;
    release.count_down();
    for (std::thread& thread : started)
        thread.join();

    EXPECT_LT(grown, threads * (qint64(stack) + MiB) + 16 * MiB)
        << threads << " threads mapped " << (grown >> 20) << " MiB, their stacks " << (stack >> 20) << " MiB each";
}

TEST(GuardedApplication, AFrameWithNoRoomIsPutOffToldAndDrawnOnceTheMemoryIsBack)
{
    CountingWindow window;
    window.resize(200, 100);
    window.show();
    window.requestUpdate();
    ASSERT_TRUE(utilstest::waitFor([&] { return window.frames > 0; }, 30000));

    int told = 0;
    const QMetaObject::Connection telling =
        QObject::connect(utils::AllocationFailures::instance(), &utils::AllocationFailures::failed, [&] { ++told; });
    const int before = window.frames;
    rlimit uncapped{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &uncapped), 0);
    // Below what the program holds less the reserve: no room even once the reserve is given back.
    const rlimit cap{static_cast<rlim_t>(mapped() - utils::emergencyReserve + 8 * MiB), uncapped.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
    window.requestUpdate();
    const bool putOff = utilstest::waitFor([&] { return told > 0; }, 30000);
    const int framesUnderTheCap = window.frames;
    EXPECT_LT(utils::addressSpaceRoom(), utils::frameRoom);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &uncapped), 0);

    EXPECT_TRUE(putOff);
    EXPECT_EQ(framesUnderTheCap, before);
    // Asked for again by itself: drawn once the room is back, and the reserve taken again.
    EXPECT_TRUE(utilstest::waitFor([&] { return window.frames > before; }, 30000));
    utils::keepServingRoom();
    EXPECT_FALSE(utils::emergencyReserveInUse());
    QObject::disconnect(telling);
}

// The global thread pool's threads are started with the application and kept: under a cap that leaves
// no room for a new thread's stack, as many pieces of work as the pool has threads still run side by
// side, and work mapped side by side over the pool (the caller waiting for every part) ends.
TEST(GuardedApplication, ThePoolsThreadsWorkUnderACapThatLeavesNoRoomForAThread)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    EXPECT_LT(pool->expiryTimeout(), 0);
    const int threads = pool->maxThreadCount();
    rlimit uncapped{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &uncapped), 0);
    // A thread's stack alone takes several MiB.
    const rlimit cap{static_cast<rlim_t>(mapped() + 2 * MiB), uncapped.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);

    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, release] {
            started->release();
            release->acquire();
        });
    const bool sideBySide = utilstest::waitFor([&] { return started->available() == threads; }, 30000);
    release->release(threads);
    // Only with every thread there: a part that never starts would keep the mapping waiting for ever.
    std::vector<int> values(256, 1);
    if (sideBySide)
        QtConcurrent::blockingMap(values, [](int& value) { value += 1; });
    ASSERT_EQ(setrlimit(RLIMIT_AS, &uncapped), 0);

    EXPECT_TRUE(sideBySide) << started->available() << " of " << threads << " started";
    EXPECT_EQ(std::count(values.begin(), values.end(), 2), sideBySide ? 256 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    utils::GuardedApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
