// The service controls of the Ravuvi and ZE3146 analyzers that the device hands out by key: the system terms
// (sdk/r2i4systemtermscontrol.h) and the memory operations (sdk/memoryoperationscontrol.h).
#pragma once

#include <sdk/memoryoperationscontrol.h>
#include <sdk/r2i4systemtermscontrol.h>
#include <sdk/systemtermscontrol.h>
