// What the benchmarks on the GUI thread share: the processor time of the calling (GUI) thread, and running
// its events until a condition holds.
#pragma once

#include <event_wait.h>

#include <ctime>

inline double threadCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Runs the thread's events until `done` holds, the thread asleep between them; false when the time
// is up first.
using dud::test::runEventsUntil;
