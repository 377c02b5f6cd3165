// What every stage of a channel's measurement pipeline shares: the change description that
// travels with data, the stage context through which a stage reads the data of earlier stages,
// the pipeline events of the measurement, and the stage base classes.
#pragma once

#include <dud/devices/deviceresponse.h>
#include <dud/pipe/element.h>
#include <dud/pipe/event.h>
#include <dud/utils/segment.h>
#include <netcalc/calibration/scanports.h>
#include <netcalc/network/iabscissa.h>

#include <QList>
#include <QMetaType>
#include <QSet>

#include <complex>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

class QDebug;

namespace dud::core {

// Receiver data by active port, as accumulated by the receiver averaging stage.
using ReceiverData = std::unordered_map<int, devices::DeviceResponse>;
// S-parameters by port pair (test port, active port), one value per abscissa point.
using SParameterTable = std::unordered_map<vna::ScanPorts, QList<std::complex<double>>>;

struct ChangeDescription
{
    int activePort = 0;
    std::set<int> receivers;
    utils::Segment segment;

    friend bool operator==(const ChangeDescription&, const ChangeDescription&) = default;
};

QDebug operator<<(QDebug debug, const ChangeDescription& change);

// Two non-owning references into earlier stages, each with the mutex that guards it.
struct ChannelStageContext
{
    ReceiverData* receiverData = nullptr;
    std::recursive_mutex* receiverMutex = nullptr;
    SParameterTable* sparameters = nullptr;
    std::recursive_mutex* sparameterMutex = nullptr;
};

class AbscissaChangedEvent : public pipe::Event
{
public:
    explicit AbscissaChangedEvent(std::shared_ptr<vna::IAbscissa> abscissa) : m_abscissa(std::move(abscissa))
    {}
    QString name() const override;
    const std::shared_ptr<vna::IAbscissa>& abscissa() const { return m_abscissa; }

private:
    const std::shared_ptr<vna::IAbscissa> m_abscissa;
};

// The port pairs that the following sweeps measure.
class MeasureConfigureEvent : public pipe::Event
{
public:
    explicit MeasureConfigureEvent(const QSet<vna::ScanPorts>& portsToMeasure)
        : portsToMeasure(portsToMeasure)
    {}
    QString name() const override;
    // The distinct active ports, ascending.
    std::set<int> activePorts() const;

    const QSet<vna::ScanPorts> portsToMeasure;
};

// The end of a scan: 0 finished, 1 canceled, 2 refused by the analyzer (nothing measured, as canceled; a
// stimulus beyond its model, which `reason` names).
class ScanStatusEvent : public pipe::Event
{
public:
    static constexpr int finished = 0;
    static constexpr int canceled = 1;
    static constexpr int refused = 2;

    explicit ScanStatusEvent(int status, QString reason = {}) : status(status), reason(std::move(reason)) {}
    QString name() const override;

    const int status;
    const QString reason;
};

// The stimulus configuration changed in a way that leaves the points as they are.
class DataConfigurationChangedEvent : public pipe::Event
{
public:
    QString name() const override;
};

class ChannelStage : public pipe::Element
{
    Q_OBJECT

public:
    explicit ChannelStage(QObject* parent = nullptr);
    ~ChannelStage() override;

    std::shared_ptr<vna::IAbscissa> currentAbscissa() const { return abscissa; }

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

protected:
    std::shared_ptr<vna::IAbscissa> abscissa;
};

class ChannelMathProcessingStage : public ChannelStage
{
    Q_OBJECT

public:
    explicit ChannelMathProcessingStage(QObject* parent = nullptr);

    virtual ChannelStageContext generateContext() const = 0;
    void setContext(const ChannelStageContext& newContext) { context = newContext; }

public slots:
    void chain(const dud::core::ChangeDescription& change);

signals:
    void dataReady(const dud::core::ChangeDescription& change);

protected:
    ChannelStageContext context;

private:
    virtual std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) = 0;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::ChangeDescription)
