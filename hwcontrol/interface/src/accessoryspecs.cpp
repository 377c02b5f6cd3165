#include <sdk/accessoryspecs.h>

namespace sdk {
namespace {

using StateMap = std::map<std::uint8_t, std::vector<AcmPortState>>;

StateMap everyPort(std::uint8_t ports, const std::vector<std::int32_t>& states)
{
    std::vector<AcmPortState> list;
    for (const std::int32_t state : states) {
        list.push_back(static_cast<AcmPortState>(state));
    }
    StateMap map;
    for (std::uint8_t p = 0; p < ports; ++p) {
        map.emplace(p, list);
    }
    return map;
}

const std::vector<AcmModelCode>& codes()
{
    static const std::vector<AcmModelCode> table{
        {"acm4815", 0, 1},   {"acm6157", 1, 1},  {"acm3571", 2, 1},  {"acm8491", 3, 1},  {"acm7362", 4, 2},
        {"acm1749", 5, 2},   {"acm6723", 6, 1},  {"acm6723", 7, 2},  {"acm7362", 8, 1},  {"acm5914", 9, 1},
        {"acmd1359", 10, 1}, {"acm1359", 11, 1}, {"acm1359", 12, 2}, {"acm7846", 13, 1}, {"acm7846", 14, 2},
        {"acm8491", 15, 2},  {"ozd4698", 16, 1}, {"acm5618", 17, 1}, {"acm5618", 18, 2}, {"acm9634", 19, 1},
        {"acm9634", 20, 2},  {"acm1975", 23, 1},
    };
    return table;
}

const AcmModelCode* codeOf(std::uint16_t typeCode)
{
    for (const auto& code : codes()) {
        if (code.typeCode == typeCode) {
            return &code;
        }
    }
    return nullptr;
}

struct AcmRow
{
    std::uint16_t typeCode;
    std::uint8_t ports;
    std::uint32_t maxPoints;
    std::uint64_t settleTime; // nanoseconds
    std::vector<std::int32_t> states;
    std::vector<std::uint32_t> codes;
    std::uint32_t thermocompensation;
    std::uint32_t userBase;
    std::uint32_t userStride;
};

// Rows in table order (type code 16 sits between 20 and 23).
const std::vector<AcmRow>& rows()
{
    static const std::vector<AcmRow> table{
        {0, 2, 2075, 500, {0, 1, 3}, {0, 1, 3, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {1, 2, 1614, 2000, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {2, 2, 2075, 500, {0, 1, 3}, {0, 1, 3, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {3, 2, 1614, 500, {0, 1, 2, 3}, {0, 1, 7, 8, 19, 25, 5, 6}, 400000, 0x1F0000, 174762},
        {4,
         4,
         1696,
         2000,
         {0, 1, 3},
         {0, 1, 3, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25},
         1500000,
         0x200000,
         611660},
        {5,
         4,
         1696,
         2000,
         {0, 1, 2, 3},
         {0, 1, 3, 2, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25},
         1500000,
         0x200000,
         611660},
        {6, 2, 1614, 2000, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {7, 2, 1614, 500, {0, 1, 3}, {0, 1, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {8,
         4,
         1696,
         2000,
         {0, 1, 2, 3},
         {0, 1, 3, 2, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25},
         1500000,
         0x200000,
         611660},
        {9,
         4,
         1696,
         500,
         {0, 1, 3},
         {0, 1, 3, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25},
         1500000,
         0x200000,
         611660},
        {10, 2, 1614, 500, {0, 1, 3}, {0, 1, 3, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {11, 2, 1614, 2000, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {12, 2, 1614, 500, {0, 1, 3}, {0, 1, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {13, 2, 1614, 2000, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {14, 2, 1614, 500, {0, 1, 3}, {0, 1, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {15, 2, 1614, 500, {0, 1, 3}, {0, 1, 7, 8, 19, 25}, 400000, 0x1F0000, 174762},
        {17, 2, 3232, 500, {0, 1, 2, 3}, {0, 1, 7, 8, 19, 25, 11, 12}, 800000, 0xE0000, 349524},
        {18, 2, 3232, 500, {0, 1, 2, 3, 4}, {0, 1, 2, 7, 8, 19, 25, 14, 13, 17, 18}, 800000, 0xE0000, 349524},
        {19, 2, 2075, 500, {0, 1, 3}, {0, 1, 3, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {20, 2, 2075, 500, {0, 1, 3}, {0, 1, 7, 8, 19, 25}, 400000, 0x100000, 174762},
        {16, 2, 3232, 500, {0, 1, 3}, {0, 1, 3, 19}, 800000, 0xE0000, 174762},
        {23, 2, 1614, 500, {0, 1, 3}, {0, 1, 7, 8, 19, 25}, 400000, 0x1F0000, 174762},
    };
    return table;
}

} // namespace

std::span<const AcmModelCode> acmModelCodes()
{
    return codes();
}

std::span<const AcmSpecEntry> acmSpecTable()
{
    static const std::vector<AcmSpecEntry> table = [] {
        std::vector<AcmSpecEntry> result;
        for (const auto& row : rows()) {
            result.push_back(
                {codeOf(row.typeCode), AcmCommonSpecs{row.ports, 3, row.settleTime, row.maxPoints,
                                                      everyPort(row.ports, row.states), 5}});
        }
        return result;
    }();
    return table;
}

std::span<const AcmMemoryRecordEntry> acmMemoryRecords()
{
    static const std::vector<AcmMemoryRecordEntry> table = [] {
        std::vector<AcmMemoryRecordEntry> result;
        for (const auto& row : rows()) {
            result.push_back({codeOf(row.typeCode), AcmMemoryRecord{row.codes, 128, row.thermocompensation,
                                                                    row.userBase, row.userStride}});
        }
        return result;
    }();
    return table;
}

std::span<const LnaCommonSpecs> lnaSpecTable()
{
    static const std::vector<LnaCommonSpecs> table{
        {"amp38pvh", 18, 1, 0, 20, 0, 100e6, 9e9},
        {"amp81pvh", 19, 1, 0, 20, 0, 1e9, 20e9},
    };
    return table;
}

const AcmCommonSpecs* findAcmSpecs(Model model, unsigned revision)
{
    const auto revisionByte = static_cast<std::uint8_t>(revision);
    for (const auto& entry : acmSpecTable()) {
        if (entry.code->model == model &&
            (revisionByte == 0 || static_cast<std::uint8_t>(entry.code->revision) == revisionByte)) {
            return &entry.specs;
        }
    }
    return nullptr;
}

const AcmSpecEntry* findAcmByTypeCode(std::uint16_t typeCode)
{
    for (const auto& entry : acmSpecTable()) {
        if (entry.code->typeCode == typeCode) {
            return &entry;
        }
    }
    return nullptr;
}

const AcmMemoryRecord* findAcmMemoryRecord(const AcmModelCode& code)
{
    for (const auto& entry : acmMemoryRecords()) {
        if (entry.code->model == code.model && entry.code->typeCode == code.typeCode &&
            static_cast<std::uint8_t>(entry.code->revision) == static_cast<std::uint8_t>(code.revision)) {
            return &entry.record;
        }
    }
    return nullptr;
}

const LnaCommonSpecs* findLnaSpecs(Model model)
{
    for (const auto& entry : lnaSpecTable()) {
        if (entry.model == model) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace sdk
