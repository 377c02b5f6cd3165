// Scanner and measure plans of the simulated analyzer.
#pragma once

#include <dud/devices/iscanner.h>
#include <dud/devices/measureplan.h>
#include <dud/devices/sim/sweepsimulator.h>

#include <QElapsedTimer>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

namespace dud::devices::sim {

class DemoVna;

class SimMeasurePlan : public IMeasurePlan
{
public:
    explicit SimMeasurePlan(const DemoVna& vna) : m_vna(vna) {}

    void* controlById(const char* interfaceId) const override;
    // A new stimulus changes the factory corrections: the notifier is told.
    void setStimulus(std::unique_ptr<sdk::IStimulus> stimulus) override;
    const sdk::IStimulus* stimulus() const override { return m_stimulus.get(); }
    // The stimulus shared with the scans that run it: never changed once set, only replaced.
    std::shared_ptr<const sdk::IStimulus> sharedStimulus() const { return m_stimulus; }
    ReceiverTable receiverTable() const override;
    void setSourcePorts(std::set<int> ports) override { m_sourcePorts = std::move(ports); }
    std::set<int> sourcePorts() const override { return m_sourcePorts; }
    std::set<int> stepByStepPorts() const override { return m_stepByStepPorts; }
    void setStepByStepPorts(std::set<int> ports) override { m_stepByStepPorts = std::move(ports); }
    void registerNotifier(std::function<void()> notifier) override { m_notifier = std::move(notifier); }
    // The simulated factory calibration: the error boxes' terms with a small residual error, as the
    // receivers allow: a full one-port correction (one port), one full two-port or N-port correction
    // (complete receivers), else per source port an enhanced response over the ports whose test
    // receivers it reaches.
    std::vector<FactoryCorrectionTerms> factoryCorrections() const override;

    void setPowerCorrections(std::map<int, sdk::PowerCorrectionForPort> corrections) override;
    void setPortPowerCorrection(int port, bool enabled) override;
    bool portPowerCorrection(int port) const override;
    void clearPowerCorrections() override;
    std::map<int, std::uint16_t> powerCorrectionStatus() const override;
    // Per-port rows of the correction in dB added at each stimulus point (enabled ports only;
    // empty rows for the others).
    std::vector<std::vector<double>> powerOffsets(int portCount) const;

private:
    std::pair<std::map<int, std::vector<sdk::PowerCorrectionPoint>>,
              std::map<int, sdk::PowerCorrectionRangeStatus>>
    adaptedCorrections(int portCount) const;

    const DemoVna& m_vna;
    std::shared_ptr<const sdk::IStimulus> m_stimulus;
    std::set<int> m_sourcePorts;
    std::set<int> m_stepByStepPorts;
    std::function<void()> m_notifier;
    std::map<int, sdk::PowerCorrectionForPort> m_powerCorrections;
    std::set<int> m_powerCorrectionEnabled;
};

class SimMeasurePlanFactory : public IMeasurePlanFactory
{
public:
    explicit SimMeasurePlanFactory(const DemoVna& vna) : m_vna(vna) {}
    std::unique_ptr<IMeasurePlan> create() override { return std::make_unique<SimMeasurePlan>(m_vna); }

private:
    const DemoVna& m_vna;
};

class SimScanner;

// Everything one scan needs, copied when it starts.
struct ScanJob
{
    std::shared_ptr<const sdk::IStimulus> stimulus;
    std::vector<int> sourcePorts;
    std::set<int> stepByStepPorts;
    bool armed = false;
    bool triggerEachPoint = false;
    double speedFactor = 0.0;
    int proceedTimeoutMs = 30000;
    bool rfOut = true;
    std::vector<std::pair<double, double>> attenuation; // reference, test factor per port
    std::vector<std::vector<double>> powerOffsets;      // dB per port and point (user corrections)
};

// The device side of the scanner: lives on the analyzer's thread.
class ScanWorker : public QObject
{
    Q_OBJECT
public:
    ScanWorker(SimScanner& scanner, DemoVna& vna);

    void begin(std::shared_ptr<ScanJob> job);
    void proceed();
    void trigger();
    void checkCancel();

private:
    enum class Phase
    {
        Idle,
        WaitingTrigger,
        Running,
        WaitingProceed
    };

    void step();
    void waitForTrigger();
    void startAutoTriggerTick();
    void schedule(double seconds);
    void finish(bool canceled);
    // Ends the scan as refused by the analyzer, which names why it cannot run the measurement.
    void refuse(const QString& reason);
    // The first point of the job that the source cannot tune to (the bench's source gap), named; empty
    // when it reaches every point.
    QString unreachablePoint() const;
    // Builds the simulator of the job unless the last one serves it; false when a cancel
    // interrupted the set-up (no simulator is then kept).
    bool buildSimulator();

    SimScanner& m_scanner;
    DemoVna& m_vna;
    std::shared_ptr<ScanJob> m_job;
    std::unique_ptr<SweepSimulator> m_simulator;
    // The job the simulator was built for: its stimulus is compared with the next job's.
    std::shared_ptr<const ScanJob> m_cachedJob;
    std::vector<int> m_cachedSources;
    std::uint64_t m_cachedGeneration = 0;
    std::uint64_t m_sweepCount = 0;
    Phase m_phase = Phase::Idle;
    std::size_t m_portIndex = 0;
    int m_point = 0;
    QTimer m_timer;
    QTimer m_proceedTimer;
    QTimer m_autoTriggerTimer;
    QElapsedTimer m_clock;
    ChunkBuffers m_buffers;
};

class SimScanner : public IScanner
{
    Q_OBJECT
public:
    explicit SimScanner(DemoVna& vna);
    ~SimScanner() override;

    bool isScanning() const override { return m_scanning.load(); }
    void setMeasurePlan(IMeasurePlan* plan) override { m_plan = plan; }
    void start() override;
    QFuture<void> cancel() override;
    void proceedToNextPoint() override;

    // Why the last sweep was refused, with the SDK's codes: "general" 6 for a start refused at once (a
    // stimulus beyond the model), the generic invalid argument for a sweep the analyzer set up and cannot
    // run; empty after a start that was accepted and not refused since.
    std::error_code lastError() const;

    // Device-side entry points.
    void deliverTrigger();
    bool cancelRequested() const { return m_cancelRequested.load(); }
    // Ends the scan state; emits finished or canceled and completes a pending cancel.
    void endScan(bool canceled);
    // Ends the scan state as refused once it started (the analyzer cannot run the measurement it set up):
    // refused(reason), then canceled(); the output tells it once until a sweep runs whole.
    void refuseScan(const QString& reason);
    void attachWorker(ScanWorker* worker) { m_worker = worker; }

private:
    DemoVna& m_vna;
    IMeasurePlan* m_plan = nullptr;
    ScanWorker* m_worker = nullptr;
    std::atomic<bool> m_scanning{false};
    std::atomic<bool> m_cancelRequested{false};
    // A sweep was refused once it started, and told; cleared when a sweep runs whole.
    std::atomic<bool> m_refusedAfterStart{false};
    mutable std::mutex m_mutex;
    std::shared_ptr<QPromise<void>> m_cancelPromise;
    std::error_code m_lastError;
};

} // namespace dud::devices::sim
