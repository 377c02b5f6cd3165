// The model records of the registry by model name: a record the registry lacks ends the test with an
// exception that names it.
#pragma once

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/model.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sdk::testing {

// The record of `model` at hardware revision `revision`.
inline const DeviceSpec& modelRecord(const char* model, int revision)
{
    const DeviceSpec* spec =
        deviceSpecRegistry().findByModelAndRevision(Model(model), static_cast<std::uint8_t>(revision));
    if (!spec)
        throw std::runtime_error(std::string("no record of ") + model + " revision " + std::to_string(revision));
    return *spec;
}

// The record of the latest revision of `model`.
inline const DeviceSpec& latestModelRecord(const char* model)
{
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(Model(model));
    if (!spec)
        throw std::runtime_error(std::string("no record of ") + model);
    return *spec;
}

} // namespace sdk::testing
