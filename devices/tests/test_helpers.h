// Small helpers of the device-layer tests: waiting on the event loop and collecting chunks.
#pragma once

#include <dud/devices/deviceresponse.h>
#include <dud/devices/iscanner.h>

#include <event_wait.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <functional>
#include <vector>

namespace dud::devices::test {

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return dud::test::runEventsUntil(condition, timeoutMs);
}

struct Chunk
{
    int activePort = 0;
    int begin = 0;
    DeviceResponse response;
    Qt::HANDLE thread = nullptr;
};

// Collects a scanner's signals on the test thread (queued from the device thread).
class ScanRecorder : public QObject
{
public:
    explicit ScanRecorder(IScanner& scanner)
    {
        connect(&scanner, &IScanner::dataReady, this,
                [this](int port, int begin, const DeviceResponse& response) {
                    chunks.push_back({port, begin, response, QThread::currentThreadId()});
                });
        connect(&scanner, &IScanner::finished, this, [this] { ++finished; });
        connect(&scanner, &IScanner::canceled, this, [this] { ++canceled; });
        // Each refusal is told before its canceled(): the count of cancels it came after is kept.
        connect(&scanner, &IScanner::refused, this, [this](const QString& reason) {
            refusals.push_back(reason);
            cancelsBeforeRefusal.push_back(canceled);
        });
    }

    bool done() const { return finished + canceled > 0; }

    std::vector<Chunk> chunks;
    int finished = 0;
    int canceled = 0;
    std::vector<QString> refusals;
    std::vector<int> cancelsBeforeRefusal;
};

} // namespace dud::devices::test
