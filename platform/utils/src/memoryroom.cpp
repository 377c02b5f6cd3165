#include <dud/utils/memoryroom.h>

#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace dud::utils {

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

} // namespace dud::utils
