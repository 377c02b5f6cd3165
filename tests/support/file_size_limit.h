// A target where writes fail part-way: while a FileSizeLimit lives, no file of this process grows
// past the given number of bytes (writes beyond it fail with EFBIG instead of raising SIGXFSZ),
// as on a disk that fills up. The previous limit and signal handling come back at the end.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace dud::test {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = m_previous.rlim_max == RLIM_INFINITY || bytes < m_previous.rlim_max ? bytes
                                                                                           : m_previous.rlim_max;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test then cannot make a write fail).
    bool isSet() const { return m_ok; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

} // namespace dud::test
