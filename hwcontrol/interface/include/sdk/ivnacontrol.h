// Base of the optional controls an analyzer hands out by key.
#pragma once

#include <cstdint>

namespace sdk {

// Identifier of a control kind.
using Key = std::uint64_t;

class IVnaControl
{
public:
    virtual ~IVnaControl() = default;
    // True while the control still has the device connections it needs.
    virtual bool isAvailable() const = 0;

protected:
    IVnaControl() = default;
    IVnaControl(const IVnaControl&) = default;
    IVnaControl& operator=(const IVnaControl&) = default;
};

} // namespace sdk
