#pragma once

namespace dud::pipe {

// Processing state of a pipeline and its elements.
enum class State : int {
    // Elements process data.
    Running = 0,
    // Processing stops and sources let go of what feeds them.
    Released = 1,
    // Processing stops; data that still arrives is dropped.
    Stopped = 2,
};

} // namespace dud::pipe
