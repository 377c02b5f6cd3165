// Limits and defaults of the connected analyzer.
#pragma once

#include <dud/utils/range.h>

#include <QList>
#include <QMetaType>

#include <vector>

namespace sdk {
struct VnaProperties;
}

namespace dud::devices {

enum class SweepMode
{
    Frequency = 0,
    Power = 1,
    ContinuousWave = 2
};

// Which ports have receivers of their own (mirrors the SDK's receiver configurations).
struct ReceiversConfig
{
    bool complete = true;
    QList<int> sourceReceiverIds; // ports that can act as sources (incomplete configurations)
    QList<int> testReceiverIds;

    friend bool operator==(const ReceiversConfig&, const ReceiversConfig&) = default;
};

class DeviceConstraints
{
public:
    // The default value is the plain demo record: one port, 2 to 100001 points, 100 kHz to 9 GHz.
    DeviceConstraints();
    // The limits of an SDK model record.
    static DeviceConstraints fromProperties(const sdk::VnaProperties& properties);
    // The limits as an SDK model record (for `IStimulus::valid`; complete receivers); its lists
    // view this object's lists, so the record is valid while this object lives unchanged.
    sdk::VnaProperties toProperties() const;

    utils::Range<int> pointsRange() const { return m_pointsRange; }
    void setPointsRange(utils::Range<int> range) { m_pointsRange = range; }
    int maxPointsCount() const { return m_pointsRange.max; }
    utils::Range<double> frequencyRange() const { return m_frequencyRange; }
    void setFrequencyRange(utils::Range<double> range) { m_frequencyRange = range; }
    utils::Range<double> powerRange() const { return m_powerRange; }
    void setPowerRange(utils::Range<double> range) { m_powerRange = range; }
    int portsCount() const { return m_portsCount; }
    void setPortsCount(int count) { m_portsCount = count; }
    const QList<double>& ifbwValues() const { return m_ifbwValues; }
    void setIfbwValues(QList<double> values) { m_ifbwValues = std::move(values); }
    const QList<double>& powerValues() const { return m_powerValues; }
    void setPowerValues(QList<double> values) { m_powerValues = std::move(values); }
    bool isPowerPredefined() const { return !m_powerValues.isEmpty(); }
    int defaultPointsCount() const { return m_defaultPointsCount; }
    void setDefaultPointsCount(int count) { m_defaultPointsCount = count; }
    double defaultIfbw() const { return m_defaultIfbw; }
    void setDefaultIfbw(double ifbw) { m_defaultIfbw = ifbw; }
    double defaultPower() const { return m_defaultPower; }
    void setDefaultPower(double power) { m_defaultPower = power; }
    utils::Range<double> delayRange() const { return m_delayRange; }
    void setDelayRange(utils::Range<double> range) { m_delayRange = range; }
    double delayResolution() const { return m_delayResolution; }
    void setDelayResolution(double resolution) { m_delayResolution = resolution; }
    double referenceImpedance() const { return m_referenceImpedance; }
    void setReferenceImpedance(double impedance) { m_referenceImpedance = impedance; }
    const ReceiversConfig& receiversConfig() const { return m_receiversConfig; }
    void setReceiversConfig(ReceiversConfig config) { m_receiversConfig = std::move(config); }
    const QList<SweepMode>& availableSweepModes() const { return m_sweepModes; }
    void setAvailableSweepModes(QList<SweepMode> modes) { m_sweepModes = std::move(modes); }

    // 0-based ports that can drive: every port of a complete configuration, else the ports
    // with a reference receiver.
    std::vector<int> sourcePorts() const;

    friend bool operator==(const DeviceConstraints&, const DeviceConstraints&) = default;

private:
    utils::Range<int> m_pointsRange{2, 100001};
    utils::Range<double> m_frequencyRange{1e5, 9e9};
    utils::Range<double> m_powerRange{-50.0, 10.0};
    int m_portsCount = 1;
    QList<double> m_ifbwValues;
    QList<double> m_powerValues;
    int m_defaultPointsCount = 201;
    double m_defaultIfbw = 100000.0;
    double m_defaultPower = 0.0;
    utils::Range<double> m_delayRange{0.0, 1.0};
    double m_delayResolution = 1e-6;
    double m_referenceImpedance = 50.0;
    ReceiversConfig m_receiversConfig;
    QList<SweepMode> m_sweepModes{SweepMode::Frequency, SweepMode::Power, SweepMode::ContinuousWave};
};

} // namespace dud::devices

Q_DECLARE_METATYPE(dud::devices::DeviceConstraints)
