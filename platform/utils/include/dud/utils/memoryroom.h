// How much more memory the program may map before its allocations fail: the room left under its
// address-space limit (RLIMIT_AS, as a system short of memory or an administrator sets it).
#pragma once

#include <QtGlobal>

namespace dud::utils {

// What the window and the remote clients keep for themselves: work that would leave less room than
// this is not begun, so that the program can still draw its window and serve its clients after it.
inline constexpr qint64 servingReserve = qint64(64) << 20;

// The bytes the address space may still grow by; the largest qint64 when it has no limit (or the
// limit cannot be read).
qint64 addressSpaceRoom();

// Whether work that takes `bytes` more leaves the serving reserve.
inline bool roomFor(qint64 bytes)
{
    const qint64 room = addressSpaceRoom();
    return room >= bytes && room - bytes >= servingReserve;
}

} // namespace dud::utils
