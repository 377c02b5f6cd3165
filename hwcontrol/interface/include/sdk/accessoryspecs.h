// Tables of the automatic calibration modules (ACM) and low-noise amplifier units (LNA).
#pragma once

#include <sdk/model.h>

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sdk {

struct AcmModelCode
{
    Model model;
    std::uint16_t typeCode = 0;
    std::uint16_t revision = 0;
};

struct AcmCommonSpecs
{
    std::uint8_t portCount = 0;
    std::uint8_t userCharacterizationCount = 0; // 3 in every entry
    std::uint64_t auxValue = 0;                 // 500 or 2000
    std::uint64_t maxCharacterizationPoints = 0;
    std::map<std::uint8_t, std::vector<std::int32_t>> portStates;
    std::int32_t maxSegments = 0; // 5 in every entry
};

struct AcmSpecEntry
{
    const AcmModelCode* code = nullptr;
    AcmCommonSpecs specs;
};

struct AcmMemoryLayout
{
    std::vector<std::int32_t> blocks;
    std::uint32_t pageSize = 0; // 128 in every entry
    std::uint32_t auxValue = 0;
    std::uint32_t memorySize = 0;
    std::uint32_t auxCount = 0;
};

struct AcmMemoryLayoutEntry
{
    const AcmModelCode* code = nullptr;
    AcmMemoryLayout layout;
};

struct LnaCommonSpecs
{
    Model model;
    std::uint16_t typeCode = 0;
    std::uint16_t revision = 0;
    std::uint32_t aux1 = 0;
    std::uint32_t aux2 = 0;
    std::uint32_t aux3 = 0;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
};

std::span<const AcmModelCode> acmModelCodes();
std::span<const AcmSpecEntry> acmSpecTable();
std::span<const AcmMemoryLayoutEntry> acmMemoryLayouts();
std::span<const LnaCommonSpecs> lnaSpecTable();

// First entry of the model with the revision's low byte; revision 0 matches any revision.
const AcmCommonSpecs* findAcmSpecs(Model model, unsigned revision);
// First entry whose code entry carries the type code a unit reports.
const AcmSpecEntry* findAcmByTypeCode(std::uint16_t typeCode);
// Memory layout of a code entry (same model, type code and revision low byte).
const AcmMemoryLayout* findAcmMemoryLayout(const AcmModelCode& code);
const LnaCommonSpecs* findLnaSpecs(Model model);

} // namespace sdk
