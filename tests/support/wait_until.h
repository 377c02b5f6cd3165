// Waiting in tests for what they check, never for a time.
#pragma once

#include "test_env.h"

#include <QTest>

#include <functional>

namespace dud::test {

// Lets the event loop run, sleeping between its turns, until the condition holds; returns the
// condition. The limit (scaled for the build under test) is only reached when the condition never
// comes, so a busy machine cannot make a passing test fail.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 30000)
{
    return QTest::qWaitFor(condition, scaledWait(limitMs));
}

} // namespace dud::test
