// The synthesizer of the "zuvi2" and "zuvi73" reflectometers: its configuration as construction sets it,
// its register blocks, and the divider set that hands its per-point records to the request builder.
#pragma once

#include <sdk/abstractsynthesizer.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace sdk {

struct DeviceSpec;

// The synthesizer settings of one point as the Wd73 request builder reads them. The synthesizer's
// computation fills them; until it exists no record is made.
struct Wd73NativeDivider
{
    std::array<std::uint8_t, 32> bytes{};
};

// A divider set of fixed records, one per frequency of the list, taken over by move.
template <typename Record> class Dividers : public IDividers
{
    static_assert(std::is_trivially_copyable_v<Record>);

public:
    explicit Dividers(std::vector<Record>&& records) : m_records(std::move(records)) { records.clear(); }
    int size() const override { return static_cast<int>(m_records.size()); }
    // No bounds test: callers pass an index below the record count.
    std::span<const std::uint8_t> at(int point) const override
    {
        return {reinterpret_cast<const std::uint8_t*>(&m_records[static_cast<std::size_t>(point)]),
                sizeof(Record)};
    }
    const Record& record(std::size_t index) const { return m_records[index]; }

private:
    std::vector<Record> m_records;
};

class Wd73Synthesizer : public AbstractSynthesizer
{
public:
    using RegisterBlock = std::array<std::uint8_t, 20>;

    explicit Wd73Synthesizer(const DeviceSpec* spec);

    // The synthesizer's tables in the instrument's memory come with the synthesizer's own build: until
    // then the read is refused (general error 5), never reported as done.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;

    RegisterBlock firstRegisterBlock() const { return m_firstBlock; }
    RegisterBlock secondRegisterBlock() const { return m_secondBlock; }
    RegisterBlock thirdRegisterBlock() const { return m_thirdBlock; }

    // Hands the records computed so far to a new divider set; the synthesizer keeps none.
    std::unique_ptr<IDividers> takeDividers();

    const DeviceSpec* deviceSpec() const { return m_spec; }
    double referenceFrequencyMHz() const { return m_referenceMHz; }
    double intermediateFrequencyMHz() const { return m_intermediateMHz; }
    double frequencyToleranceMHz() const { return m_toleranceMHz; }
    double offsetOscillatorMHz() const { return m_offsetOscillatorMHz; }
    double pointSettlingTime() const { return m_pointSettling; }
    double lastPointSettlingTime() const { return m_lastPointSettling; }
    bool firstModeFlag() const { return m_firstMode; }
    bool secondModeFlag() const { return m_secondMode; }

private:
    const DeviceSpec* m_spec;
    double m_referenceMHz = 0;
    double m_intermediateMHz = 0;
    double m_toleranceMHz = 0;
    double m_offsetOscillatorMHz = 0;
    double m_pointSettling = 0;
    double m_lastPointSettling = 0;
    bool m_firstMode = false;
    bool m_secondMode = false;
    RegisterBlock m_firstBlock{};
    RegisterBlock m_secondBlock{};
    RegisterBlock m_thirdBlock{};
    std::vector<Wd73NativeDivider> m_records;
};

} // namespace sdk
