/*
 * Gives programs a library symbol to call; the body does nothing.
 */
#include <dud/controls/skinsetplugin.h>

namespace dud::controls {

void SkinsetPlugin::registerTypes() {}

} // namespace dud::controls
