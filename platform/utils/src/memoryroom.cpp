#include <dud/utils/memoryroom.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace dud::utils {

namespace {

// Taken again only where the room holds the reserve, the serving reserve and this much besides: a
// room that hovers at the serving reserve does not take and give back the reserve by turns.
constexpr qint64 retakeMargin = qint64(16) << 20;

std::mutex reserveMutex;
void* reserve = nullptr; // the mapping while held
bool everTaken = false;  // the program holds a reserve at all (takeEmergencyReserve succeeded once)

void* mapReserve()
{
    // Address space only: no access, no swap accounted, never touched.
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(emergencyReserve), PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

} // namespace

qint64 addressSpaceRoom()
{
    constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(unlimited))
        return unlimited;
    // The first field of statm: the pages the address space holds now. Read without allocating:
    // it is asked when memory is short.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unlimited;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return unlimited;
    text[n] = '\0';
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(text, &end, 10);
    if (end == text)
        return unlimited;
    const qint64 used = static_cast<qint64>(pages) * static_cast<qint64>(::sysconf(_SC_PAGESIZE));
    const qint64 cap = static_cast<qint64>(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}

bool takeEmergencyReserve()
{
    const std::lock_guard lock(reserveMutex);
    if (!reserve)
        reserve = mapReserve();
    everTaken = everTaken || reserve;
    return reserve != nullptr;
}

qint64 keepServingRoom()
{
    const std::lock_guard lock(reserveMutex);
    const qint64 room = addressSpaceRoom();
    if (!everTaken)
        return room;
    if (reserve && room < servingReserve) {
        // Read again rather than reckoned: another thread may have mapped or unmapped meanwhile.
        if (::munmap(reserve, static_cast<std::size_t>(emergencyReserve)) == 0)
            reserve = nullptr;
        return addressSpaceRoom();
    }
    if (!reserve && room >= emergencyReserve + servingReserve + retakeMargin) {
        reserve = mapReserve();
        return reserve ? addressSpaceRoom() : room;
    }
    return room;
}

bool emergencyReserveInUse()
{
    const std::lock_guard lock(reserveMutex);
    return everTaken && !reserve;
}

void limitAllocatorArenas(int arenas)
{
#ifdef __GLIBC__
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "glibc.malloc.arena_max")))
        return;
    mallopt(M_ARENA_MAX, arenas > 1 ? arenas : 1);
#else
    (void)arenas;
#endif
}

bool roomFor(qint64 bytes)
{
    const qint64 room = keepServingRoom();
    const qint64 kept = servingReserve + (emergencyReserveInUse() ? emergencyReserve : 0);
    return room >= bytes && room - bytes >= kept;
}

} // namespace dud::utils
