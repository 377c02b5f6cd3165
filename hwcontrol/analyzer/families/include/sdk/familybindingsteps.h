// Steps that the family binders share.
#pragma once

#include <asio/awaitable.hpp>

#include <system_error>
#include <vector>

namespace sdk {

class IVnaDevice;
class IVnaIO;

// A stream cleaner over a new reply parser of the device, with the device's request builder.
asio::awaitable<std::error_code> cleanStreams(IVnaDevice* device, IVnaIO* io);

// The last steps of the binders that read their power module's configuration from the file memory: a
// failed read is written to the standard error stream and kept as "vna_memory" error 1; then the VCO
// calibration, whose error alone ends binding; then the factory corrections are refreshed.
asio::awaitable<std::vector<std::error_code>> finishFileMemoryBinding(IVnaDevice* device, IVnaIO* io,
                                                                      std::error_code configurationError);

} // namespace sdk
