// First stage of the measurement pipeline: carries the scanner's chunks onto the processing
// thread, turns the end of a scan into a scan-status event, hands source ports to the plan and
// starts and cancels the scanner with the pipeline's state.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/measureplan.h>

#include <QPointer>

#include <functional>

namespace dud::core {

class VnaDataSrcStage : public ChannelStage
{
    Q_OBJECT

public:
    using PlanCallback = std::function<void(const devices::IMeasurePlan*)>;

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

private:
    void connectScanner();
    void disconnectScanner();
    QFuture<void> stopScanning();
    void sendStatus(int status);

    devices::IMeasurePlan* m_plan;
    std::shared_ptr<PlanCallback> m_callback;
    // Guarded: the analyzer that owns the scanner may be destroyed before the channel.
    QPointer<devices::IScanner> m_scanner;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace dud::core
