// Port reference-impedance conversion of one measurement: the on/off state and algorithm (kept
// in the stage), the output impedance of every port, and the table of ports whose output
// impedance differs from the system impedance, handed to the stage. The list view is what the
// user interface and the remote commands see.
#pragma once

#include <dud/core/calibration/impedancecontroller.h>
#include <dud/core/stages/zconversionstage.h>
#include <dud/objkit/listmodelbase.h>

#include <QFuture>

#include <memory>

// Forward declarations suffice for QSettings and the task queue, since this header uses them only
// through references and pointers.
class QSettings;

namespace dud::runners {
class TaskQueue;
}

namespace dud::core {

// Switches that exist in the stage are read from it and not copied here, so the two cannot drift
// apart. Changes go through the request functions, whose futures tell when the step is done.
class ZConversionManager : public QObject
{
    Q_OBJECT

public:
    using PortsForConversion = ZConversionStage::Impedances;

    ZConversionManager(ZConversionStage* stage, const IImpedanceController* systemImpedances,
                       runners::TaskQueue* queue, QObject* parent = nullptr);
    ~ZConversionManager() override;

    bool isEnabled() const { return m_stage->isEnabled(); }
    ZConversionStage::ConversionAlgorithm conversionAlgorithm() const
    {
        return m_stage->conversionAlgorithm();
    }
    // Hands out the controller owned by this manager. RatioMeasurement points its output impedance
    // provider at it while conversion is on, so the reference must not be used after the manager
    // is gone.
    ImpedanceController& outputImpedances() { return *m_output; }
    const ImpedanceController& outputImpedances() const { return *m_output; }
    double impedanceReal(int port) const { return m_output->impedance(port).real(); }
    double impedanceImag(int port) const { return m_output->impedance(port).imag(); }
    bool hasPortsForConversion() const { return !m_portsForConversion.empty(); }
    const PortsForConversion& portsForConversion() const { return m_portsForConversion; }

    QFuture<void> requestSetEnabled(bool enabled);
    QFuture<void> requestSetConversionAlgorithm(ZConversionStage::ConversionAlgorithm algorithm);
    QFuture<void> requestSetImpedance(int port, std::complex<double> value);
    QFuture<void> requestSetImpedanceReal(int port, double value);
    QFuture<void> requestSetImpedanceImag(int port, double value);

    void save(QSettings& settings);
    void recall(QSettings& settings);

signals:
    void configurationUpdateScheduled();
    void enabledChanged(bool enabled);
    // The type is spelled with its full namespace because moc records signal parameter types as
    // text, which has to match for lookups by name.
    void conversionAlgorithmChanged(dud::core::ZConversionStage::ConversionAlgorithm algorithm);
    void impedanceRealChanged(int portIndex);
    void impedanceImagChanged(int portIndex);
    void portsForConversionChanged();

private:
    // Direct while conversion is off, queued (then announced) while it is on.
    QFuture<void> carryOut(std::move_only_function<QFuture<void>()> step);
    void updatePortsForConversion(int first, int last);
    void updateAllPortsForConversion();
    QFuture<void> requestApplyPortsForConversion();

    // Plain pointer to impedances that live elsewhere; they must outlive this manager, as must the
    // stage and the queue below.
    const IImpedanceController* m_system;
    std::unique_ptr<ImpedanceController> m_output;
    PortsForConversion m_portsForConversion;
    ZConversionStage* m_stage;
    runners::TaskQueue* m_queue;
};

// Holds no settings of its own: what it shows is read through the manager, which must outlive it.
class ZConversionManagerModelView : public objkit::ListModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(ConversionAlgorithm conversionAlgorithm READ conversionAlgorithm WRITE setConversionAlgorithm
                   NOTIFY conversionAlgorithmChanged)

public:
    // A separate enumeration with fixed numbers, because Q_ENUM exposes enumerations declared in
    // this class to QML.
    enum ConversionAlgorithm
    {
        Power = 0,
        TravellingWave = 1
    };
    Q_ENUM(ConversionAlgorithm)
    enum Roles
    {
        // Starting above Qt::UserRole (256) keeps clear of Qt's own roles: PortIndex is 257,
        // ImpedanceReal 258 and ImpedanceImag 259.
        PortIndex = Qt::UserRole + 1,
        ImpedanceReal,
        ImpedanceImag
    };
    Q_ENUM(Roles)

    explicit ZConversionManagerModelView(ZConversionManager* manager, QObject* parent = nullptr);

    ZConversionManager* manager() const { return m_manager; }
    bool isEnabled() const { return m_manager->isEnabled(); }
    // The future is dropped. While the request waits in the queue isEnabled() still gives the old
    // state, so readers should follow enabledChanged.
    void setEnabled(bool enabled) { m_manager->requestSetEnabled(enabled); }
    ConversionAlgorithm conversionAlgorithm() const;
    void setConversionAlgorithm(ConversionAlgorithm algorithm);

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void enabledChanged();
    void conversionAlgorithmChanged();

private:
    bool set(int row, const QVariant& value, int role) override;

    ZConversionManager* m_manager;
};

} // namespace dud::core
