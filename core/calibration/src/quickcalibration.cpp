/*
 * Holds the calibration state and emits stateChanged only when the new value differs.
 */
#include <dud/core/calibration/quickcalibration.h>

namespace dud::core {

void QuickCalibration::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace dud::core

#include <dud/core/calibration/moc_quickcalibration.cpp>
