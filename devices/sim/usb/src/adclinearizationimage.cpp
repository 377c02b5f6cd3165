/*
 * Lays ADC linearization data into an emulated memory: gain tables in 1 KiB slots counted down
 * from its end, float pairs in those slots' tails, CRC blocks near address 0. Parts absent from
 * the image leave the memory untouched.
 */
#include <dud/devices/simusb/adclinearizationimage.h>

#include <sdk/utils/crc.h>

#include <bit>

namespace dud::devices::simusb {

namespace {

void appendFloat(std::vector<std::uint8_t>& out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

} // namespace

void writeAdcLinearization(SimMemoryImage& memory, std::uint32_t memorySize, const AdcLinearizationImage& image)
{
    for (std::size_t r = 0; r < image.tables.size(); ++r) {
        // A skipped table keeps its slot, as addresses follow the index r.
        if (!image.tables[r])
            continue;
        std::vector<std::uint64_t> values;
        // Level in the low 32 bits, correction in the high.
        for (const AdcGainPoint& p : image.tables[r]->points)
            values.push_back(std::uint64_t{std::bit_cast<std::uint32_t>(p.level)} |
                             std::uint64_t{std::bit_cast<std::uint32_t>(p.correction)} << 32);
        memory.writeVersionedBlock(memorySize - 2048 - 1024 * static_cast<std::uint32_t>(r), values,
                                   image.tables[r]->header);
    }
    if (image.common) {
        std::vector<std::uint8_t> block;
        appendFloat(block, image.common->first);
        appendFloat(block, image.common->second);
        memory.writeCrcBlock(20, block, image.corruptCommon);
    }
    if (image.perReceiver) {
        std::uint32_t check = 0;
        for (std::size_t r = 0; r < image.perReceiver->size(); ++r) {
            std::vector<std::uint8_t> pair;
            appendFloat(pair, (*image.perReceiver)[r].first);
            appendFloat(pair, (*image.perReceiver)[r].second);
            // The last 8 bytes of slot r: for r = 0 the table starts at end - 2048 and the pair at
            // end - 1032. Written after the tables, so the pair wins any overlap.
            const std::uint32_t at = memorySize - 1032 - 1024 * static_cast<std::uint32_t>(r);
            memory.write(at, pair);
            // Chained over the pairs, so their order counts.
            check = sdk::utils::legacy::crc32(check, pair.data(), 8);
        }
        // Flipped before the block is built, so the block's own CRC covers the wrong value.
        if (image.wrongCheckValue)
            check ^= 0x80000000u;
        std::vector<std::uint8_t> block{0, 0};
        for (int i = 0; i < 4; ++i)
            block.push_back(static_cast<std::uint8_t>(check >> (8 * i)));
        memory.writeCrcBlock(32, block, image.corruptCheckBlock);
    }
}

// Two tables per port, with correction 1 at both end levels; no per-receiver pairs are set.
AdcLinearizationImage neutralAdcLinearization(int portCount)
{
    AdcLinearizationImage image;
    for (int r = 0; r < 2 * portCount; ++r)
        image.tables.push_back(AdcLinearizationImage::Table{{{1.0e3f, 1.0f}, {1.0e-12f, 1.0f}}});
    image.common = std::pair{0.0f, 0.0f};
    return image;
}

} // namespace dud::devices::simusb
