#pragma once

#include "skinset_global.h"

namespace dud::controls {

// Registers the style's one native type. The core calls it once, after selecting the style
// "dud.controls" (fallback "Material") and before loading its first QML.
class SKINSET_EXPORT SkinsetPlugin
{
public:
    static void registerTypes();
};

} // namespace dud::controls
