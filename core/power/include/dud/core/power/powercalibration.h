// Power sensors, the power and receiver calibrations and their keepers.
#pragma once

#include <dud/core/power/automationpowercalibration.h>
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/power/receiverpowercalibration.h>
