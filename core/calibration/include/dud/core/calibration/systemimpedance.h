// The system impedance of the analyzer ports and its QML list view.
#pragma once

#include <QObject>

namespace dud::core {

class SystemImpedanceController : public QObject
{
    Q_OBJECT

public:
    SystemImpedanceController()
        : SystemImpedanceController(nullptr)
    {}
    explicit SystemImpedanceController(QObject* parent)
        : QObject(parent)
    {}
    ~SystemImpedanceController() override = default;
};

class SystemImpedanceModelView : public QObject
{
    Q_OBJECT

public:
    explicit SystemImpedanceModelView(SystemImpedanceController* controller, QObject* parent = nullptr)
        : QObject(parent)
        , m_controller(controller)
    {}
    ~SystemImpedanceModelView() override = default;

    SystemImpedanceController* controller() const { return m_controller; }

private:
    SystemImpedanceController* m_controller;
};

} // namespace dud::core
