// How much more memory the program may map before its allocations fail: the room left under its
// address-space limit (RLIMIT_AS, as a system short of memory or an administrator sets it).
#pragma once

#include <QtGlobal>

namespace dud::utils {

// What the window and the remote clients keep for themselves: work that would leave less room than
// this is not begun, so that the program can still draw its window and serve its clients after it.
inline constexpr qint64 servingReserve = qint64(64) << 20;

// The address space the program holds from its start for the time its room runs short: a limit set
// at (or lowered to) what the program maps leaves the window and the clients no room at all, and
// much of what they allocate (the window's drawing above all) is not checked. The reserve is given
// back to them when the room falls below the serving reserve, and taken again once the room is
// back with a margin besides (see keepServingRoom).
inline constexpr qint64 emergencyReserve = qint64(64) << 20;

// What a frame of the window may map besides what it holds: the stacks of the threads its software
// renderer fills large areas on, and its buffers. With less room than this a frame is not drawn, as
// the renderer would wait for ever on a thread it cannot start.
inline constexpr qint64 frameRoom = qint64(32) << 20;

// The bytes the address space may still grow by; the largest qint64 when it has no limit (or the
// limit cannot be read).
qint64 addressSpaceRoom();

// Maps the emergency reserve (address space only: nothing of it is touched). Called once at start;
// false when it cannot be had.
bool takeEmergencyReserve();

// Gives the emergency reserve back when the room has fallen below the serving reserve, or takes it
// again when the room leaves the serving reserve and a margin once it is taken; the room it leaves
// (as addressSpaceRoom reads it). Safe from any thread, and allocates nothing: it is called where
// memory is short (before the window draws a frame, when an allocation failed, when work asks for
// room).
qint64 keepServingRoom();

// Whether the emergency reserve was given back and is not taken again yet.
bool emergencyReserveInUse();

// The C library's allocator maps a new arena (64 MiB of address space, nearly none of it touched)
// for a thread's first allocation when none is free, and for an allocation that failed in
// the thread's own arena; once mapped it is never given back. Under a cap that last one maps it as
// soon as the room holds 64 MiB, which is the emergency reserve just given back: the window and the
// clients lose the room kept for them for good. The arenas are limited to `arenas` (the threads of
// the global thread pool and the main thread: each of them takes its own at start, see
// holdPoolThreads), so that none is mapped once the program has started; beyond that number threads
// share them. Called once, before any thread but the main one allocates; a limit the user set
// (MALLOC_ARENA_MAX, GLIBC_TUNABLES) is kept.
void limitAllocatorArenas(int arenas);

// Whether work that takes `bytes` more leaves the serving reserve, and while the emergency reserve
// is given back, that reserve as well: work never takes what was given back for the window.
bool roomFor(qint64 bytes);

} // namespace dud::utils
