// The synthesizers and VCO calibrators of the reflectometer, VU371, ZE3146, Vi4817 and Pelvar families, as
// their device objects build them.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/devicetraits.h>
#include <sdk/p5471synthesizer.h>
#include <sdk/synthesizer3146.h>
#include <sdk/synthesizer93822.h>
#include <sdk/h703vcocalibrator.h>
#include <sdk/synthesizerh29.h>
#include <sdk/synthesizerh703.h>
#include <sdk/synthesizervu371.h>
#include <sdk/u7293synthesizer.h>
#include <sdk/vcocalibrationapplicable.h>
#include <sdk/vcocalibrator.h>
#include <sdk/vi4817ddsdetector.h>
#include <sdk/vi4817synthesizer.h>
#include <sdk/vnausbdevice.h>
#include <sdk/vu371pointparameters.h>
#include <sdk/vu371vcocalibrator.h>

#include <memory>
