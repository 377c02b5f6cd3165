// Tables of the automatic calibration modules (ACM) and low-noise amplifier units (LNA).
#pragma once

#include <sdk/acmportstate.h>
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
    std::uint64_t switchSettleTime = 0;         // steady-clock nanoseconds waited after a switch: 500 or 2000
    std::uint32_t maxPointsCount = 0;           // largest total point count of a characterization
    std::map<std::uint8_t, std::vector<AcmPortState>> settableStates; // the states each port accepts
    std::uint32_t maxSegmentsCount = 0;                               // 5 in every entry
};

struct AcmSpecEntry
{
    const AcmModelCode* code = nullptr;
    AcmCommonSpecs specs;
};

// Where a model revision keeps its characterizations, and which switch codes it implements.
struct AcmMemoryRecord
{
    std::vector<std::uint32_t> supportedCodes;        // unsorted, as the table lists them
    std::uint32_t factoryCharacterizationAddress = 0; // 128 in every entry
    std::uint32_t thermocompensationAddress = 0;
    std::uint32_t userCharacterizationBase = 0; // user slot 0
    std::uint32_t userCharacterizationStride = 0;
};

struct AcmMemoryRecordEntry
{
    const AcmModelCode* code = nullptr;
    AcmMemoryRecord record;
};

struct LnaCommonSpecs
{
    Model model;
    std::uint16_t typeCode = 0; // the model id of the unit's device block
    std::uint16_t revision = 0;
    std::uint32_t aux1 = 0;
    std::uint32_t settleTime = 0; // milliseconds waited after every switching operation
    std::uint32_t aux3 = 0;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
};

std::span<const AcmModelCode> acmModelCodes();
std::span<const AcmSpecEntry> acmSpecTable();
std::span<const AcmMemoryRecordEntry> acmMemoryRecords();
std::span<const LnaCommonSpecs> lnaSpecTable();

// First entry of the model with the revision's low byte; revision 0 matches any revision.
const AcmCommonSpecs* findAcmSpecs(Model model, unsigned revision);
// First entry whose code entry carries the type code a unit reports.
const AcmSpecEntry* findAcmByTypeCode(std::uint16_t typeCode);
// Memory record of a code entry (same model, type code and revision low byte).
const AcmMemoryRecord* findAcmMemoryRecord(const AcmModelCode& code);
const LnaCommonSpecs* findLnaSpecs(Model model);

} // namespace sdk
