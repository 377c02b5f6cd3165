// The choice of the "Add traces" popup: a trace type and a set of ports, added in one step.
#pragma once

#include <dud/core/collections/tracetype.h>
#include <dud/objkit/selectioncollection.h>

#include <QObject>

#include <memory>

namespace dud::core {

class TraceController;

class AddTracesSelector : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/core/traceviews/tracecontroller.h")
    Q_PROPERTY(int portsCount READ portsCount WRITE setPortsCount NOTIFY portsCountChanged)
    Q_PROPERTY(dud::core::TraceType selectedTraceType READ selectedTraceType WRITE setSelectedTraceType NOTIFY
                   selectedTraceTypeChanged FINAL)
    Q_PROPERTY(dud::objkit::SelectionCollection* selectedPortsModel READ selectedPortsModel CONSTANT)
    Q_PROPERTY(bool reflectionOnly READ reflectionOnly WRITE setReflectionOnly NOTIFY reflectionOnlyChanged)

public:
    explicit AddTracesSelector(QObject* parent = nullptr);
    ~AddTracesSelector() override;

    int portsCount() const { return m_selectedPorts->size(); }
    void setPortsCount(int count);
    const TraceType& selectedTraceType() const { return m_selectedTraceType; }
    void setSelectedTraceType(const TraceType& type);
    objkit::SelectionCollection* selectedPortsModel() const { return m_selectedPorts.get(); }
    bool reflectionOnly() const { return m_reflectionOnly; }
    void setReflectionOnly(bool on);

    // Every selected test port with every selected active port (only equal ones when
    // reflectionOnly), as one step of the controller; nothing for a null controller.
    Q_INVOKABLE void addTracesTo(dud::core::TraceController* traces);

signals:
    void portsCountChanged();
    void selectedTraceTypeChanged();
    void reflectionOnlyChanged();

private:
    TraceType m_selectedTraceType;
    std::unique_ptr<objkit::SelectionCollection> m_selectedPorts;
    bool m_reflectionOnly = false;
};

} // namespace dud::core
