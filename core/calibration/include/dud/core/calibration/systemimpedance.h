// The system impedance of the analyzer ports (one object for the application, with the
// auto-select flag) and its QML list view.
#pragma once

#include <dud/core/calibration/impedancecontroller.h>
#include <dud/objkit/listmodelbase.h>

namespace dud::core {

// The port values live in an inner ImpedanceController and this class adds the auto-select flag,
// so both can be saved and recalled as one state. It is itself an IImpedanceController and can be
// used wherever the interface is expected.
class SystemImpedanceController : public IImpedanceController
{
    Q_OBJECT

public:
    explicit SystemImpedanceController(QObject* parent = nullptr);
    ~SystemImpedanceController() override;

    void copyImpedances(const IImpedanceController* other) override;
    int portsCount() const override { return m_impedances.portsCount(); }
    void resetImpedances(int count, std::complex<double> value) override;
    std::complex<double> impedance(int port) const override { return m_impedances.impedance(port); }
    // Goes straight to the inner controller, so the clamping done there applies to system
    // impedances too.
    void setImpedance(int port, std::complex<double> value) override
    {
        m_impedances.setImpedance(port, value);
    }
    // "auto_select_impedance", then the array "impedances".
    void save(QSettings& settings) override;
    void recall(QSettings& settings) override;

    bool autoSelectImpedance() const { return m_autoSelectImpedance; }
    void setAutoSelectImpedance(bool autoSelect);

signals:
    void autoSelectImpedanceChanged();

private:
    // Automatic selection is on until a caller or a recalled state turns it off.
    bool m_autoSelectImpedance = true;
    // Held by value, so it lives and dies with this object. It is a QObject with signals of its
    // own: a listener connected to the outer controller hears them only where they are passed on.
    ImpedanceController m_impedances;
};

class SystemImpedanceModelView : public objkit::ListModelBase
{
    Q_OBJECT
    Q_PROPERTY(bool autoSelectImpedance READ autoSelectImpedance WRITE setAutoSelectImpedance NOTIFY
                   autoSelectImpedanceChanged)

public:
    explicit SystemImpedanceModelView(SystemImpedanceController* controller, QObject* parent = nullptr);
    ~SystemImpedanceModelView() override;

    SystemImpedanceController* controller() const { return m_controller; }
    bool autoSelectImpedance() const;
    void setAutoSelectImpedance(bool autoSelect);

    int size() const override;
    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void controllerChanged();
    void autoSelectImpedanceChanged();

private:
    bool set(int row, const QVariant& value, int role) override;

    // A plain pointer, which does not become null by itself when the controller is destroyed.
    SystemImpedanceController* m_controller;
};

} // namespace dud::core
