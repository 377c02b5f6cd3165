// The lock a writer holds on what it makes (a temporary file, a staging or work folder) for as long
// as it lives: a leftover whose lock is free was left by a writer that is gone.
#pragma once

#include <QByteArray>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace dud::utils::writerlock {

// Takes the lock, waiting for it; a signal does not end the wait.
inline void take(int fd, int operation = LOCK_EX)
{
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

// Whether what is open as fd is still the entry named name (not replaced, not a link to it).
inline bool stillNamed(int fd, const QByteArray& name)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Whether what is open as fd, named name, is this user's and left by a writer that is gone: its lock
// is then taken, and it is still the entry of that name.
inline bool leftByAGoneWriter(int fd, const QByteArray& name)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
           stillNamed(fd, name);
}

} // namespace dud::utils::writerlock
