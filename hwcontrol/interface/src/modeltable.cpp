// The analyzer model records (limits and identities) of every family, registered in family order at load.
#include <sdk/devicespecregistry.h>
#include <sdk/usbvendors.h>

#include <array>

namespace sdk {
namespace {

constexpr double kHz = 1e3;
constexpr double MHz = 1e6;
constexpr double GHz = 1e9;

// IF bandwidth tables.
constexpr std::array<double, 37> I1{
    1,     1.5,   2,     3,     5,      7,      10,     15,     20,     30,     50,     70,    100,
    150,   200,   300,   500,   700,    1000,   1500,   2000,   3000,   5000,   7000,   10000, 15000,
    20000, 30000, 50000, 70000, 100000, 150000, 200000, 300000, 500000, 700000, 1000000};
constexpr std::array<double, 37> I2{
    2,     3,     5,      7,      10,     15,     20,     30,     50,      70,      100,    150,   200,
    300,   500,   700,    1000,   1500,   2000,   3000,   5000,   7000,    10000,   15000,  20000, 30000,
    50000, 70000, 100000, 150000, 200000, 300000, 500000, 700000, 1000000, 1500000, 2000000};
constexpr std::array<double, 36> I3{1,     2,     3,      5,      7,      10,     15,     20,     30,
                                    50,    70,    100,    150,    200,    300,    500,    700,    1000,
                                    1500,  2000,  3000,   5000,   7000,   10000,  15000,  20000,  30000,
                                    50000, 70000, 100000, 150000, 200000, 300000, 500000, 700000, 1000000};
constexpr std::array<double, 33> I4{1,     2,     3,      5,      7,      10,    15,    20,    30,
                                    50,    70,    100,    150,    200,    300,   500,   700,   1000,
                                    1500,  2000,  3000,   5000,   7000,   10000, 15000, 20000, 30000,
                                    50000, 70000, 100000, 150000, 200000, 300000};
constexpr std::array<double, 34> I5{1,     1.5,   2,     3,      5,      7,      10,    15,    20,
                                    30,    50,    70,    100,    150,    200,    300,   500,   700,
                                    1000,  1500,  2000,  3000,   5000,   7000,   10000, 15000, 20000,
                                    30000, 50000, 70000, 100000, 150000, 200000, 300000};
constexpr std::array<double, 8> I6{10, 30, 100, 300, 1000, 3000, 10000, 30000};
constexpr std::array<double, 9> I7{10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000};
constexpr std::array<double, 11> I8{1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000};
constexpr std::array<double, 12> I9{1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000};
constexpr std::array<double, 13> I10{1,    3,     10,    30,     100,    300,    1000,
                                     3000, 10000, 30000, 100000, 300000, 1000000};
constexpr std::array<double, 13> I11{1, 3, 5, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000};
constexpr std::array<double, 11> I12{1, 3, 5, 10, 30, 100, 300, 1000, 3000, 10000, 30000};

// Power-level lists.
constexpr std::array<double, 1> kLevelsZero{0};
constexpr std::array<double, 2> kLevelsZek29{-35, -2};
constexpr std::array<double, 2> kLevelsZek703{-20, 3};

// Receiver lists of the incomplete configurations.
constexpr std::array<std::uint8_t, 1> kTwoPortSources{0};
constexpr std::array<std::uint8_t, 2> kTwoPortReceivers{0, 1};
constexpr std::array<std::uint8_t, 2> kTav8623Sources{0, 0};
constexpr std::array<std::uint8_t, 4> kTav8623Receivers{0, 0, 1, 2};

const ReceiverConfig kTwoPortIncomplete = IncompleteReceiversConfig{kTwoPortSources, kTwoPortReceivers};
const ReceiverConfig kTav8623Incomplete = IncompleteReceiversConfig{kTav8623Sources, kTav8623Receivers};

// Firmware images. Their content is supplied with the product; these stand for them by identity.
#define DUD_IMAGE(name, tag) constexpr std::array<std::uint8_t, 8> name{'I', 'M', 'G', tag, 0, 0, 0, 0};
DUD_IMAGE(kF1, 1)
DUD_IMAGE(kF2, 2) DUD_IMAGE(kF3, 3) DUD_IMAGE(kF4, 4) DUD_IMAGE(kF5, 5) DUD_IMAGE(kF6, 6) DUD_IMAGE(kF7, 7)
    DUD_IMAGE(kF8, 8) DUD_IMAGE(kF9, 9) DUD_IMAGE(kF10, 10) DUD_IMAGE(kF11, 11) DUD_IMAGE(kF12, 12)
        DUD_IMAGE(kF13, 13) DUD_IMAGE(kF14, 14) DUD_IMAGE(kF15, 15) DUD_IMAGE(kF16, 16) DUD_IMAGE(kF17, 17)
            DUD_IMAGE(kF18, 18) DUD_IMAGE(kF19, 19) DUD_IMAGE(kF20, 20) DUD_IMAGE(kF21, 21)
                DUD_IMAGE(kF22, 22) DUD_IMAGE(kF23, 23) DUD_IMAGE(kF24, 24) DUD_IMAGE(kF25, 25)
                    DUD_IMAGE(kF26, 26) DUD_IMAGE(kF27, 27) DUD_IMAGE(kF28, 28) DUD_IMAGE(kF29, 29)
                        DUD_IMAGE(kP1, 101) DUD_IMAGE(kP2, 102) DUD_IMAGE(kP3, 103) DUD_IMAGE(kP4, 104)
#undef DUD_IMAGE

                            template <std::size_t N>
                            ImageData img(const std::array<std::uint8_t, N>& image)
{
    return {image.data(), static_cast<std::uint32_t>(N)};
}

struct Images
{
    ImageData firmware;
    ImageData preload1 = {};
    ImageData preload2 = {};
};

UsbIds ids(std::uint16_t vendor, std::uint16_t product, std::uint16_t release)
{
    return {vendor, product, release};
}

// --- Ravuvi ------------------------------------------------------------------------------------

DeviceSpec ravuvi(const char* model, int revision, const char* name, std::uint32_t ports, double maxFrequency,
                  double maxPower, std::uint16_t product, std::uint16_t before, std::uint16_t after,
                  double intermediate, std::span<const double> ifbw, std::uint32_t memoryTop,
                  std::uint32_t auxCount, Images images)
{
    DeviceSpec s;
    s.firmwareImage = images.firmware;
    s.preloadImage1 = images.preload1;
    s.preloadImage2 = images.preload2;
    s.model = Model(model);
    s.hardwareRevision = revision;
    s.auxLimit = 65535;
    s.intermediateFrequency = intermediate;
    s.minFrequency = 100 * kHz;
    s.maxFrequency = maxFrequency;
    s.minPower = -60;
    s.maxPower = maxPower;
    s.defaultPower = 0;
    s.defaultIfbw = 10000;
    s.ifbwValues = ifbw;
    s.maxPoints = 500001;
    s.memoryTop = memoryTop;
    s.auxStep1 = 1.0;
    s.frequencyTolerance = 0.001;
    s.auxStep2 = 0.05;
    s.portCount = ports;
    s.delayResolution = 1e-7;
    s.auxDelay = 1e-7;
    s.maxDelay = 100;
    s.displayName = name;
    s.auxCount = auxCount;
    s.impedance = 50;
    s.receiverConfig = CompleteReceiverConfig{};
    s.usbIdsBeforeFirmware = ids(kVendorId1, product, before);
    s.usbIdsAfterFirmware = ids(kVendorId1, product, after);
    return s;
}

const std::vector<DeviceSpec>& ravuviRecords()
{
    constexpr double f9 = 9 * GHz, f20 = 20 * GHz, if1 = 7.3 * MHz, if2 = 15.45 * MHz;
    constexpr std::uint32_t m1 = 1015808, m2 = 2064384;
    static const std::vector<DeviceSpec> records{
        ravuvi("hb6382", 1, "6382.1", 2, f9, 15, 0x0024, 0x0100, 0x0101, if1, I1, m1, 0, {img(kF1)}),
        ravuvi("hb6382", 2, "6382.2", 2, f9, 15, 0x0024, 0x0200, 0x0201, if2, I2, m1, 3000,
               {img(kF2), img(kP3)}),
        ravuvi("hb6382", 4, "6382.4", 2, f9, 15, 0x0024, 0x0400, 0x0401, if2, I2, m1, 3000, {img(kF3)}),
        ravuvi("hb3725", 2, "3725.2", 4, f9, 15, 0x0039, 0x0200, 0x0201, if2, I2, m2, 3000,
               {img(kF4), img(kP1), img(kP2)}),
        ravuvi("hb3725", 4, "3725.4", 4, f9, 15, 0x0039, 0x0400, 0x0401, if2, I2, m2, 3000, {img(kF5)}),
        ravuvi("hb4531", 2, "6382.2", 2, f9, 15, 0x0024, 0x8200, 0x8201, if2, I2, m1, 3000,
               {img(kF2), img(kP3)}),
        ravuvi("hb4531", 4, "6382.2", 2, f9, 15, 0x0024, 0x8400, 0x8401, if2, I2, m1, 3000, {img(kF3)}),
        ravuvi("hb9352", 2, "3725.2", 4, f9, 15, 0x0039, 0x8200, 0x8201, if2, I2, m2, 3000,
               {img(kF4), img(kP1), img(kP2)}),
        ravuvi("hb9352", 4, "3725.2", 4, f9, 15, 0x0039, 0x8400, 0x8401, if2, I2, m2, 3000, {img(kF5)}),
        ravuvi("hb8157", 1, "6382.1", 2, f9, 15, 0x0037, 0x0100, 0x0101, if1, I1, m1, 0, {img(kF1)}),
        ravuvi("hb8157", 2, "6382.2", 2, f9, 15, 0x0037, 0x0200, 0x0201, if2, I2, m1, 3000,
               {img(kF2), img(kP3)}),
        ravuvi("hb8157", 4, "6382.2", 2, f9, 15, 0x0037, 0x0400, 0x0401, if2, I2, m1, 3000,
               {img(kF3), img(kP1)}),
        ravuvi("hb6248", 2, "3725.2", 4, f9, 15, 0x003F, 0x0200, 0x0201, if2, I2, m2, 3000,
               {img(kF4), img(kP1), img(kP2)}),
        ravuvi("hb6248", 4, "3725.2", 4, f9, 15, 0x003F, 0x0400, 0x0401, if2, I2, m2, 3000, {img(kF5)}),
        ravuvi("hb9146", 1, "9146.1", 2, f20, 10, 0x001F, 0x0100, 0x0101, if1, I3, m1, 0, {img(kF1)}),
        ravuvi("hb9146", 2, "9146.1", 2, f20, 10, 0x001F, 0x0200, 0x0201, if1, I3, m1, 0, {img(kF1)}),
        ravuvi("hb9146", 3, "9146.3", 2, f20, 10, 0x001F, 0x0300, 0x0301, if2, I2, m1, 3000,
               {img(kF2), img(kP3)}),
        ravuvi("hb9146", 4, "9146.3", 2, f20, 10, 0x001F, 0x0400, 0x0401, if2, I2, m1, 3000, {img(kF3)}),
        ravuvi("hb7513", 3, "7513.3", 4, f20, 10, 0x003B, 0x0300, 0x0301, if2, I2, m2, 3000,
               {img(kF4), img(kP1), img(kP2)}),
        ravuvi("hb7513", 4, "7513.3", 4, f20, 10, 0x003B, 0x0400, 0x0401, if2, I2, m2, 3000, {img(kF5)}),
        ravuvi("hb6814", 1, "9146.1", 2, f20, 10, 0x001F, 0x8100, 0x8101, if1, I3, m1, 0, {img(kF1)}),
        ravuvi("hb6814", 2, "9146.1", 2, f20, 10, 0x001F, 0x8200, 0x8201, if1, I3, m1, 0, {img(kF1)}),
        ravuvi("hb6814", 3, "9146.3", 2, f20, 10, 0x001F, 0x8300, 0x8301, if2, I2, m1, 3000,
               {img(kF2), img(kP3)}),
        ravuvi("hb6814", 4, "9146.3", 2, f20, 10, 0x001F, 0x8400, 0x8401, if2, I2, m1, 3000, {img(kF3)}),
        ravuvi("hb3167", 3, "7513.3", 4, f20, 10, 0x003B, 0x8300, 0x8301, if2, I2, m2, 3000,
               {img(kF4), img(kP1), img(kP2)}),
        ravuvi("hb3167", 4, "7513.3", 4, f20, 10, 0x003B, 0x8400, 0x8401, if2, I2, m2, 3000, {img(kF5)}),
        ravuvi("hb2693", 2, "9146.1", 2, f20, 10, 0x0040, 0x0200, 0x0201, if1, I2, m1, 0, {img(kF1)}),
        ravuvi("hb2693", 3, "9146.3", 2, f20, 10, 0x0040, 0x0300, 0x0301, if2, I2, m1, 3000,
               {img(kF2), img(kP3)}),
        ravuvi("hb2693", 4, "9146.3", 2, f20, 10, 0x0040, 0x0400, 0x0401, if2, I2, m1, 3000, {img(kF3)}),
        ravuvi("hb1836", 3, "7513.3", 4, f20, 10, 0x0041, 0x0300, 0x0301, if2, I2, m2, 3000,
               {img(kF4), img(kP3), img(kP2)}),
        ravuvi("hb1836", 4, "7513.3", 4, f20, 10, 0x0041, 0x0400, 0x0401, if2, I2, m2, 3000, {img(kF5)}),
    };
    return records;
}

void initRavuvi()
{
    for (const auto& record : ravuviRecords()) {
        deviceSpecRegistry().add(&record);
    }
}

// --- Pelvar ------------------------------------------------------------------------------------

DeviceSpec pelvar(const char* model, int revision, const char* name, double minFrequency, double maxFrequency,
                  std::uint16_t vendor, std::uint16_t product, std::uint16_t before, std::uint16_t after,
                  double intermediate, double auxStep2, double impedance, std::uint32_t auxCount,
                  ImageData firmware)
{
    DeviceSpec s;
    s.firmwareImage = firmware;
    s.model = Model(model);
    s.hardwareRevision = revision;
    s.auxLimit = 4095;
    s.intermediateFrequency = intermediate;
    s.minFrequency = minFrequency;
    s.maxFrequency = maxFrequency;
    s.minPower = -50;
    s.maxPower = 10;
    s.defaultPower = 0;
    s.defaultIfbw = 10000;
    s.ifbwValues = I4;
    s.maxPoints = 200001;
    s.memoryTop = 1040384;
    s.auxStep1 = 1.0;
    s.frequencyTolerance = 1.0;
    s.auxStep2 = auxStep2;
    s.portCount = 2;
    s.delayResolution = 1e-7;
    s.auxDelay = 1e-7;
    s.maxDelay = 0.3;
    s.displayName = name;
    s.auxCount = auxCount;
    s.impedance = impedance;
    s.receiverConfig = CompleteReceiverConfig{};
    s.usbIdsBeforeFirmware = ids(vendor, product, before);
    s.usbIdsAfterFirmware = ids(vendor, product, after);
    return s;
}

const std::vector<DeviceSpec>& pelvarRecords()
{
    constexpr double ifHb9382 = 26.875 * MHz / 21;
    const auto rows = [](std::uint16_t v) {
        return std::vector<DeviceSpec>{
            pelvar("tyc7293", 1, "7293.1", 300 * kHz, 18 * GHz, v, 0x0048, 0x0100, 0x0101, 1.27 * MHz, 0.01,
                   50, 0, img(kF7)),
            pelvar("tyc7293", 2, "7293.2", 300 * kHz, 18 * GHz, v, 0x0048, 0x0200, 0x0201, 1.29 * MHz, 0.01,
                   50, 0, img(kF8)),
            pelvar("hb7293", 1, "7293.1", 100 * kHz, 18 * GHz, v, 0x003A, 0x0100, 0x0101, 1.27 * MHz, 0.01,
                   50, 0, img(kF8)),
            pelvar("hb7293", 2, "7293.2", 100 * kHz, 18 * GHz, v, 0x013A, 0x0200, 0x0201, 1.29 * MHz, 0.01,
                   50, 10000, img(kF8)),
        };
    };
    static const std::vector<DeviceSpec> records = [&] {
        std::vector<DeviceSpec> result{
            pelvar("hb9382", 2, "9382.2", 100 * kHz, 4 * GHz, kVendorId1, 0x004E, 0x0200, 0x0201, ifHb9382,
                   0.05, 75, 0, img(kF9)),
            pelvar("hb9382", 2, "9382.2", 100 * kHz, 4 * GHz, kVendorId2, 0x004E, 0x0200, 0x0201, ifHb9382,
                   0.05, 75, 0, img(kF9)),
        };
        for (auto& record : rows(kVendorId1)) {
            result.push_back(std::move(record));
        }
        for (auto& record : rows(kVendorId2)) {
            result.push_back(std::move(record));
        }
        return result;
    }();
    return records;
}

// The second group, built on first use from one template record.
const std::vector<DeviceSpec>& pelvarSecondGroup()
{
    static const std::vector<DeviceSpec> records = [] {
        DeviceSpec t =
            pelvar("", 1, nullptr, 0, 0, kVendorId2, 0, 0, 0, 26.875 * MHz / 21, 0.01, 50, 0, img(kF6));
        t.model = Model();
        t.maxPower = 5;
        t.maxPoints = 500001;
        struct Row
        {
            const char* model;
            const char* name;
            double minFrequency;
            double maxFrequency;
            std::uint16_t product;
            std::uint16_t before;
            std::uint16_t after;
        };
        const Row rows[] = {
            {"tyc5471", "Z5471", 100 * kHz, 9 * GHz, 0x1103, 0x0100, 0x0101},
            {"tyc5471", "Z5471", 100 * kHz, 9 * GHz, 0x1103, 0x2100, 0x2101},
            {"tyc8725", "Z8725", 100 * kHz, 6.5 * GHz, 0x1102, 0x0100, 0x0101},
            {"tyc8725", "Z8725", 100 * kHz, 6.5 * GHz, 0x1102, 0x2100, 0x2101},
            {"tyc9253", "Z9253", 100 * kHz, 4.5 * GHz, 0x1101, 0x0100, 0x0101},
            {"tyc9253", "Z9253", 100 * kHz, 4.5 * GHz, 0x1101, 0x2100, 0x2101},
            {"nolt5471", "OB5471", 9 * kHz, 9 * GHz, 0x1201, 0x0100, 0x0101},
            {"nolt5471", "OB5471", 9 * kHz, 9 * GHz, 0x1201, 0x2100, 0x2101},
            {"nolt8725", "OB8725", 9 * kHz, 6.5 * GHz, 0x1202, 0x0100, 0x0101},
            {"nolt8725", "OB8725", 9 * kHz, 6.5 * GHz, 0x1202, 0x2100, 0x2101},
            {"nolt9253", "OB9253", 9 * kHz, 4.5 * GHz, 0x1203, 0x0100, 0x0101},
            {"nolt9253", "OB9253", 9 * kHz, 4.5 * GHz, 0x1203, 0x2100, 0x2101},
        };
        std::vector<DeviceSpec> result;
        for (const Row& row : rows) {
            DeviceSpec s = t;
            s.model = Model(row.model);
            s.minFrequency = row.minFrequency;
            s.maxFrequency = row.maxFrequency;
            s.displayName = row.name;
            s.usbIdsBeforeFirmware = ids(kVendorId2, row.product, row.before);
            s.usbIdsAfterFirmware = ids(kVendorId2, row.product, row.after);
            s.detectable = true;
            result.push_back(s);
        }
        return result;
    }();
    return records;
}

void initPelvar()
{
    for (const auto& record : pelvarRecords()) {
        deviceSpecRegistry().add(&record);
    }
    for (const auto& record : pelvarSecondGroup()) {
        deviceSpecRegistry().add(&record);
    }
}

// --- Reflectometers ----------------------------------------------------------------------------

struct ReflectometerRow
{
    const char* model;
    int revision;
    const char* name;
    double minFrequency;
    double maxFrequency;
    double minPower;
    double maxPower;
    double defaultPower;
    std::uint16_t product;
    std::uint16_t before;
    std::uint16_t after;
    std::span<const double> ifbw;
    std::uint32_t maxPoints;
    std::uint32_t memoryTop;
    double delayResolution;
    ImageData firmware;
    std::span<const double> levels;
};

DeviceSpec reflectometer(const ReflectometerRow& row, std::uint16_t vendor)
{
    DeviceSpec s;
    s.firmwareImage = row.firmware;
    s.model = Model(row.model);
    s.hardwareRevision = row.revision;
    s.auxLimit = 0;
    s.intermediateFrequency = 0;
    s.minFrequency = row.minFrequency;
    s.maxFrequency = row.maxFrequency;
    s.minPower = row.minPower;
    s.maxPower = row.maxPower;
    s.defaultPower = row.defaultPower;
    s.defaultIfbw = 10000;
    s.ifbwValues = row.ifbw;
    s.maxPoints = row.maxPoints;
    s.memoryTop = row.memoryTop;
    s.portCount = 1;
    s.delayResolution = row.delayResolution;
    s.maxDelay = 327.6;
    s.displayName = row.name;
    s.impedance = 50;
    s.receiverConfig = CompleteReceiverConfig{};
    s.powerLevels = row.levels;
    s.usbIdsBeforeFirmware = ids(vendor, row.product, row.before);
    s.usbIdsAfterFirmware = ids(vendor, row.product, row.after);
    return s;
}

const std::vector<DeviceSpec>& reflectometerRecords()
{
    static const std::vector<DeviceSpec> records = [] {
        const std::uint16_t V1 = kVendorId1, V2 = kVendorId2;
        const std::span<const double> none;
        const ReflectometerRow zuvi2{"zuvi2", 1,      "WD2",  1 * MHz,   500 * MHz,  0,
                                     0,       0,      0x0030, 0x0100,    0x0101,     I6,
                                     16001,   258049, 5e-6,   img(kF16), kLevelsZero};
        const ReflectometerRow zuvi73{"zuvi73", 1,      "WD73", 1 * MHz,   1 * GHz,    0,
                                      0,        0,      0x0030, 0x0200,    0x0201,     I6,
                                      16001,    258049, 5e-6,   img(kF15), kLevelsZero};
        const ReflectometerRow zek29r1{"zek29", 1,       "WD29", 1 * MHz,   6 * GHz,     -35,
                                       -2,      -2,      0x0034, 0x0100,    0x0101,      I7,
                                       100001,  1015808, 5e-6,   img(kF17), kLevelsZek29};
        const ReflectometerRow zek29r2{"zek29", 2,       "H29 ver.1", 1 * MHz,   6 * GHz, -37,
                                       0,       0,       0x0034,      0x0200,    0x0201,  I8,
                                       100001,  1015808, 5e-6,        img(kF13), none};
        const ReflectometerRow zek29r3{"zek29", 3,       "H29 ver.2", 1 * MHz,   6 * GHz, -40,
                                       0,       0,       0x0034,      0x0300,    0x0302,  I8,
                                       100001,  1015808, 5e-6,        img(kF14), none};
        const auto h703 = [&](int revision, const char* name, std::uint16_t before, std::uint16_t after) {
            return ReflectometerRow{"zek703", revision, name,   85 * MHz,  14 * GHz,     -20,
                                    3,        3,        0x0018, before,    after,        I9,
                                    100001,   1015808,  5e-6,   img(kF10), kLevelsZek703};
        };
        const auto wd486 = [&](int revision, std::uint16_t before, std::uint16_t after) {
            return ReflectometerRow{"zuvi486d", revision, "WD486D", 85 * MHz,  14 * GHz,     -20,
                                    3,          3,        0x0018,   before,    after,        I9,
                                    100001,     1015808,  5e-6,     img(kF10), kLevelsZek703};
        };
        const ReflectometerRow zek625r2{"zek625", 2,       "H625V2", 1 * MHz,   18 * GHz, -20,
                                        5,        0,       0x0033,   0x0200,    0x0201,   I7,
                                        100001,   1015808, 5e-6,     img(kF12), none};
        const ReflectometerRow zek625r3{"zek625", 3,       "H625", 1 * MHz,   18 * GHz, -20,
                                        5,        0,       0x0033, 0x0300,    0x0302,   I7,
                                        100001,   1015808, 5e-6,   img(kF11), none};
        const ReflectometerRow zuvi371{"zuvi371", 1,       "VU371", 10 * MHz,    30 * GHz, -40,
                                       40,        0,       0x1001,  0x0100,      0x0100,   I10,
                                       100001,    1015808, 1e-6,    ImageData{}, none};

        std::vector<DeviceSpec> r;
        r.push_back(reflectometer(zuvi2, V2));
        r.push_back(reflectometer(zuvi2, V1));
        r.push_back(reflectometer(zuvi73, V2));
        r.push_back(reflectometer(zuvi73, V1));
        r.push_back(reflectometer(zek29r1, V1));
        r.push_back(reflectometer(zek29r1, V2));
        r.push_back(reflectometer(zek29r2, V1));
        r.push_back(reflectometer(zek29r2, V2));
        r.push_back(reflectometer(zek29r3, V1));
        r.push_back(reflectometer(zek29r3, V2));
        r.push_back(reflectometer(h703(1, "H703", 0x0200, 0x0202), V1));
        r.push_back(reflectometer(h703(1, "H486D", 0x0200, 0x0202), V2));
        r.push_back(reflectometer(wd486(1, 0x0300, 0x0302), V1));
        r.push_back(reflectometer(wd486(1, 0x0300, 0x0302), V2));
        r.push_back(reflectometer(h703(2, "H486D", 0x0400, 0x0402), V2));
        r.push_back(reflectometer(h703(2, "H703 ver.2", 0x0400, 0x0402), V1));
        r.push_back(reflectometer(wd486(2, 0x0500, 0x0502), V2));
        r.push_back(reflectometer(wd486(2, 0x0500, 0x0502), V1));
        r.push_back(reflectometer(h703(3, "H486D", 0x0600, 0x0602), V2));
        r.push_back(reflectometer(h703(3, "H703 ver.2", 0x0600, 0x0602), V1));
        r.push_back(reflectometer(zek625r2, V1));
        r.push_back(reflectometer(zek625r2, V2));
        r.push_back(reflectometer(zek625r3, V1));
        r.push_back(reflectometer(zek625r3, V2));
        DeviceSpec vu371 = reflectometer(zuvi371, V2);
        vu371.outEndpoint = 0;
        vu371.inEndpoint = 0;
        r.push_back(vu371);
        return r;
    }();
    return records;
}

void initReflectometer()
{
    for (const auto& record : reflectometerRecords()) {
        deviceSpecRegistry().add(&record);
    }
}

// --- ZE3146 ------------------------------------------------------------------------------------

DeviceSpec ze3146(const char* model, const char* name, std::uint32_t ports, std::uint16_t vendor,
                  std::uint16_t product)
{
    DeviceSpec s;
    s.firmwareImage = img(kF18);
    s.preloadImage1 = img(kP4);
    s.model = Model(model);
    s.hardwareRevision = 2;
    s.auxLimit = 65535;
    s.intermediateFrequency = 1.29 * MHz;
    s.minFrequency = 300 * kHz;
    s.maxFrequency = 9 * GHz;
    s.minPower = -50;
    s.maxPower = 10;
    s.defaultPower = 0;
    s.defaultIfbw = 10000;
    s.ifbwValues = I5;
    s.maxPoints = 200001;
    s.memoryTop = 16769024;
    s.auxStep1 = 1.0;
    s.frequencyTolerance = 0.001;
    s.auxStep2 = 0.05;
    s.portCount = ports;
    s.delayResolution = 1e-7;
    s.auxDelay = 1e-5;
    s.maxDelay = 100;
    s.displayName = name;
    s.impedance = 50;
    s.receiverConfig = CompleteReceiverConfig{};
    s.usbIdsBeforeFirmware = ids(vendor, product, 0x0200);
    s.usbIdsAfterFirmware = ids(vendor, product, 0x0201);
    return s;
}

const std::vector<DeviceSpec>& ze3146Records()
{
    static const std::vector<DeviceSpec> records = [] {
        const auto lof = [](std::uint16_t v) {
            return std::vector<DeviceSpec>{
                ze3146("lof3146_16", "3146-16", 16, v, 0x004A),
                ze3146("lof3146_14", "3146-14", 14, v, 0x0064),
                ze3146("lof3146_12", "3146-12", 12, v, 0x0063),
                ze3146("lof3146_10", "3146-10", 10, v, 0x0062),
                ze3146("lof3146_8", "3146-8", 8, v, 0x0057),
                ze3146("lof3146_6", "3146-6", 6, v, 0x0061),
                ze3146("lof3146_4", "3146-4", 4, v, 0x0053),
            };
        };
        std::vector<DeviceSpec> r = lof(kVendorId1);
        r.push_back(ze3146("lof3816", "UX3816", 16, kVendorId2, 0x1308));
        for (auto& record : lof(kVendorId2)) {
            r.push_back(std::move(record));
        }
        r.push_back(ze3146("lof3814", "UX3814", 14, kVendorId2, 0x1307));
        r.push_back(ze3146("lof3812", "UX3812", 12, kVendorId2, 0x1306));
        r.push_back(ze3146("lof3810", "UX3810", 10, kVendorId2, 0x1305));
        r.push_back(ze3146("lof3808", "UX3808", 8, kVendorId2, 0x1304));
        r.push_back(ze3146("lof3806", "UX3806", 6, kVendorId2, 0x1303));
        r.push_back(ze3146("lof3804", "UX3804", 4, kVendorId2, 0x1302));
        return r;
    }();
    return records;
}

void initZe3146()
{
    for (const auto& record : ze3146Records()) {
        deviceSpecRegistry().add(&record);
    }
}

// --- FY, QA2857, VI4817 ------------------------------------------------------------------------

DeviceSpec fy(const char* model, int revision, const char* name, std::uint32_t ports, double minFrequency,
              double maxFrequency, double minPower, double maxPower, double defaultPower,
              std::uint16_t vendor, std::uint16_t product, std::uint16_t before, std::uint16_t after,
              ImageData firmware)
{
    DeviceSpec s;
    s.firmwareImage = firmware;
    s.model = Model(model);
    s.hardwareRevision = revision;
    s.auxLimit = 4095;
    s.intermediateFrequency = 1.14 * MHz;
    s.minFrequency = minFrequency;
    s.maxFrequency = maxFrequency;
    s.minPower = minPower;
    s.maxPower = maxPower;
    s.defaultPower = defaultPower;
    s.defaultIfbw = 10000;
    s.ifbwValues = I11;
    s.maxPoints = 200001;
    s.memoryTop = 1040384;
    s.portCount = ports;
    s.delayResolution = 1e-7;
    s.maxDelay = 327.6;
    s.displayName = name;
    s.impedance = 50;
    s.receiverConfig = ports == 4 ? kTav8623Incomplete : kTwoPortIncomplete;
    s.usbIdsBeforeFirmware = ids(vendor, product, before);
    s.usbIdsAfterFirmware = ids(vendor, product, after);
    return s;
}

const std::vector<DeviceSpec>& fyRecords()
{
    static const std::vector<DeviceSpec> records = [] {
        const std::uint16_t V1 = kVendorId1, V2 = kVendorId2;
        const double f55 = 5.5 * GHz, f15 = 1.5 * GHz, f35 = 3.5 * GHz, f54 = 5.4 * GHz;
        return std::vector<DeviceSpec>{
            fy("tav8623", 1, "TAV8623", 4, 200 * MHz, f55, -20, 10, 0, V1, 0x0055, 0x0100, 0x0101, img(kF27)),
            fy("tav8623", 3, "TAV8623", 4, 200 * MHz, f55, -20, 10, 0, V1, 0x0055, 0x0300, 0x0301, img(kF28)),
            fy("tav8623", 4, "TAV8623", 4, 200 * MHz, f55, -20, 10, 0, V2, 0x0055, 0x0400, 0x0401, img(kF29)),
            fy("gok3168", 1, "GOK3168K", 2, 200 * MHz, f55, -30, 0, -5, V2, 0x1801, 0x0100, 0x0101,
               img(kF19)),
            fy("kesh7364", 1, "KESH7364", 2, 50 * MHz, f15, -25, 0, -5, V2, 0x1806, 0x0100, 0x0101,
               img(kF19)),
            fy("kesh4817", 1, "KESH4817", 2, 50 * MHz, f35, -25, 0, -5, V2, 0x1807, 0x0100, 0x0101,
               img(kF19)),
            fy("kesh3168", 1, "KESH3168", 2, 50 * MHz, f54, -25, 0, -5, V2, 0x1803, 0x0100, 0x0101,
               img(kF19)),
            fy("kesh3168", 2, "KESH3168", 2, 50 * MHz, f54, -25, 0, -5, V2, 0x1803, 0x0200, 0x0201,
               img(kF20)),
            fy("kesh3168", 2, "KESH3168", 2, 20 * MHz, f54, -25, 0, -5, V2, 0x1803, 0x0280, 0x0281,
               img(kF20)),
            fy("kesh7364", 2, "KESH7364", 2, 50 * MHz, f15, -25, 0, -5, V2, 0x1806, 0x0200, 0x0201,
               img(kF20)),
            fy("kesh7364", 2, "KESH7364", 2, 20 * MHz, f15, -25, 0, -5, V2, 0x1806, 0x0280, 0x0281,
               img(kF20)),
            fy("kesh4817", 2, "KESH4817", 2, 50 * MHz, f35, -25, 0, -5, V2, 0x1807, 0x0200, 0x0201,
               img(kF20)),
            fy("kesh4817", 2, "KESH4817", 2, 20 * MHz, f35, -25, 0, -5, V2, 0x1807, 0x0280, 0x0281,
               img(kF20)),
            fy("jom7364", 1, "JOM7364", 2, 50 * MHz, f15, -25, 0, -5, V2, 0x1104, 0x0100, 0x0101, img(kF19)),
            fy("jom7364", 2, "JOM7364", 2, 50 * MHz, f15, -25, 0, -5, V2, 0x1104, 0x0200, 0x0201, img(kF20)),
            fy("jom7364", 2, "JOM7364", 2, 20 * MHz, f15, -25, 0, -5, V2, 0x1104, 0x0280, 0x0281, img(kF20)),
            fy("jom4817", 1, "JOM4817", 2, 50 * MHz, f35, -25, 0, -5, V2, 0x1105, 0x0100, 0x0101, img(kF19)),
            fy("jom4817", 2, "JOM4817", 2, 50 * MHz, f35, -25, 0, -5, V2, 0x1105, 0x0200, 0x0201, img(kF20)),
            fy("jom4817", 2, "JOM4817", 2, 20 * MHz, f35, -25, 0, -5, V2, 0x1105, 0x0280, 0x0281, img(kF20)),
            fy("kesh8725", 1, "KESH8725", 2, 50 * MHz, 6.5 * GHz, -30, 0, -5, V2, 0x1809, 0x0100, 0x0101,
               img(kF21)),
            fy("olp7364", 1, "OLP6X57", 2, 1 * MHz, f15, -45, 5, -5, V2, 0x1804, 0x0100, 0x0101, img(kF22)),
        };
    }();
    return records;
}

DeviceSpec qa2857(int revision, const char* name, double minFrequency, std::uint16_t vendor,
                  std::uint16_t before, std::uint16_t after, ImageData firmware)
{
    DeviceSpec s;
    s.firmwareImage = firmware;
    s.model = Model("qa2857");
    s.hardwareRevision = revision;
    s.auxLimit = 2000;
    s.intermediateFrequency = 5.037 * MHz;
    s.minFrequency = minFrequency;
    s.maxFrequency = 1.3 * GHz;
    s.minPower = -55;
    s.maxPower = 3;
    s.defaultPower = 0;
    s.defaultIfbw = 10000;
    s.ifbwValues = I12;
    s.maxPoints = 16001;
    s.memoryTop = 16384;
    s.portCount = 2;
    s.delayResolution = 5e-6;
    s.maxDelay = 327.6;
    s.displayName = name;
    s.impedance = 50;
    s.receiverConfig = kTwoPortIncomplete;
    s.usbIdsBeforeFirmware = ids(vendor, 0x0009, before);
    s.usbIdsAfterFirmware = ids(vendor, 0x0009, after);
    return s;
}

const std::vector<DeviceSpec>& qa2857Records()
{
    static const std::vector<DeviceSpec> records = [] {
        struct Row
        {
            int revision;
            const char* name;
            double minFrequency;
            std::uint16_t before;
            std::uint16_t after;
            ImageData firmware;
        };
        const Row rows[] = {
            {1, "QA2857", 300 * kHz, 0x0100, 0x0101, img(kF23)},
            {2, "QA2857V2", 300 * kHz, 0x0200, 0x0201, img(kF23)},
            {3, "QA2857V3", 9 * kHz, 0x0300, 0x0301, img(kF24)},
            {4, "QA2857V4", 300 * kHz, 0x0400, 0x0401, img(kF25)},
            {5, "QA2857V5", 9 * kHz, 0x0500, 0x0501, img(kF26)},
        };
        std::vector<DeviceSpec> r;
        for (const Row& row : rows) {
            r.push_back(qa2857(row.revision, row.name, row.minFrequency, kVendorId1, row.before, row.after,
                               row.firmware));
            r.push_back(qa2857(row.revision, row.name, row.minFrequency, kVendorId2, row.before, row.after,
                               row.firmware));
        }
        return r;
    }();
    return records;
}

const DeviceSpec& vi4817Record()
{
    static const DeviceSpec record = [] {
        DeviceSpec s;
        s.model = Model("vi4817");
        s.hardwareRevision = 1;
        s.auxLimit = 0;
        s.intermediateFrequency = 0;
        s.minFrequency = 150 * kHz;
        s.maxFrequency = 3.5 * GHz;
        s.minPower = -100;
        s.maxPower = 20;
        s.defaultPower = 0;
        s.defaultIfbw = 10000;
        s.ifbwValues = I9;
        s.maxPoints = 500001;
        s.memoryTop = 0;
        s.portCount = 2;
        s.delayResolution = 1e-6;
        s.maxDelay = 327.6;
        s.displayName = "VI4817";
        s.impedance = 50;
        s.receiverConfig = kTwoPortIncomplete;
        s.usbIdsBeforeFirmware = ids(kVendorId2, 0x1502, 0x0300);
        s.usbIdsAfterFirmware = ids(kVendorId2, 0x1502, 0x0301);
        s.outEndpoint = 0;
        s.inEndpoint = 0;
        return s;
    }();
    return record;
}

void initFY()
{
    for (const auto& record : fyRecords()) {
        deviceSpecRegistry().add(&record);
    }
}

void initQA2857()
{
    for (const auto& record : qa2857Records()) {
        deviceSpecRegistry().add(&record);
    }
}

void initVi4817()
{
    deviceSpecRegistry().add(&vi4817Record());
}

// Fills the registry at library load, family by family; first-match lookups rely on this order.
[[maybe_unused]] const bool kRegistryFilled = [] {
    initRavuvi();
    initPelvar();
    initReflectometer();
    initZe3146();
    initFY();
    initQA2857();
    initVi4817();
    return true;
}();

} // namespace
} // namespace sdk
