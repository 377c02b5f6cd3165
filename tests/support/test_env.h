// Where tests find reference files and the build tree, from the environment CTest sets.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <unistd.h>

namespace dud::test {

// The shared reference-data folder; empty when it is absent (a fresh clone has none).
inline QString testDataDir()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_TESTDATA"));
    return dir;
}

// How many times longer the tests' waits for the program may run: the sanitizer build, whose
// instrumented program is several times slower, sets DUD_TEST_WAIT_SCALE; 1 elsewhere.
inline double waitScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("DUD_TEST_WAIT_SCALE").toDouble(&ok);
    return ok && scale > 1.0 ? scale : 1.0;
}

// How many times longer work takes on this machine now than on an idle one: the runnable tasks per
// processor over the last minute (other builds and test runs beside this one), at least 1. Read at
// each wait, so that a deadline follows the load the machine has when the wait begins.
inline double loadScale()
{
    double load[1] = {0.0};
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (::getloadavg(load, 1) != 1 || processors < 1)
        return 1.0;
    return std::max(1.0, load[0] / static_cast<double>(processors));
}

// A wait in milliseconds, scaled for the build under test and for the load of the machine.
inline int scaledWait(int ms)
{
    const double scaled = ms * waitScale() * loadScale();
    return scaled >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(scaled);
}

inline QString sourceDir() { return QString::fromLocal8Bit(qgetenv("DUD_SOURCE_DIR")); }
inline QString binaryDir() { return QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")); }

} // namespace dud::test
