/*
 * Prints a ScanPorts for debugging: test port 1 and active port 0 appear as ScanPorts(t:1, a:0).
 */
#include <netcalc/calibration/scanports.h>

namespace dud::vna {

QDebug operator<<(QDebug debug, const ScanPorts& ports)
{
    // Restores the stream's spacing on return, undoing nospace() for the caller.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "ScanPorts(t:" << ports.testPort << ", a:" << ports.activePort << ")";
    return debug;
}

} // namespace dud::vna

#include <netcalc/calibration/moc_scanports.cpp>
