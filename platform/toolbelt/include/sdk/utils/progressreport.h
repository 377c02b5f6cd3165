// Progress of a long transfer (memory reads and writes), reported as (total, done).
#pragma once

#include <cstdint>

namespace sdk::utils {

class IProgressReport
{
public:
    struct Progress
    {
        std::uint32_t total = 0;
        std::uint32_t done = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    virtual ~IProgressReport() = default;
    virtual void progressChanged(const Progress& progress) = 0;
};

} // namespace sdk::utils
