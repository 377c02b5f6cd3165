// The plug-in library's own translation unit; the plug-in object and its metadata come from the
// frame library, linked in whole.
#include <dud/core/frame/zadudoplugin.h>
