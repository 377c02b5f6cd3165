// Meta-objects of the header-only calibration classes.
#include <dud/core/calibration/cablecorrections.h>
#include <dud/core/calibration/systemimpedance.h>
