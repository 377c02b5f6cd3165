// How the fixtures of an instrument on the simulated bus let it go: what the instrument's thread
// made goes on that thread, then the bus's service on its own.
#pragma once

#include <dud/devices/simusb/simusbservice.h>

#include "asio_worker.h"

#include <memory>

namespace sdk::testing {

// Runs `release` (which lets the I/O and what was built on it go, in its order) on `instrumentThread`,
// then lets `service` go on `serviceThread`.
template <class Release>
void releaseOnTheirThreads(dud::test::Worker& instrumentThread, dud::test::Worker& serviceThread,
                           std::unique_ptr<dud::devices::simusb::SimUsbService>& service, Release release)
{
    instrumentThread.call([&release] {
        release();
        return 0;
    });
    serviceThread.call([&service] {
        service.reset();
        return 0;
    });
}

} // namespace sdk::testing
