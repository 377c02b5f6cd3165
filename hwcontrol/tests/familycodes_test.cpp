/*
 * Checks the lookups that turn a model, a frequency or a file name into a code or port. The system
 * terms table is also held against the device registry, so the two must grow together. The other
 * tests use fixed inputs, chosen mostly at band edges, range ends and malformed names.
 */
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/familycodes.h>
#include <sdk/portfilenames.h>

#include <gtest/gtest.h>

namespace {

TEST(FamilyCodes, RavuviSystemTerms)
{
    EXPECT_EQ(sdk::ravuviSystemTermsCodes().size(), 31u);
    EXPECT_EQ(sdk::ravuviSystemTermsCode("hb6382", 1), 21);
    EXPECT_EQ(sdk::ravuviSystemTermsCode("hb9146", 4), 28);
    EXPECT_EQ(sdk::ravuviSystemTermsCode("hb4531", 2), 51);
    EXPECT_FALSE(sdk::ravuviSystemTermsCode("hb6382", 3).has_value());
    // Every Ravuvi record finds its code.
    for (const auto* record : sdk::deviceSpecRegistry().records()) {
        // A new Ravuvi record without a code for its model and revision fails here; other families
        // are skipped.
        if (sdk::DeviceTraits(*record).ravuvi) {
            EXPECT_TRUE(sdk::ravuviSystemTermsCode(record->model, record->hardwareRevision).has_value())
                << std::string(record->model) << " " << record->hardwareRevision;
        }
    }
}

TEST(FamilyCodes, VcoBands)
{
    EXPECT_EQ(sdk::vcoBandTable().size(), 14u);
    EXPECT_EQ(sdk::vcoBandCode(3e9), 0xA001);
    EXPECT_EQ(sdk::vcoBandCode(8e9), 0x0407);
    EXPECT_EQ(sdk::vcoBandCode(3.765e9), 0x5401);
    EXPECT_EQ(sdk::vcoBandCode(3.98e9), 0x0801);
    // The upper edge belongs to the lower band: 3.98 GHz has the low byte 0x01, and one hertz more
    // gives 0x02. The mask leaves the high byte out of the comparison.
    EXPECT_EQ(sdk::vcoBandCode(3.98e9 + 1) & 0xFF, 0x02);
    EXPECT_EQ(sdk::vcoBandCode({}, 4e9), 0x0001);
}

TEST(FamilyCodes, Vu371DacAndBands)
{
    const auto pair = [](std::uint16_t s) {
        // One word carries both DAC values: the low 16 bits come first in the pair, the high 16
        // bits second.
        return std::pair{sdk::vu371DacPair(s) & 0xFFFF, sdk::vu371DacPair(s) >> 16};
    };
    EXPECT_EQ(pair(0), (std::pair<std::uint32_t, std::uint32_t>{0, 4056}));
    EXPECT_EQ(pair(4095), (std::pair<std::uint32_t, std::uint32_t>{4056, 0}));
    EXPECT_EQ(pair(65535), pair(4095));
    // The two values don't cross over in a straight line: near the middle they are 3377 and 2695,
    // not about 2028 each.
    EXPECT_EQ(pair(2048), (std::pair<std::uint32_t, std::uint32_t>{3377, 2695}));

    // 30 GHz still belongs to the lower band with code 15; the next input, 30.1 GHz, gets 63.
    EXPECT_EQ(sdk::vu371BandCode(30e9).code, 15);
    EXPECT_EQ(sdk::vu371BandCode(30.1e9).code, 63);
    EXPECT_EQ(sdk::vu371BandCode(30.1e9).extra, 20);
    EXPECT_EQ(sdk::vu371BandCode(7.5e9).code, 15);
}

TEST(PortFileNames, ReceiverAndTermsNamesAndPorts)
{
    using sdk::PortFileKind;
    // Ports count from 0 in the code and from 1 in the names, so port 15 is written as 16.
    EXPECT_EQ(sdk::portFileName(PortFileKind::ReceiverCalibration, 0), "receiver_port_1.bin");
    EXPECT_EQ(sdk::portFileName(PortFileKind::SystemTerms, 15), "terms_port_16.bin");
    struct Case
    {
        PortFileKind kind;
        const char* name;
        std::optional<std::uint8_t> port;
    };
    // Numbers 1 to 255 are accepted and give ports 0 to 254; 0 and 256 are refused. The whole name
    // must match, including the literal dot, so a prefix, a suffix such as ".bak" or the name of
    // the other kind yields no port.
    const Case cases[] = {
        {PortFileKind::ReceiverCalibration, "receiver_port_1.bin", 0},
        {PortFileKind::SystemTerms, "terms_port_16.bin", 15},
        {PortFileKind::ReceiverCalibration, "receiver_port_255.bin", 254},
        {PortFileKind::ReceiverCalibration, "receiver_port_0.bin", std::nullopt},
        {PortFileKind::ReceiverCalibration, "receiver_port_256.bin", std::nullopt},
        {PortFileKind::ReceiverCalibration, "receiver_portX1.bin", std::nullopt},
        {PortFileKind::ReceiverCalibration, "receiver_port_1xbin", std::nullopt},
        {PortFileKind::ReceiverCalibration, "receiver_port_1.bin.bak", std::nullopt},
        {PortFileKind::ReceiverCalibration, "old_receiver_port_1.bin", std::nullopt},
        {PortFileKind::SystemTerms, "receiver_port_1.bin", std::nullopt},
        // Too many digits for an int: not a port file, and no exception.
        {PortFileKind::ReceiverCalibration, "receiver_port_99999999999999999999.bin", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sdk::portFromFileName(c.kind, c.name), c.port);
    }
}

} // namespace
