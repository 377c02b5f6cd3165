// Arbitrary bytes into the factory-data readers: the first byte picks the reader. Memory readers see the
// rest as the instrument's memory image (every area and offset reads from it, bytes past its end read as
// erased); document readers see it as the document's bytes.
#include <sdk/devicespec.h>
#include <sdk/devicetraits.h>
#include <sdk/powermodule.h>
#include <sdk/synthesizer6382.h>
#include <sdk/synthesizer9146.h>
#include <sdk/vcotableblock.h>
#include <sdk/vnabinarymemory.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>

namespace {

class FuzzMemory : public sdk::IVnaBinaryMemory
{
public:
    explicit FuzzMemory(std::span<const std::uint8_t> image) : m_image(image) {}
    // The readers under test never write.
    asio::awaitable<std::error_code> write(std::uint32_t, std::span<const std::uint8_t>,
                                           sdk::utils::IProgressReport*) override
    {
        co_return std::make_error_code(std::errc::operation_not_supported);
    }
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          sdk::utils::IProgressReport*) override
    {
        fill(address, buffer);
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> readArea(std::uint16_t area, std::uint16_t offset,
                                              std::span<std::uint8_t> buffer) override
    {
        fill(std::uint32_t{area} * 0x10000u + offset, buffer);
        co_return std::error_code{};
    }

private:
    void fill(std::uint64_t address, std::span<std::uint8_t> buffer) const
    {
        if (buffer.size() > (1u << 24))
            std::abort(); // a reader asked for more than any image holds: a missing bounds check
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const std::uint64_t at = address + i;
            buffer[i] = at < m_image.size() ? m_image[at] : 0xFF;
        }
    }
    std::span<const std::uint8_t> m_image;
};

asio::awaitable<void> readTwoVcoBlocks(FuzzMemory& memory)
{
    (void)co_await sdk::readVcoTableBlock(memory, 0, 0);
    (void)co_await sdk::readVcoTableBlock(memory, 3, 0x100);
}

template <typename T> void runOn(asio::awaitable<T> work)
{
    asio::io_context context;
    asio::co_spawn(context, std::move(work), asio::detached);
    context.run();
}

sdk::DeviceSpec fuzzSpec(const char* model, std::uint32_t portCount)
{
    sdk::DeviceSpec spec;
    spec.model = sdk::Model(model);
    spec.hardwareRevision = 2;
    spec.portCount = portCount;
    spec.memoryTop = 0x100000;
    spec.maxPower = 10.0;
    spec.maxFrequency = 6e9;
    spec.auxLimit = 65535;
    spec.frequencyTolerance = 0.001;
    spec.intermediateFrequency = 15.45e6;
    return spec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::cerr.setstate(std::ios::failbit); // the readers' diagnostics
    const std::uint8_t which = data[0] % 6;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    static const sdk::DeviceSpec spec2 = fuzzSpec("hb6382", 2);
    static const sdk::DeviceSpec spec4 = fuzzSpec("hb3725", 4);
    static const sdk::DeviceSpec spec9146 = fuzzSpec("hb9146", 2);
    switch (which) {
    case 0: {
        sdk::DeviceCapabilities caps(spec2);
        caps.hasDynamicCorrection = caps.hasVoltageCalibration = caps.hasIfswCalibration = true;
        sdk::PowerModule<2> module(&spec2, &caps);
        FuzzMemory memory(rest);
        runOn(module.readCalibration(&memory));
        (void)module.sourceCodes(0, 1e9, -10.0);
        break;
    }
    case 1: {
        sdk::DeviceCapabilities caps(spec4);
        caps.hasDynamicCorrection = caps.hasVoltageCalibration = caps.hasIfswCalibration = true;
        sdk::PowerModule<4> module(&spec4, &caps);
        FuzzMemory memory(rest);
        runOn(module.readCalibration(&memory));
        (void)module.sourceCodes(3, 2e9, 0.0);
        break;
    }
    case 2: {
        FuzzMemory memory(rest);
        runOn(readTwoVcoBlocks(memory));
        break;
    }
    case 3: {
        sdk::PowerModule<2> module(&spec2);
        std::istringstream in(std::string(rest.begin(), rest.end()));
        if (!module.readConfiguration(in))
            (void)module.sourceCodes(1, 1e9, -10.0);
        break;
    }
    case 4: {
        sdk::Synthesizer6382 synthesizer(&spec4);
        std::istringstream in(std::string(rest.begin(), rest.end()));
        (void)synthesizer.readConfig(in);
        break;
    }
    default: {
        sdk::Synthesizer9146 synthesizer(&spec9146);
        std::istringstream in(std::string(rest.begin(), rest.end()));
        (void)synthesizer.readConfig(in);
        break;
    }
    }
    return 0;
}
