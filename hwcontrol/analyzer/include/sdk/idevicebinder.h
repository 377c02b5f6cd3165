// The binder that brings a connected analyzer and its modules into a known state. Its operations come
// with the binding steps; until then no family hands one out.
#pragma once

namespace sdk {

class IDeviceBinder
{
public:
    virtual ~IDeviceBinder() = default;
};

} // namespace sdk
