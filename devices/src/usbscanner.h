// Scanner and measure plans of an analyzer driven through the instrument SDK: a plan owns one SDK
// standard measurement; the scanner runs it and hands its readings on chunk by chunk.
#pragma once

#include <dud/devices/iscanner.h>
#include <dud/devices/measureplan.h>

#include <sdk/ivna.h>
#include <sdk/ivnameasure.h>

#include <QPromise>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

namespace dud::devices {

class UsbAttenuators;
class UsbScanner;
class UsbVna;

// The delivery of one sweep: shared by the scanner, the SDK's end-of-sweep callback and the
// measurement's observer, so that none of them reaches a scanner that is gone.
class UsbSweep
{
public:
    UsbSweep(UsbScanner* scanner, std::vector<int> sources, int points, int ports);

    // Analyzer's thread: hands on the points of the source ports in ascending order, each as soon
    // as the ports before it are complete.
    void deliver(const sdk::ProgressMap& progress, const sdk::IStandardVnaMeasureResult* result);
    // The sweep ended with the SDK's code; success delivers what is left first.
    // `refusal` names what the analyzer could not take when the code is a refusal (empty: the code's own
    // text).
    void end(std::error_code code, const sdk::IStandardVnaMeasureResult* result,
             const std::string& refusal = {});
    // A stop was asked for: the sweep ends canceled whatever its code.
    void requestCancel() { m_cancelRequested.store(true); }
    bool cancelRequested() const { return m_cancelRequested.load(); }
    // The scanner goes: nothing reaches it any more.
    void detach();

private:
    void deliverUpTo(int sourceIndex, int count, const sdk::IStandardVnaMeasureResult& result);

    std::mutex m_mutex;
    UsbScanner* m_scanner;
    std::vector<int> m_sources;
    int m_points;
    int m_ports;
    std::vector<int> m_delivered;
    std::size_t m_current = 0;
    std::atomic<bool> m_cancelRequested{false};
};

// Tells the sweep under way what the measurement measured, and the plan that its factory corrections
// changed.
class UsbMeasureListener : public sdk::IStandardVnaMeasure::Observer
{
public:
    UsbMeasureListener(const sdk::IStandardVnaMeasure* measure, std::function<void()> correctionsChanged)
        : m_measure(measure), m_correctionsChanged(std::move(correctionsChanged))
    {}
    void setSweep(std::shared_ptr<UsbSweep> sweep);
    void dataUpdated(const sdk::ProgressMap& progress) override;
    void factoryCorrectionsChanged() override;

private:
    const sdk::IStandardVnaMeasure* m_measure;
    std::function<void()> m_correctionsChanged;
    std::mutex m_mutex;
    std::shared_ptr<UsbSweep> m_sweep;
};

class UsbMeasurePlan : public IMeasurePlan
{
public:
    UsbMeasurePlan(std::weak_ptr<sdk::IVna> vna, DeviceConstraints constraints);
    ~UsbMeasurePlan() override;

    // The receiver attenuators of the plan's measurement (IAttenuatorsControl) where the analyzer has them.
    void* controlById(const char* interfaceId) const override;
    void setStimulus(std::unique_ptr<sdk::IStimulus> stimulus) override;
    const sdk::IStimulus* stimulus() const override { return m_stimulus.get(); }
    ReceiverTable receiverTable() const override { return receiverTableOf(m_constraints); }
    void setSourcePorts(std::set<int> ports) override;
    std::set<int> sourcePorts() const override;
    std::set<int> stepByStepPorts() const override;
    void setStepByStepPorts(std::set<int> ports) override;
    void registerNotifier(std::function<void()> notifier) override;
    // The SDK's factory corrections (the power module's error terms of each port at the plan's stimulus,
    // receiver gains folded in as the readings carry them); none before the analyzer has a measurement.
    std::vector<FactoryCorrectionTerms> factoryCorrections() const override;

    void setPowerCorrections(std::map<int, sdk::PowerCorrectionForPort> corrections) override;
    void setPortPowerCorrection(int port, bool enabled) override;
    bool portPowerCorrection(int port) const override;
    void clearPowerCorrections() override;
    std::map<int, std::uint16_t> powerCorrectionStatus() const override;

    // The plan's SDK measurement (made on first use) with the plan's stimulus, measures of the
    // source ports, paced ports and power corrections; null when the analyzer object is gone or
    // makes none. `sources` gets the source ports it measures, ascending.
    sdk::IStandardVnaMeasure* prepareMeasure(std::vector<int>& sources);
    UsbMeasureListener* listener() const { return m_listener.get(); }

private:
    // The plan's SDK measurement, made on first use (any thread); null when the analyzer object is gone or makes none.
    sdk::IStandardVnaMeasure* measure() const;
    void notifyCorrectionsChanged() const;

    std::weak_ptr<sdk::IVna> m_vna;
    const DeviceConstraints m_constraints;
    mutable std::mutex m_measureMutex;
    mutable sdk::IStandardVnaMeasure* m_measure = nullptr;
    mutable std::unique_ptr<UsbMeasureListener> m_listener;
    mutable std::unique_ptr<UsbAttenuators> m_attenuators;
    mutable bool m_attenuatorsAsked = false;

    mutable std::mutex m_mutex;
    std::unique_ptr<sdk::IStimulus> m_stimulus;
    std::set<int> m_sourcePorts;
    std::set<int> m_stepByStepPorts;
    std::function<void()> m_notifier;
    std::map<int, sdk::PowerCorrectionForPort> m_powerCorrections;
    std::set<int> m_powerCorrectionEnabled;
    bool m_correctionsChanged = true;
};

class UsbMeasurePlanFactory : public IMeasurePlanFactory
{
public:
    UsbMeasurePlanFactory(std::weak_ptr<sdk::IVna> vna, DeviceConstraints constraints)
        : m_vna(std::move(vna)), m_constraints(std::move(constraints))
    {}
    std::unique_ptr<IMeasurePlan> create() override
    {
        return std::make_unique<UsbMeasurePlan>(m_vna, m_constraints);
    }

private:
    std::weak_ptr<sdk::IVna> m_vna;
    DeviceConstraints m_constraints;
};

class UsbScanner : public IScanner
{
    Q_OBJECT
public:
    UsbScanner(UsbVna& owner, sdk::IVna& vna);
    ~UsbScanner() override;

    bool isScanning() const override { return m_scanning.load(); }
    void setMeasurePlan(IMeasurePlan* plan) override { m_plan = plan; }
    void start() override;
    QFuture<void> cancel() override;
    void proceedToNextPoint() override;

    // Ends the scan state: emits finished or canceled and completes a pending cancel (any thread).
    void endScan(bool canceled);
    // Ends the scan state as refused by the analyzer after it started (a measurement the analyzer
    // cannot run): refused(reason), then canceled(); the output tells it once until a sweep runs whole.
    void refuseScan(const QString& reason);
    // The SDK's code for a sweep the analyzer refused because it cannot run that measurement (the
    // connection stands): the stimulus does not pass the analyzer's own check.
    static bool isRefusal(std::error_code code);
    // The analyzer's new state, on the analyzer object's thread (the scanner's): a sweep that waits for
    // the previous one to end starts once the analyzer has left Measuring.
    void analyzerStateChanged(sdk::IVna::State state);

private:
    // The waiting sweep starts when the analyzer's current state is not Measuring (analyzer object's thread).
    void startWaitingSweep();
    // Starts the sweep when the analyzer's current state `now` is Connected; ends it otherwise.
    void launch(sdk::IStandardVnaMeasure* measure, const std::shared_ptr<UsbSweep>& sweep, sdk::IVna::State now);

    UsbVna& m_owner;
    sdk::IVna& m_vna;
    IMeasurePlan* m_plan = nullptr;
    std::atomic<bool> m_scanning{false};
    // The last sweep asked for was refused (and told).
    std::atomic<bool> m_refusing{false};
    // A sweep was refused once it started, and told; cleared when a sweep runs whole.
    std::atomic<bool> m_refusedAfterStart{false};
    std::mutex m_mutex;
    // Held while a sweep is handed to the analyzer, and while a cancel is asked for (taken before m_mutex).
    std::mutex m_launchMutex;
    std::shared_ptr<UsbSweep> m_sweep;
    sdk::IStandardVnaMeasure* m_running = nullptr;
    // Set up and waiting for the analyzer to leave Measuring (the analyzer object's thread only).
    sdk::IStandardVnaMeasure* m_waiting = nullptr;
    std::shared_ptr<QPromise<void>> m_cancelPromise;
};

} // namespace dud::devices
