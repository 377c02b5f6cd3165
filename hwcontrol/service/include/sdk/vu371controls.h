// The service controls of the VU371 that its device hands out by key: power, synthesis, potentiometers, file
// memory and factory system terms (in their own headers), and the keys of the receiver and CVA power
// calibrations.
#pragma once

#include <sdk/errorterms.h>
#include <sdk/filememorycontrol.h>
#include <sdk/filememorysystemtermscontrol.h>
#include <sdk/potentiometerscontrol.h>
#include <sdk/vu371powercontrol.h>
#include <sdk/vu371synthesiscontrol.h>
#include <sdk/servicecontrols.h>
#include <sdk/vnafilememory.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

class IVnaIO;
class FactoryCorrectionControlImpl;

namespace service {

inline constexpr Key kCvaPowerCalibrationKey = 0x41a4a601b7307494ULL;
inline constexpr Key kReceiverCalibrationKey = 0x94a0057f903adbecULL;

} // namespace service
} // namespace sdk
