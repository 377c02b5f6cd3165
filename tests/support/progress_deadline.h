// A deadline for an answer from another process that follows the work it does rather than a fixed
// number of seconds: it passes once the process has used no processor time for a while (it waits
// for something that will not come), or after a generous limit in all (it works without end). A
// process that works slowly on a machine busy with other work keeps the deadline open.
#pragma once

#include "test_env.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>

namespace dud::test {

class ProgressDeadline
{
public:
    // `idleMs`: how long the process may stay without using processor time; `limitMs`: the most the
    // wait takes in all. Both scaled for the build under test and the machine's load.
    explicit ProgressDeadline(qint64 pid, int idleMs = 60000, int limitMs = 240000)
        : m_pid(pid), m_idleMs(scaledWait(idleMs)), m_limitMs(scaledWait(limitMs)), m_used(processorTicks())
    {
        m_clock.start();
        m_sinceProgress.start();
    }

    // The milliseconds left to wait now; 0 once the deadline has passed. Each call looks at the
    // processor time the process has used.
    qint64 remaining()
    {
        const qint64 used = processorTicks();
        if (used != m_used) {
            m_used = used;
            m_sinceProgress.restart();
        }
        return std::max<qint64>(0, std::min(m_idleMs - m_sinceProgress.elapsed(), m_limitMs - m_clock.elapsed()));
    }
    bool passed() { return remaining() == 0; }
    // A slice of the time left to wait for the next event, so that progress is looked at again.
    int nextWaitMs() { return static_cast<int>(std::min<qint64>(remaining(), 1000)); }

private:
    // The process's user and system time in clock ticks (fields 14 and 15 of its stat line, counted
    // after the command name, which may hold spaces); -1 once it is gone.
    qint64 processorTicks() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (m_pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        if (name < 0)
            return -1;
        const QList<QByteArray> fields = line.mid(name + 2).split(' ');
        // After the name: state (3), ... utime (14), stime (15); index 0 is field 3.
        if (fields.size() < 13)
            return -1;
        return fields[11].toLongLong() + fields[12].toLongLong();
    }

    qint64 m_pid;
    qint64 m_idleMs;
    qint64 m_limitMs;
    qint64 m_used;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceProgress;
};

} // namespace dud::test
