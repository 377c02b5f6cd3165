/*
 * Compares device spec records, copies them into VnaProperties and looks them up by model,
 * revision or USB ids. The registry holds plain pointers in the order they were added, so each
 * record must outlive it. Its lookups walk that list from the front and return null when nothing
 * matches, which makes the order of add() calls decide between records that match equally well.
 * supportedModels() joins the models of the shared registry with those of the ACM spec table.
 */
#include <sdk/accessoryspecs.h>
#include <sdk/devicespecregistry.h>
#include <sdk/vnaproperties.h>

#include <algorithm>
#include <cstring>

namespace sdk {

bool operator==(const DeviceSpec& a, const DeviceSpec& b)
{
    // strcmp() must not receive null, so a null name is compared by pointer and equals only
    // another null name.
    const bool namesEqual = (a.displayName == nullptr || b.displayName == nullptr)
                                ? a.displayName == b.displayName
                                : std::strcmp(a.displayName, b.displayName) == 0;
    // The detectable flag and the two USB id pairs take no part, so records that differ only there
    // compare equal. Frequencies and powers are compared exactly, without a tolerance.
    return a.firmwareImage == b.firmwareImage && a.preloadImage1 == b.preloadImage1 &&
           a.preloadImage2 == b.preloadImage2 && a.model == b.model &&
           a.hardwareRevision == b.hardwareRevision && a.auxLimit == b.auxLimit &&
           a.intermediateFrequency == b.intermediateFrequency && a.minFrequency == b.minFrequency &&
           a.maxFrequency == b.maxFrequency && a.minPower == b.minPower && a.maxPower == b.maxPower &&
           a.defaultPower == b.defaultPower && a.defaultIfbw == b.defaultIfbw &&
           std::ranges::equal(a.ifbwValues, b.ifbwValues) && a.maxPoints == b.maxPoints &&
           a.memoryTop == b.memoryTop && a.auxStep1 == b.auxStep1 &&
           a.frequencyTolerance == b.frequencyTolerance && a.auxStep2 == b.auxStep2 &&
           a.portCount == b.portCount && a.delayResolution == b.delayResolution && a.auxDelay == b.auxDelay &&
           a.maxDelay == b.maxDelay && namesEqual && a.auxCount == b.auxCount && a.impedance == b.impedance &&
           a.receiverConfig == b.receiverConfig && std::ranges::equal(a.powerLevels, b.powerLevels);
}

VnaProperties vnaProperties(const DeviceSpec& spec)
{
    VnaProperties p;
    p.portCount = spec.portCount;
    p.minFrequency = spec.minFrequency;
    p.maxFrequency = spec.maxFrequency;
    p.maxPoints = spec.maxPoints;
    p.ifbwValues = spec.ifbwValues;
    p.minPower = spec.minPower;
    p.maxPower = spec.maxPower;
    p.powerLevels = spec.powerLevels;
    p.defaultPoints = 201;
    p.defaultIfbw = spec.defaultIfbw;
    p.defaultPower = spec.defaultPower;
    p.impedance = spec.impedance;
    p.delayResolution = spec.delayResolution;
    p.minDelay = 0.0;
    p.maxDelay = spec.maxDelay;
    p.receiverConfig = spec.receiverConfig;
    return p;
}

void DeviceSpecRegistry::add(const DeviceSpec* spec)
{
    // Dropping null here lets the find functions dereference each stored pointer without a check.
    if (spec) {
        m_records.push_back(spec);
    }
}

const DeviceSpec* DeviceSpecRegistry::findByModel(Model model) const
{
    for (const DeviceSpec* spec : m_records) {
        if (spec->model == model) {
            return spec;
        }
    }
    return nullptr;
}

const DeviceSpec* DeviceSpecRegistry::findLatestByModel(Model model) const
{
    const DeviceSpec* best = nullptr;
    for (const DeviceSpec* spec : m_records) {
        // The strict comparison keeps the earlier record on a tie: with revisions 1, 3 and 3 the
        // first record of revision 3 is returned.
        if (spec->model == model && (!best || spec->hardwareRevision > best->hardwareRevision)) {
            best = spec;
        }
    }
    return best;
}

const DeviceSpec* DeviceSpecRegistry::findByModelAndRevision(Model model, std::uint8_t revision) const
{
    for (const DeviceSpec* spec : m_records) {
        // Revision 0 acts as a wildcard and gives the first record added for the model, not the
        // newest. With revisions 2 and 4 added in that order, 0 yields 2, while
        // findLatestByModel() yields 4.
        if (spec->model == model && (revision == 0 || spec->hardwareRevision == revision)) {
            return spec;
        }
    }
    return nullptr;
}

const DeviceSpec* DeviceSpecRegistry::findByUsbIds(const UsbIds& ids) const
{
    for (const DeviceSpec* spec : m_records) {
        // A device may report either id pair, depending on whether its firmware is loaded, so both
        // are tried.
        if (spec->detectable && (spec->usbIdsAfterFirmware == ids || spec->usbIdsBeforeFirmware == ids)) {
            return spec;
        }
    }
    return nullptr;
}

DeviceSpecRegistry& deviceSpecRegistry()
{
    static DeviceSpecRegistry registry;
    return registry;
}

std::set<Model> supportedModels()
{
    std::set<Model> models;
    for (const DeviceSpec* spec : deviceSpecRegistry().records()) {
        models.insert(spec->model);
    }
    // ACM models live in their own table; the set drops a model that occurs more than once.
    for (const auto& entry : acmSpecTable()) {
        models.insert(entry.code->model);
    }
    return models;
}

} // namespace sdk
