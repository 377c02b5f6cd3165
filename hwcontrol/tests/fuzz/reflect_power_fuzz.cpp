// Arbitrary bytes into the reflectometer power modules' readers: the stored one-port block, the four
// configuration documents and the four factory-data loaders over a memory image. The first byte picks the
// reader, the rest is its input (for the loaders: the image from address 0 and, again, from 0x1000).
#include <sdk/h29powermodules.h>
#include <sdk/h703powermodule.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/wd73powermodule.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <sstream>
#include <vector>

namespace {

class FuzzMemory : public sdk::IVnaBinaryMemory
{
public:
    explicit FuzzMemory(std::span<const std::uint8_t> data) : bytes(0x100000, 0xFF)
    {
        const std::size_t n = std::min<std::size_t>(data.size(), 0x1000);
        std::copy_n(data.begin(), n, bytes.begin());
        std::copy(data.begin(), data.end(), bytes.begin() + 0x1000);
    }
    asio::awaitable<std::error_code> write(std::uint32_t, std::span<const std::uint8_t>,
                                           sdk::utils::IProgressReport*) override
    {
        co_return std::make_error_code(std::errc::io_error);
    }
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          sdk::utils::IProgressReport*) override
    {
        if (std::uint64_t{address} + buffer.size() > bytes.size())
            co_return std::make_error_code(std::errc::io_error);
        std::copy_n(bytes.begin() + address, buffer.size(), buffer.begin());
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> readArea(std::uint16_t, std::uint16_t, std::span<std::uint8_t>) override
    {
        co_return std::make_error_code(std::errc::io_error);
    }
    std::vector<std::uint8_t> bytes;
};

void load(sdk::IPowerModule& module, std::span<const std::uint8_t> data)
{
    FuzzMemory memory(data.size() > 0xF0000 ? data.first(0xF0000) : data);
    asio::io_context context;
    asio::co_spawn(context, module.readCalibration(&memory), asio::detached);
    context.run();
    std::complex<double> er, ed, es;
    module.portTerms(0, 1e9, er, ed, es);
    (void)module.referenceScale(0, 2e9);
    (void)module.sourceCodes(0, 3e9, -10);
}

// A document read, written and read again must give the same bytes.
template <typename Module> void document(Module& module, std::span<const std::uint8_t> data)
{
    std::istringstream in(std::string(data.begin(), data.end()));
    if (module.readConfiguration(in))
        return;
    std::ostringstream out;
    if (module.writeConfiguration(out))
        __builtin_trap();
    Module again = module;
    std::istringstream back(out.str());
    if (again.readConfiguration(back))
        __builtin_trap();
    std::ostringstream twice;
    if (again.writeConfiguration(twice) || twice.str() != out.str())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    sdk::H29ReflectPowerModule<sdk::WD29PowerCalPoint, sdk::H17Header> h17(nullptr);
    sdk::H29ReflectPowerModule<sdk::WD29PowerCalPoint, sdk::H29Header> h29(nullptr);
    sdk::H29ReflectPowerModule<sdk::H29v2PowerCalPoint, sdk::H29Header> h29v2(nullptr);
    sdk::H625ReflectPowerModule<sdk::H625PowerItem> h625;
    sdk::H703ReflectPowerModule h703(nullptr);
    sdk::Wd73PowerModule wd73;
    switch (data[0] % 12) {
    case 0: {
        sdk::ReflectFactoryCalibrationTable table;
        if (table.fromStoredBlock(rest)) {
            sdk::ReflectFactoryCalibrationTable again;
            if (!again.fromStoredBlock(table.toStoredBlock()))
                __builtin_trap();
            std::complex<double> er, ed, es;
            table.terms(1e9, er, ed, es);
        }
        break;
    }
    case 1: document(h29v2, rest); break;
    case 2: document(h29, rest); break;
    case 3: document(h625, rest); break;
    case 4: document(h703, rest); break;
    case 5: document(wd73, rest); break;
    case 6: load(h17, rest); break;
    case 7: load(h29, rest); break;
    case 8: load(h29v2, rest); break;
    case 9: load(h625, rest); break;
    case 10: load(h703, rest); break;
    default: load(wd73, rest); break;
    }
    return 0;
}
