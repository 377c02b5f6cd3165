// Standard error of the test process, collected in a file of the test's temporary folder while
// this lives and readable at any time: a test can wait for a line that another thread writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

namespace dud::test {

class StderrLog
{
public:
    StderrLog()
    {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/stderr-XXXXXX";
        m_fd = ::mkstemp(name.data());
        if (m_fd < 0)
            throw std::runtime_error("no file for standard error in " + name);
        ::unlink(name.c_str());
        std::cerr.flush();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_fd, STDERR_FILENO);
    }
    ~StderrLog()
    {
        restore();
        ::close(m_fd);
    }
    StderrLog(const StderrLog&) = delete;
    StderrLog& operator=(const StderrLog&) = delete;

    // Everything written to standard error so far.
    std::string text() const
    {
        std::string all;
        char buffer[4096];
        for (off_t at = 0;; at += static_cast<off_t>(sizeof buffer)) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
            if (n <= 0)
                break;
            all.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer)
                break;
        }
        return all;
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

    // Standard error goes where it went before; what was collected stays readable.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::cerr.flush();
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    int m_fd = -1;
    int m_saved = -1;
};

} // namespace dud::test
