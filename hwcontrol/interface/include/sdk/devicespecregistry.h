// The process-wide list of analyzer model records and its lookups.
#pragma once

#include <sdk/devicespec.h>

#include <cstdint>
#include <set>
#include <vector>

namespace sdk {

class DeviceSpecRegistry
{
public:
    void add(const DeviceSpec* spec);

    const DeviceSpec* findByModel(Model model) const;
    const DeviceSpec* findLatestByModel(Model model) const;
    // Revision 0 matches any revision of the model.
    const DeviceSpec* findByModelAndRevision(Model model, std::uint8_t revision) const;
    const DeviceSpec* findByUsbIds(const UsbIds& ids) const;

    const std::vector<const DeviceSpec*>& records() const { return m_records; }

private:
    std::vector<const DeviceSpec*> m_records;
};

DeviceSpecRegistry& deviceSpecRegistry();

// Analyzer models of the registry and the ACM models (the LNA models are not listed).
std::set<Model> supportedModels();

} // namespace sdk
