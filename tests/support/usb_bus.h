// Whether this machine shows a USB bus, asked of libusb itself (not of the code under test): any
// device at all, a root hub at least, means a bus. Tests of the USB road check their expectations
// against it, since a container usually has none and a desk machine always has one.
#pragma once

#include <libusb.h>

#include <sys/types.h>

namespace dud::test {

inline bool machineShowsAUsbBus()
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return false;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (list)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    return count > 0;
}

} // namespace dud::test
