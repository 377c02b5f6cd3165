// The analyzer the plug-in's device selector has selected, for the command hosts.
#pragma once

#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/zadudoplugin.h>

namespace dud::core {

// Null without a device selector or a selected analyzer.
inline devices::VnaBase* selectedVnaOf(ZadUdoPlugin* plugin)
{
    return plugin->deviceSelector() ? plugin->deviceSelector()->selectedVna() : nullptr;
}

} // namespace dud::core
