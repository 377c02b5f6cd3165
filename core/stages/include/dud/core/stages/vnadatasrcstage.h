// First stage of the measurement pipeline: carries the scanner's chunks onto the processing
// thread, turns the end of a scan into a scan-status event, hands source ports to the plan and
// starts and cancels the scanner with the pipeline's state.
//
// Chunks that follow one another within one display frame pass on joined: the first chunk after a
// quiet frame goes on at once, the ones after it within the frame wait for the frame's end and go
// on as one chunk. Whatever waits goes on before any event (the end of the scan among them), before
// a chunk that does not continue it, and before a change of the pipeline's state. Chunks of a single
// point (a scan stepping point by point) are never held.
//
// A scanner on another thread hands its chunks over through an inbox: the stage's thread is woken
// for a chunk only when it does not take the inbox at the frame's end anyway (no joining under
// way, or a single point), so a sweep wakes it about once a frame rather than once a chunk.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/measureplan.h>

#include <QBasicTimer>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dud::core {

class VnaDataSrcStage : public ChannelStage
{
    Q_OBJECT

public:
    using PlanCallback = std::function<void(const devices::IMeasurePlan*)>;

    // How long chunks are joined after one was passed on: one frame of the display.
    static constexpr int joiningIntervalMs = 33;

    explicit VnaDataSrcStage(devices::IMeasurePlan* plan);
    ~VnaDataSrcStage() override;

    QFuture<void> requestSetPlanCallback(PlanCallback callback);
    QFuture<void> requestSetScanner(devices::IScanner* scanner);

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void dataReady(int acitvePort, int begin, const dud::devices::DeviceResponse& dataChunk);

protected:
    QFuture<void> handleNewState(dud::pipe::State state) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The chunks that wait, shared as they came; they are joined once, when they go on.
    struct PendingChunk
    {
        int activePort = 0;
        int begin = 0;
        int pointsCount = 0;
        std::vector<devices::DeviceResponse> parts;
    };
    struct Chunk
    {
        int activePort = 0;
        int begin = 0;
        devices::DeviceResponse response;
    };
    // The chunks a scanner on another thread handed over, in their order. Shared with the
    // scanner's connection, which may outlive the stage by a call under way.
    struct Inbox
    {
        std::mutex mutex;
        std::vector<Chunk> chunks;
        // The stage, cleared when it goes; read and cleared under the mutex.
        VnaDataSrcStage* stage = nullptr;
        // The stage takes the inbox at the end of the frame: no wake-up needed.
        bool joining = false;
        // A wake-up is on its way to the stage's thread.
        bool wakeQueued = false;
    };

    // On the scanner's thread: into the inbox, waking the stage's thread when needed.
    static void handOver(const std::shared_ptr<Inbox>& inbox, int activePort, int begin,
                         const devices::DeviceResponse& chunk);
    // Takes what the inbox holds, in order.
    void takeInbox();
    void takeChunk(int activePort, int begin, const devices::DeviceResponse& chunk);
    void startJoining();
    void endJoining();
    // Passes on the joined chunk that waits, if any.
    void passPending();
    void connectScanner();
    void disconnectScanner();
    QFuture<void> stopScanning();
    void sendStatus(int status, const QString& reason = {});
    // Runs a step of the data's way on (taking the inbox, passing the joined chunk): when the
    // memory for it runs out here or in a stage it feeds, the sweep's data that wait here go and
    // the sweep ends as cancelled, never as measured.
    template <class Step> void guarded(Step&& step);

    devices::IMeasurePlan* m_plan;
    std::shared_ptr<PlanCallback> m_callback;
    // Guarded: the analyzer that owns the scanner may be destroyed before the channel.
    QPointer<devices::IScanner> m_scanner;
    std::vector<QMetaObject::Connection> m_connections;
    // What the analyzer said of the sweep it just refused, until that sweep's canceled() comes.
    std::optional<QString> m_refusal;
    std::optional<PendingChunk> m_pending;
    // Kept between sweeps: the joined lists are filled again without a new allocation.
    devices::DeviceResponse m_joined;
    std::shared_ptr<Inbox> m_inbox;
    // Taken from the inbox and not yet through takeChunk.
    std::deque<Chunk> m_taken;
    QBasicTimer m_joining;
    // Data of the running sweep went for want of memory: its end is a cancelled sweep.
    bool m_dataDropped = false;
};

} // namespace dud::core
