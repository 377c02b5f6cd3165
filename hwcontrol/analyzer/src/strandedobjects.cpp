#include <sdk/strandedobjects.h>

#include <mutex>
#include <vector>

namespace sdk {

void keepStranded(std::shared_ptr<void> object)
{
    // Never destroyed: the objects stay until the process ends, after every static destructor.
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    const std::lock_guard lock(*mutex);
    kept->push_back(std::move(object));
}

} // namespace sdk
