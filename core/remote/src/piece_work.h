// Work split into pieces that helper threads do ahead of the thread that needs them. That
// thread takes the pieces in order and does a piece itself when no helper has begun it, so it
// never waits for a piece nobody works on, however busy the helpers are.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace dud::core {

class PieceWork
{
public:
    // Pieces 1 to count - 1 are offered to the helpers at once; `work` is called once for each
    // piece done, on any thread.
    PieceWork(std::size_t count, std::function<void(std::size_t)> work);
    // Pieces not begun are left undone; the ones begun are waited for, so that what `work`
    // reads may go right after.
    ~PieceWork();
    PieceWork(const PieceWork&) = delete;
    PieceWork& operator=(const PieceWork&) = delete;

    // Does piece i here unless another thread has begun it, and returns once it is done.
    void waitFor(std::size_t i);

    // The helper threads that take pieces besides the threads that need them.
    static std::size_t helperCount();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace dud::core
