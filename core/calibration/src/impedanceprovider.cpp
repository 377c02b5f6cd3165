/*
 * Passes on the impedances and signals of whichever controller is currently set, so users can stay
 * connected to one object while the controller behind it changes. Without a controller it reports
 * zero ports and zero impedance.
 */
#include <dud/core/calibration/impedanceprovider.h>

#include <dud/core/calibration/impedancecontroller.h>

namespace dud::core {

const IImpedanceController* ImpedanceProvider::impedanceController() const
{
    return m_controller.data();
}

int ImpedanceProvider::portsCount() const
{
    return m_controller ? m_controller->portsCount() : 0;
}

std::complex<double> ImpedanceProvider::impedance(int port) const
{
    return m_controller ? m_controller->impedance(port) : std::complex<double>();
}

// Both reset signals are emitted even when the same controller is set again; only the connections
// are left as they are then.
void ImpedanceProvider::setImpedanceController(const IImpedanceController* controller)
{
    emit aboutToBeReset();
    if (controller != m_controller.data()) {
        // Without this the old controller's signals would still be forwarded after the switch.
        if (m_controller)
            disconnect(m_controller.data(), nullptr, this, nullptr);
        m_controller = controller;
        if (controller) {
            connect(controller, &IImpedanceController::aboutToBeReset, this,
                    &IImpedanceProvider::aboutToBeReset);
            connect(controller, &IImpedanceController::reset, this, &IImpedanceProvider::reset);
            connect(controller, &IImpedanceController::impedanceChanged, this,
                    &IImpedanceProvider::impedanceChanged);
        }
    }
    emit reset();
}

} // namespace dud::core

#include <dud/core/calibration/moc_impedanceprovider.cpp>
