// The synthesizer of an analyzer as device binding sees it: its VCO tables in the instrument's memory and
// its configuration document. Point synthesis comes with the synthesizers themselves.
#pragma once

#include <asio/awaitable.hpp>

#include <istream>
#include <ostream>
#include <system_error>

namespace sdk {

class IVnaBinaryMemory;
struct DeviceSpec;

class AbstractSynthesizer
{
public:
    virtual ~AbstractSynthesizer() = default;
    // Reads the VCO tables from the instrument's memory; by default nothing is read.
    virtual asio::awaitable<std::error_code> readTables(IVnaBinaryMemory*) { co_return std::error_code{}; }
    virtual std::error_code writeConfig(std::ostream&) const { return {}; }
    virtual std::error_code readConfig(std::istream&) { return {}; }
};

// The synthesizer of the hb6382 group. Its tables live in memory areas whose access comes with the
// instrument file memory: until then the read is refused (general error 5), never reported as done, and
// there is no configuration to write.
class Synthesizer6382 : public AbstractSynthesizer
{
public:
    explicit Synthesizer6382(const DeviceSpec* spec) : m_spec(spec) {}
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
    std::error_code writeConfig(std::ostream& out) const override;

private:
    const DeviceSpec* m_spec;
};

// The synthesizer of the hb9146 group; the same stand-in as the hb6382 group's until both are built.
class Synthesizer9146 : public Synthesizer6382
{
public:
    using Synthesizer6382::Synthesizer6382;
};

} // namespace sdk
