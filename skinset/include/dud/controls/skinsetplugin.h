#pragma once

#include "skinset_global.h"

namespace dud::controls {

// The core calls registerTypes once, after selecting the style "dud.controls" (fallback
// "Material") and before loading its first QML.
class SKINSET_EXPORT SkinsetPlugin
{
public:
    // The style's one native type, DudControls, is declared in its class and registered by the
    // module itself: the library hands the module's generated registration to the QML engine
    // when it loads, and the engine runs it at the first import of "dud.controls". Calling this
    // keeps the library linked to the program.
    static void registerTypes();
};

} // namespace dud::controls
