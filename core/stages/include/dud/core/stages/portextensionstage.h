// Port extension: a delay and a frequency-dependent loss per port applied to the corrected
// S-parameters in place.
#pragma once

#include <dud/core/channels/channelstage.h>

#include <QObject>

#include <atomic>
#include <shared_mutex>

class QSettings;

namespace dud::core {

namespace portextension {
Q_NAMESPACE
enum class LossCompensationMode
{
    None = 0,
    Loss1 = 1,
    Loss2 = 2
};
Q_ENUM_NS(LossCompensationMode)
} // namespace portextension

struct PortExtensionParameters
{
    int lossCompensationMode = 0;
    double delay = 0;
    double loss1 = 0;
    double freq1 = 1e9;
    double loss2 = 0;
    double freq2 = 1e9;
    double lossAtDc = 0;
};

// Linear amplitude factor of the loss model of a record at frequency f.
double portExtensionLossFactor(double f, const PortExtensionParameters& record);

class PortExtensionStage : public ChannelMathProcessingStage
{
    Q_OBJECT

public:
    explicit PortExtensionStage(int portCount);

    ChannelStageContext generateContext() const override { return context; }

    QFuture<void> requestSetEnabled(bool enabled);
    QFuture<void> requestSetLossCompensationMode(int port, int mode);
    QFuture<void> requestSetDelay(int port, double seconds);
    QFuture<void> requestSetLossAtDc(int port, double dB);
    QFuture<void> requestSetLoss1(int port, double dB);
    QFuture<void> requestSetFreq1(int port, double hertz);
    QFuture<void> requestSetLoss2(int port, double dB);
    QFuture<void> requestSetFreq2(int port, double hertz);

    bool isEnabled() const { return m_enabled.load(); }
    int portsCount() const { return static_cast<int>(m_records.size()); }
    int lossCompensationMode(int port) const { return record(port).lossCompensationMode; }
    double delay(int port) const { return record(port).delay; }
    double lossAtDc(int port) const { return record(port).lossAtDc; }
    double loss1(int port) const { return record(port).loss1; }
    double freq1(int port) const { return record(port).freq1; }
    double loss2(int port) const { return record(port).loss2; }
    double freq2(int port) const { return record(port).freq2; }

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void enabledChanged(bool enabled);
    void lossCompensationModeChanged(int port);
    void delayChanged(int port);
    void lossAtDcChanged(int port);
    void loss1Changed(int port);
    void freq1Changed(int port);
    void loss2Changed(int port);
    void freq2Changed(int port);

private:
    std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) override;
    PortExtensionParameters record(int port) const;
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;
    template <class Field>
    QFuture<void> setField(int port, Field field, double value, void (PortExtensionStage::*signal)(int));
    void setEnabled(bool enabled);

    void refreshFactors();

    std::atomic<bool> m_enabled{false};
    mutable std::shared_mutex m_settingsMutex;
    std::vector<PortExtensionParameters> m_records;
    // Per port and abscissa point the factor E(f)·L(f), rebuilt on the stage's thread after a
    // change of the settings or of the abscissa.
    std::atomic<bool> m_factorsStale{true};
    std::vector<std::vector<std::complex<double>>> m_factors;
    std::vector<bool> m_identity; // mode None and no delay: the port changes nothing
    std::shared_ptr<vna::IAbscissa> m_factorAbscissa;
};

} // namespace dud::core
