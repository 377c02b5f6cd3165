// First stage of the measurement pipeline: carries the scanner's chunks onto the processing
// thread, turns the end of a scan into a scan-status event, hands source ports to the plan and
// starts and cancels the scanner with the pipeline's state.
//
// Chunks that follow one another within one display frame pass on joined: the first chunk after a
// quiet frame goes on at once, the ones after it within the frame wait for the frame's end and go
// on as one chunk. Whatever waits goes on before any event (the end of the scan among them), before
// a chunk that does not continue it, and before a change of the pipeline's state. Chunks of a single
// point (a scan stepping point by point) are never held.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/measureplan.h>

#include <QBasicTimer>
#include <QPointer>

#include <functional>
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

    void takeChunk(int activePort, int begin, const devices::DeviceResponse& chunk);
    // Passes on the joined chunk that waits, if any.
    void passPending();
    void connectScanner();
    void disconnectScanner();
    QFuture<void> stopScanning();
    void sendStatus(int status);

    devices::IMeasurePlan* m_plan;
    std::shared_ptr<PlanCallback> m_callback;
    // Guarded: the analyzer that owns the scanner may be destroyed before the channel.
    QPointer<devices::IScanner> m_scanner;
    std::vector<QMetaObject::Connection> m_connections;
    std::optional<PendingChunk> m_pending;
    QBasicTimer m_joining;
};

} // namespace dud::core
