// Where tests find reference files and the build tree, from the environment CTest sets.
#pragma once

#include <QByteArray>
#include <QString>

namespace dud::test {

// The shared reference-data folder; empty when it is absent (a fresh clone has none).
inline QString testDataDir()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_TESTDATA"));
    return dir;
}

inline QString sourceDir() { return QString::fromLocal8Bit(qgetenv("DUD_SOURCE_DIR")); }
inline QString binaryDir() { return QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")); }

} // namespace dud::test
