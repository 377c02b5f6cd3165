// Registers the channel types that QML reads in the module "dud.core".
#pragma once

namespace dud::core {

void registerChannelQmlTypes();

} // namespace dud::core
