// The request builders of the reflectometer, VU371, ZE3146, Pelvar and Vi4817 families, as far as binding
// and the control requests use them: their control records. Their point and setup records come with the
// builders' own build; until then asking for a point request throws, so that a sweep fails instead of
// ending without its points.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/h29requestbuilder.h>
#include <sdk/h703requestbuilder.h>
#include <sdk/pelvarrequestbuilders.h>
#include <sdk/reflectrequestbuilder.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vu371requestbuilder.h>
#include <sdk/wd73requestbuilder.h>
#include <sdk/ze3146requestbuilder.h>

namespace sdk {

class AbstractSynthesizer;
class IPowerModule;
class SynthesizerVU371;
class VU371ReflectPowerModule;

// Throws std::runtime_error: the point records of these families are not built.
[[noreturn]] void refusePointRequest();

} // namespace sdk
