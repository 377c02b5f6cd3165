// ACM modules: the automatic calibration and the user characterization.
#pragma once

#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/acm/automationacmcalibration.h>
#include <dud/core/acm/basicacmcalibration.h>
