// A weak reference to one optional control of an analyzer, typed as the interface its key names.
#pragma once

#include <sdk/ivnacontrol.h>

#include <memory>

namespace sdk {

template <class I> class ControlHandle
{
public:
    // A strong reference for the length of one call: `control` is null exactly when `owner` is empty.
    struct Locked
    {
        std::shared_ptr<I> owner;
        I* control = nullptr;

        explicit operator bool() const { return control != nullptr; }
        I* operator->() const { return control; }
    };

    ControlHandle() = default;
    // Every control interface derives virtually from IVnaControl, so the interface is found by a
    // run-time cast; a control of another kind gives an empty handle.
    explicit ControlHandle(const std::shared_ptr<IVnaControl>& control)
        : m_control(std::dynamic_pointer_cast<I>(control))
    {}

    Locked lock() const
    {
        Locked locked;
        locked.owner = m_control.lock();
        locked.control = locked.owner.get();
        if (!locked.control)
            locked.owner.reset();
        return locked;
    }
    bool expired() const { return m_control.expired(); }

private:
    std::weak_ptr<I> m_control;
};

} // namespace sdk
