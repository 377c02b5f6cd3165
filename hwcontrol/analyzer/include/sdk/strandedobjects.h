// Objects that a USB transfer which never ended may still reach (its buffers, the I/O and device it
// belongs to, the context its completion would be posted to): kept, reachable and untouched, for the rest
// of the process, so that a completion that comes after all writes into memory that is still there.
#pragma once

#include <memory>

namespace sdk {

// Any thread.
void keepStranded(std::shared_ptr<void> object);

} // namespace sdk
