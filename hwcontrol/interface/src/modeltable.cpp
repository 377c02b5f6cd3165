// The analyzer model records (limits and identities) of every family, registered in family order at load.
#include <sdk/devicespecregistry.h>
#include <sdk/usbvendors.h>

#include <array>

namespace sdk {
namespace {

// Factors that turn the figures of the rows into hertz, so 9 * GHz is stored as 9e9.
constexpr double kHz = 1e3;
constexpr double MHz = 1e6;
constexpr double GHz = 1e9;

// IF bandwidth tables.
constexpr std::array<double, 37> I1{
    1,     1.5,   2,     3,     5,      7,      10,     15,     20,     30,     50,     70,    100,
    150,   200,   300,   500,   700,    1000,   1500,   2000,   3000,   5000,   7000,   10000, 15000,
    20000, 30000, 50000, 70000, 100000, 150000, 200000, 300000, 500000, 700000, 1000000};
// Runs from 2 to 2000000 where I1 runs from 1 to 1000000: it lacks 1 and 1.5 and has 1500000 and
// 2000000 on top, which keeps the count at 37. The size of each table is written by hand. Too many
// values fail to compile, but too few would silently leave zeros at the end, so the size has to
// change together with the values.
constexpr std::array<double, 37> I2{
    2,     3,     5,      7,      10,     15,     20,     30,     50,      70,      100,    150,   200,
    300,   500,   700,    1000,   1500,   2000,   3000,   5000,   7000,    10000,   15000,  20000, 30000,
    50000, 70000, 100000, 150000, 200000, 300000, 500000, 700000, 1000000, 1500000, 2000000};
// I1 without the 1.5 entry, for revisions 1 and 2 of hb9146 and hb6814.
constexpr std::array<double, 36> I3{1,     2,     3,      5,      7,      10,     15,     20,     30,
                                    50,    70,    100,    150,    200,    300,    500,    700,    1000,
                                    1500,  2000,  3000,   5000,   7000,   10000,  15000,  20000,  30000,
                                    50000, 70000, 100000, 150000, 200000, 300000, 500000, 700000, 1000000};
// I3 cut off after 300000. All rows of kPelvar and kPelvar75 use it.
constexpr std::array<double, 33> I4{1,     2,     3,      5,      7,      10,    15,    20,    30,
                                    50,    70,    100,    150,    200,    300,   500,   700,   1000,
                                    1500,  2000,  3000,   5000,   7000,   10000, 15000, 20000, 30000,
                                    50000, 70000, 100000, 150000, 200000, 300000};
// I4 with 1.5 added between 1 and 2, which makes it equal to I1 up to 300000. All rows of kZe3146
// use it.
constexpr std::array<double, 34> I5{1,     1.5,   2,     3,      5,      7,      10,    15,    20,
                                    30,    50,    70,    100,    150,    200,    300,   500,   700,
                                    1000,  1500,  2000,  3000,   5000,   7000,   10000, 15000, 20000,
                                    30000, 50000, 70000, 100000, 150000, 200000, 300000};
// From here on the tables are coarse and climb 1, 3, 10, 30, with an extra 5 only in I11 and I12.
// Like the finer tables above, each of them contains 10000, the default bandwidth that fromRow()
// gives every record. A new table needs that entry as well, or the default would not be one of the
// listed values.
constexpr std::array<double, 8> I6{10, 30, 100, 300, 1000, 3000, 10000, 30000};
// I6 with 100000 on top, for zek29 revision 1 and both revisions of zek625.
constexpr std::array<double, 9> I7{10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000};
// I7 extended downwards to 1, for zek29 revisions 2 and 3.
constexpr std::array<double, 11> I8{1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000};
// I8 with 300000 on top, shared by zek703, zuvi486d and vi4817.
constexpr std::array<double, 12> I9{1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000};
// I9 with 1000000 on top, used by zuvi371 alone.
constexpr std::array<double, 13> I10{1,    3,     10,    30,     100,    300,    1000,
                                     3000, 10000, 30000, 100000, 300000, 1000000};
// I9 with 5 added between 3 and 10, for the rows of kFy and kFyFourPort.
constexpr std::array<double, 13> I11{1, 3, 5, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000};
// I11 without its last two values, 100000 and 300000; all revisions of qa2857 use it.
constexpr std::array<double, 11> I12{1, 3, 5, 10, 30, 100, 300, 1000, 3000, 10000, 30000};

// Power-level lists.
constexpr std::array<double, 1> kLevelsZero{0};
// The two levels repeat the minimum and maximum power of the zek29 revision 1 rows, and the
// default power of those rows, -2, is one of them. Changing a level means changing the power
// columns with it.
constexpr std::array<double, 2> kLevelsZek29{-35, -2};
// Shared by all rows of zek703 and zuvi486d, whose power range is -20 to 3 with 3 as the default.
constexpr std::array<double, 2> kLevelsZek703{-20, 3};

// Receiver lists of the incomplete configurations.
constexpr std::array<std::uint8_t, 1> kTwoPortSources{0};
// One entry per port: two here, four in kTav8623Receivers. The rows whose families use these lists
// have exactly that many ports.
constexpr std::array<std::uint8_t, 2> kTwoPortReceivers{0, 1};
constexpr std::array<std::uint8_t, 2> kTav8623Sources{0, 0};
constexpr std::array<std::uint8_t, 4> kTav8623Receivers{0, 0, 1, 2};

// Copied into kFy, kQa2857 and kVi4817 when those are initialised, so it has to be defined above
// them.
const ReceiverConfig kTwoPortIncomplete = IncompleteReceiversConfig{kTwoPortSources, kTwoPortReceivers};
const ReceiverConfig kTav8623Incomplete = IncompleteReceiversConfig{kTav8623Sources, kTav8623Receivers};

// Firmware images. Their content is supplied with the product; these stand for them by identity.
using Image = std::array<std::uint8_t, 8>;

// The results differ only in the fourth byte, the tag. Two images with the same tag would have
// equal content, so a new image needs a number that is not taken yet.
constexpr Image imageTagged(std::uint8_t tag)
{
    return {'I', 'M', 'G', tag, 0, 0, 0, 0};
}

// Tags 1 to 29 belong to firmware images and 101 to 104 to preload images, which leaves room to
// extend the first group without meeting the second. The constants live as long as the program, so
// the rows and the records made from them can point into these arrays.
constexpr Image kF1 = imageTagged(1), kF2 = imageTagged(2), kF3 = imageTagged(3), kF4 = imageTagged(4),
                kF5 = imageTagged(5), kF6 = imageTagged(6), kF7 = imageTagged(7), kF8 = imageTagged(8),
                kF9 = imageTagged(9), kF10 = imageTagged(10), kF11 = imageTagged(11), kF12 = imageTagged(12),
                kF13 = imageTagged(13), kF14 = imageTagged(14), kF15 = imageTagged(15),
                kF16 = imageTagged(16), kF17 = imageTagged(17), kF18 = imageTagged(18),
                kF19 = imageTagged(19), kF20 = imageTagged(20), kF21 = imageTagged(21),
                kF22 = imageTagged(22), kF23 = imageTagged(23), kF24 = imageTagged(24),
                kF25 = imageTagged(25), kF26 = imageTagged(26), kF27 = imageTagged(27),
                kF28 = imageTagged(28), kF29 = imageTagged(29), kP1 = imageTagged(101),
                kP2 = imageTagged(102), kP3 = imageTagged(103), kP4 = imageTagged(104);

// Describes an image by pointer and length without copying it. The argument has to live as long as
// the records do, as the constants above do; a temporary would leave the pointer dangling.
constexpr ImageData img(const Image& image)
{
    return {image.data(), static_cast<std::uint32_t>(image.size())};
}

// Rows fill this by position: {img(kF4), img(kP1), img(kP2)} sets all three images, {img(kF5)}
// only the firmware, and {} none, as in the rows of zuvi371 and vi4817.
struct Images
{
    ImageData firmware;
    // A row without this image falls back to the empty initialiser; uploadFirmware() passes over a
    // preload image whose size is 0.
    ImageData preload1 = {};
    ImageData preload2 = {};
};

// What a family's records share; each row gives the rest.
struct Family
{
    // The initialisers in this struct apply to the values that a family leaves off the end of its
    // list. Values are matched by position, so a member inserted in the middle shifts the meaning
    // of every family constant below, often without a compile error; the end is the place for a
    // new one.
    std::uint32_t auxLimit = 0;
    // Either 1.0 or 0. The families that set it, kRavuvi, kPelvar, kPelvar75 and kZe3146, are also
    // the ones where frequencyTolerance, auxStep2 and auxDelay are not 0.
    double auxStep1 = 0.0;
    // The value is 0.001 for kRavuvi and kZe3146 but 1.0, a thousand times as much, for the two
    // kPelvar families.
    double frequencyTolerance = 0.0;
    double auxStep2 = 0.0;
    // Set to 1e-7, 1e-6 or 5e-6 by the families below and 0 in none of them. A new family that
    // leaves it out would get 0, so code that divides by it relies on the value being given.
    double delayResolution = 0.0;
    double auxDelay = 0.0;
    // Takes one of three values: 100 for kRavuvi and kZe3146, 0.3 for the two kPelvar families and
    // 327.6 for the rest.
    double maxDelay = 0.0;
    // In ohms. Only kPelvar75 departs from 50, but a family that has to reach a later member must
    // write the 50 out.
    double impedance = 50.0;
    // A family that says nothing gets complete receivers. kVu371 spells this default out because
    // its endpoints come after it, and positional values cannot skip a member.
    ReceiverConfig receiverConfig = CompleteReceiverConfig{};
    // In a USB endpoint address a clear bit 7 means the direction from host to device, so this is
    // OUT endpoint 6.
    std::uint16_t outEndpoint = 6;
    // Bit 7 of a USB endpoint address marks the direction from device to host and the low four
    // bits give the number, so 0x85 is IN endpoint 5. kVu371 and kVi4817 set both endpoints to 0,
    // and the rows of these two families are also the ones without images.
    std::uint16_t inEndpoint = 0x85;
};

// clang-format off
// aux limit, aux step 1, frequency tolerance, aux step 2, delay resolution, aux delay, maximum delay, impedance,
// receivers, out and in endpoints
const Family kRavuvi       {65535, 1.0, 0.001, 0.05, 1e-7, 1e-7, 100};
// Has a lower aux limit than kRavuvi, a tolerance of 1.0 instead of 0.001, a smaller second step
// and a maximum delay of 0.3 instead of 100; its rows all have two ports.
const Family kPelvar       {4095,  1.0, 1.0,   0.01, 1e-7, 1e-7, 0.3};
// Repeats kPelvar except for the second aux step, 0.05 instead of 0.01, and the 75 ohm impedance.
// Only the two hb9382 rows use it.
const Family kPelvar75     {4095,  1.0, 1.0,   0.05, 1e-7, 1e-7, 0.3,   75};
// Serves the one-port models other than zuvi371. The aux values are 0, while impedance, receivers
// and endpoints come from the member defaults.
const Family kReflectometer{0,     0,   0,     0,    5e-6, 0,    327.6};
// Kept apart from kReflectometer for two differences: a delay resolution of 1e-6 instead of 5e-6,
// and endpoints of 0 instead of the defaults.
const Family kVu371        {0,     0,   0,     0,    1e-6, 0,    327.6, 50, CompleteReceiverConfig{}, 0, 0};
// Differs from kRavuvi only in the aux delay, 1e-5 instead of 1e-7. It covers both the lof3146 and
// the lof38 models, from 4 to 16 ports.
const Family kZe3146       {65535, 1.0, 0.001, 0.05, 1e-7, 1e-5, 100};
// The receivers are the ninth value, so the impedance of 50 has to be written in front of them
// although it equals the default.
const Family kFy           {4095,  0,   0,     0,    1e-7, 0,    327.6, 50, kTwoPortIncomplete};
// Equal to kFy but for the receivers; only the tav8623 rows, with four ports, use it.
const Family kFyFourPort   {4095,  0,   0,     0,    1e-7, 0,    327.6, 50, kTav8623Incomplete};
// Takes the receivers of kFy, with an aux limit of 2000 and a delay resolution of 5e-6.
const Family kQa2857       {2000,  0,   0,     0,    5e-6, 0,    327.6, 50, kTwoPortIncomplete};
// Combines the two-port receivers of kFy with the delay resolution and the zero endpoints of
// kVu371.
const Family kVi4817       {0,     0,   0,     0,    1e-6, 0,    327.6, 50, kTwoPortIncomplete, 0, 0};
// clang-format on

// One analyzer record: its family and what sets it apart.
struct ModelRow
{
    // Points to one of the constants above. fromRow() follows it without a null test, so every row
    // has to name a family.
    const Family* family;
    // fromRow() turns this text into a Model, whose value is the hash of the text. A row therefore
    // has to carry the same text as the constant in models.cpp, or a comparison with that constant
    // would fail.
    const char* model;
    // Not unique within a model. kesh3168 has two different records for revision 2: release 0x0200
    // starts at 50 MHz and release 0x0280 at 20 MHz. Model and revision together are therefore no
    // key to a single record; the USB release tells them apart.
    std::int32_t revision;
    // Text for display, not an identity: "9146.1" stands in rows of hb9146, hb6814 and hb2693, and
    // zek703 revision 1 is "H703" under one vendor id and "H486D" under the other.
    const char* name;
    // From 1 to 16. HdrThresholdProvider loops over this many ports, numbered from 0, and the
    // receiver lists of the incomplete families are sized to match it.
    std::uint32_t ports;
    // Many models have two rows that differ in the vendor id, because a device may report either
    // of them. A correction to one such row usually concerns its twin as well, and the twin is not
    // always the next row.
    std::uint16_t vendor;
    // Several models can share a product id: 0x0024 belongs to both hb6382 and hb4531, and only
    // the release, such as 0x0200 against 0x8200, separates them.
    std::uint16_t product;
    // Release number under which the device reports itself while it still waits for its firmware.
    // Within one vendor and product id it has to differ between rows, since it is what picks out
    // the model and the revision.
    std::uint16_t releaseBefore;
    // Usually one above releaseBefore. The rows of zek703 and zuvi486d and revision 3 of zek29 and
    // zek625 add two instead, for example 0x0300 and 0x0302, so it has to be given and cannot be
    // computed. zuvi371, which has no firmware image, uses 0x0100 for both.
    std::uint16_t releaseAfter;
    // In hertz, and below maxFrequency in every row. The lowest start is 9 kHz, in the nolt models
    // and in revisions 3 and 5 of qa2857.
    double minFrequency;
    // In hertz. HdrThresholdProvider spreads its samples from minFrequency up to and including
    // this value, so a wider range here also makes those samples coarser.
    double maxFrequency;
    // Equal to maxPower in the rows of zuvi2 and zuvi73, where both are 0; the power range can
    // thus be a single value, and code that divides by its width has to allow for that.
    double minPower;
    // Where the row also lists levels, this is the highest of them, just as minPower is the
    // lowest.
    double maxPower;
    // Lies between minPower and maxPower in every row. It cannot be 0 throughout: zek29 revision 1
    // ends at -2, and that is its default. Where levels are listed, the default is one of them.
    double defaultPower;
    // In hertz. It is 0 for the one-port models and for vi4817, so a reader must not divide by it
    // unchecked.
    double intermediateFrequency;
    // A view of one of the tables I1 to I12, not a copy. The tables are constants that live as
    // long as the program, so the view stays valid; several rows share one table, and a change to
    // it reaches all of them.
    std::span<const double> ifbw;
    // One above a round number in every row, as in 16001 or 200001. A sweep with n points has n -
    // 1 steps between them, so the largest sweep divides its range into a round number of steps.
    std::uint32_t maxPoints;
    // Follows the port count within kRavuvi, where two-port rows have 1015808 and four-port rows
    // 2064384. In kZe3146 it does not: all rows from 4 to 16 ports have 16769024. The vi4817 row
    // has 0.
    std::uint32_t memoryTop;
    // Goes with the hardware revision, not with the family: kRavuvi rows with an intermediate
    // frequency of 15.45 MHz have 3000 and those with 7.3 MHz have 0. Outside that family only
    // hb7293 revision 2 has a value other than 0, namely 10000.
    std::uint32_t auxCount;
    // Chosen per row, because revisions of one model can need different images: hb6382 takes kF1,
    // kF2 and kF3 for its revisions 1, 2 and 4. The reverse holds too, since kF10 serves all rows
    // of zek703 and zuvi486d.
    Images images;
    // The only member with a default, and the last one, so that most rows can leave it out. A row
    // without it has an empty list and is described by its minimum and maximum power alone.
    std::span<const double> levels = {};
};

// Short names that keep each row on one line; the vendor ids themselves come from usbvendors.h.
constexpr std::uint16_t V1 = kVendorId1;
constexpr std::uint16_t V2 = kVendorId2;
// About 1.27976 MHz. The quotient is kept because its decimals do not end: 1.28 MHz would be some
// 238 Hz off. Despite the name it also serves the rows of tyc5471, tyc8725, tyc9253 and the three
// nolt models.
constexpr double ifHb9382 = 26.875 * MHz / 21;

// Every analyzer record, family by family; first-match lookups rely on this order.
// clang-format off
const ModelRow kModelRows[] = {
    // family, model, revision, name, ports, vendor, product, release before and after the firmware,
    // frequency range, power range and default, IF, IF bandwidths, most points, memory top, aux count,
    // images; power levels where the model has fixed ones
    {&kRavuvi,        "hb6382",     1, "6382.1",     2,  V1, 0x0024, 0x0100, 0x0101, 100 * kHz, 9 * GHz,   -60,  15, 0,  7.3 * MHz,   I1,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb6382",     2, "6382.2",     2,  V1, 0x0024, 0x0200, 0x0201, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF2), img(kP3)}},
    {&kRavuvi,        "hb6382",     4, "6382.4",     2,  V1, 0x0024, 0x0400, 0x0401, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF3)}},
    {&kRavuvi,        "hb3725",     2, "3725.2",     4,  V1, 0x0039, 0x0200, 0x0201, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF4), img(kP1), img(kP2)}},
    {&kRavuvi,        "hb3725",     4, "3725.4",     4,  V1, 0x0039, 0x0400, 0x0401, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF5)}},
    {&kRavuvi,        "hb4531",     2, "6382.2",     2,  V1, 0x0024, 0x8200, 0x8201, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF2), img(kP3)}},
    {&kRavuvi,        "hb4531",     4, "6382.2",     2,  V1, 0x0024, 0x8400, 0x8401, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF3)}},
    {&kRavuvi,        "hb9352",     2, "3725.2",     4,  V1, 0x0039, 0x8200, 0x8201, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF4), img(kP1), img(kP2)}},
    {&kRavuvi,        "hb9352",     4, "3725.2",     4,  V1, 0x0039, 0x8400, 0x8401, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF5)}},
    {&kRavuvi,        "hb8157",     1, "6382.1",     2,  V1, 0x0037, 0x0100, 0x0101, 100 * kHz, 9 * GHz,   -60,  15, 0,  7.3 * MHz,   I1,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb8157",     2, "6382.2",     2,  V1, 0x0037, 0x0200, 0x0201, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF2), img(kP3)}},
    {&kRavuvi,        "hb8157",     4, "6382.2",     2,  V1, 0x0037, 0x0400, 0x0401, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF3), img(kP1)}},
    {&kRavuvi,        "hb6248",     2, "3725.2",     4,  V1, 0x003F, 0x0200, 0x0201, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF4), img(kP1), img(kP2)}},
    {&kRavuvi,        "hb6248",     4, "3725.2",     4,  V1, 0x003F, 0x0400, 0x0401, 100 * kHz, 9 * GHz,   -60,  15, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF5)}},
    {&kRavuvi,        "hb9146",     1, "9146.1",     2,  V1, 0x001F, 0x0100, 0x0101, 100 * kHz, 20 * GHz,  -60,  10, 0,  7.3 * MHz,   I3,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb9146",     2, "9146.1",     2,  V1, 0x001F, 0x0200, 0x0201, 100 * kHz, 20 * GHz,  -60,  10, 0,  7.3 * MHz,   I3,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb9146",     3, "9146.3",     2,  V1, 0x001F, 0x0300, 0x0301, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF2), img(kP3)}},
    {&kRavuvi,        "hb9146",     4, "9146.3",     2,  V1, 0x001F, 0x0400, 0x0401, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF3)}},
    {&kRavuvi,        "hb7513",     3, "7513.3",     4,  V1, 0x003B, 0x0300, 0x0301, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF4), img(kP1), img(kP2)}},
    {&kRavuvi,        "hb7513",     4, "7513.3",     4,  V1, 0x003B, 0x0400, 0x0401, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF5)}},
    {&kRavuvi,        "hb6814",     1, "9146.1",     2,  V1, 0x001F, 0x8100, 0x8101, 100 * kHz, 20 * GHz,  -60,  10, 0,  7.3 * MHz,   I3,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb6814",     2, "9146.1",     2,  V1, 0x001F, 0x8200, 0x8201, 100 * kHz, 20 * GHz,  -60,  10, 0,  7.3 * MHz,   I3,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb6814",     3, "9146.3",     2,  V1, 0x001F, 0x8300, 0x8301, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF2), img(kP3)}},
    {&kRavuvi,        "hb6814",     4, "9146.3",     2,  V1, 0x001F, 0x8400, 0x8401, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF3)}},
    {&kRavuvi,        "hb3167",     3, "7513.3",     4,  V1, 0x003B, 0x8300, 0x8301, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF4), img(kP1), img(kP2)}},
    {&kRavuvi,        "hb3167",     4, "7513.3",     4,  V1, 0x003B, 0x8400, 0x8401, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF5)}},
    {&kRavuvi,        "hb2693",     2, "9146.1",     2,  V1, 0x0040, 0x0200, 0x0201, 100 * kHz, 20 * GHz,  -60,  10, 0,  7.3 * MHz,   I2,  500001, 1015808,  0,     {img(kF1)}},
    {&kRavuvi,        "hb2693",     3, "9146.3",     2,  V1, 0x0040, 0x0300, 0x0301, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF2), img(kP3)}},
    {&kRavuvi,        "hb2693",     4, "9146.3",     2,  V1, 0x0040, 0x0400, 0x0401, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 1015808,  3000,  {img(kF3)}},
    {&kRavuvi,        "hb1836",     3, "7513.3",     4,  V1, 0x0041, 0x0300, 0x0301, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF4), img(kP3), img(kP2)}},
    {&kRavuvi,        "hb1836",     4, "7513.3",     4,  V1, 0x0041, 0x0400, 0x0401, 100 * kHz, 20 * GHz,  -60,  10, 0,  15.45 * MHz, I2,  500001, 2064384,  3000,  {img(kF5)}},
    {&kPelvar75,      "hb9382",     2, "9382.2",     2,  V1, 0x004E, 0x0200, 0x0201, 100 * kHz, 4 * GHz,   -50,  10, 0,  ifHb9382,    I4,  200001, 1040384,  0,     {img(kF9)}},
    {&kPelvar75,      "hb9382",     2, "9382.2",     2,  V2, 0x004E, 0x0200, 0x0201, 100 * kHz, 4 * GHz,   -50,  10, 0,  ifHb9382,    I4,  200001, 1040384,  0,     {img(kF9)}},
    {&kPelvar,        "tyc7293",    1, "7293.1",     2,  V1, 0x0048, 0x0100, 0x0101, 300 * kHz, 18 * GHz,  -50,  10, 0,  1.27 * MHz,  I4,  200001, 1040384,  0,     {img(kF7)}},
    {&kPelvar,        "tyc7293",    2, "7293.2",     2,  V1, 0x0048, 0x0200, 0x0201, 300 * kHz, 18 * GHz,  -50,  10, 0,  1.29 * MHz,  I4,  200001, 1040384,  0,     {img(kF8)}},
    {&kPelvar,        "hb7293",     1, "7293.1",     2,  V1, 0x003A, 0x0100, 0x0101, 100 * kHz, 18 * GHz,  -50,  10, 0,  1.27 * MHz,  I4,  200001, 1040384,  0,     {img(kF8)}},
    {&kPelvar,        "hb7293",     2, "7293.2",     2,  V1, 0x013A, 0x0200, 0x0201, 100 * kHz, 18 * GHz,  -50,  10, 0,  1.29 * MHz,  I4,  200001, 1040384,  10000, {img(kF8)}},
    {&kPelvar,        "tyc7293",    1, "7293.1",     2,  V2, 0x0048, 0x0100, 0x0101, 300 * kHz, 18 * GHz,  -50,  10, 0,  1.27 * MHz,  I4,  200001, 1040384,  0,     {img(kF7)}},
    {&kPelvar,        "tyc7293",    2, "7293.2",     2,  V2, 0x0048, 0x0200, 0x0201, 300 * kHz, 18 * GHz,  -50,  10, 0,  1.29 * MHz,  I4,  200001, 1040384,  0,     {img(kF8)}},
    {&kPelvar,        "hb7293",     1, "7293.1",     2,  V2, 0x003A, 0x0100, 0x0101, 100 * kHz, 18 * GHz,  -50,  10, 0,  1.27 * MHz,  I4,  200001, 1040384,  0,     {img(kF8)}},
    {&kPelvar,        "hb7293",     2, "7293.2",     2,  V2, 0x013A, 0x0200, 0x0201, 100 * kHz, 18 * GHz,  -50,  10, 0,  1.29 * MHz,  I4,  200001, 1040384,  10000, {img(kF8)}},
    {&kPelvar,        "tyc5471",    1, "Z5471",      2,  V2, 0x1103, 0x0100, 0x0101, 100 * kHz, 9 * GHz,   -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "tyc5471",    1, "Z5471",      2,  V2, 0x1103, 0x2100, 0x2101, 100 * kHz, 9 * GHz,   -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "tyc8725",    1, "Z8725",      2,  V2, 0x1102, 0x0100, 0x0101, 100 * kHz, 6.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "tyc8725",    1, "Z8725",      2,  V2, 0x1102, 0x2100, 0x2101, 100 * kHz, 6.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "tyc9253",    1, "Z9253",      2,  V2, 0x1101, 0x0100, 0x0101, 100 * kHz, 4.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "tyc9253",    1, "Z9253",      2,  V2, 0x1101, 0x2100, 0x2101, 100 * kHz, 4.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "nolt5471",   1, "OB5471",     2,  V2, 0x1201, 0x0100, 0x0101, 9 * kHz,   9 * GHz,   -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "nolt5471",   1, "OB5471",     2,  V2, 0x1201, 0x2100, 0x2101, 9 * kHz,   9 * GHz,   -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "nolt8725",   1, "OB8725",     2,  V2, 0x1202, 0x0100, 0x0101, 9 * kHz,   6.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "nolt8725",   1, "OB8725",     2,  V2, 0x1202, 0x2100, 0x2101, 9 * kHz,   6.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "nolt9253",   1, "OB9253",     2,  V2, 0x1203, 0x0100, 0x0101, 9 * kHz,   4.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kPelvar,        "nolt9253",   1, "OB9253",     2,  V2, 0x1203, 0x2100, 0x2101, 9 * kHz,   4.5 * GHz, -50,  5,  0,  ifHb9382,    I4,  500001, 1040384,  0,     {img(kF6)}},
    {&kReflectometer, "zuvi2",      1, "WD2",        1,  V2, 0x0030, 0x0100, 0x0101, 1 * MHz,   500 * MHz, 0,    0,  0,  0,           I6,  16001,  258049,   0,     {img(kF16)},                    kLevelsZero},
    {&kReflectometer, "zuvi2",      1, "WD2",        1,  V1, 0x0030, 0x0100, 0x0101, 1 * MHz,   500 * MHz, 0,    0,  0,  0,           I6,  16001,  258049,   0,     {img(kF16)},                    kLevelsZero},
    {&kReflectometer, "zuvi73",     1, "WD73",       1,  V2, 0x0030, 0x0200, 0x0201, 1 * MHz,   1 * GHz,   0,    0,  0,  0,           I6,  16001,  258049,   0,     {img(kF15)},                    kLevelsZero},
    {&kReflectometer, "zuvi73",     1, "WD73",       1,  V1, 0x0030, 0x0200, 0x0201, 1 * MHz,   1 * GHz,   0,    0,  0,  0,           I6,  16001,  258049,   0,     {img(kF15)},                    kLevelsZero},
    {&kReflectometer, "zek29",      1, "WD29",       1,  V1, 0x0034, 0x0100, 0x0101, 1 * MHz,   6 * GHz,   -35,  -2, -2, 0,           I7,  100001, 1015808,  0,     {img(kF17)},                    kLevelsZek29},
    {&kReflectometer, "zek29",      1, "WD29",       1,  V2, 0x0034, 0x0100, 0x0101, 1 * MHz,   6 * GHz,   -35,  -2, -2, 0,           I7,  100001, 1015808,  0,     {img(kF17)},                    kLevelsZek29},
    {&kReflectometer, "zek29",      2, "H29 ver.1",  1,  V1, 0x0034, 0x0200, 0x0201, 1 * MHz,   6 * GHz,   -37,  0,  0,  0,           I8,  100001, 1015808,  0,     {img(kF13)}},
    {&kReflectometer, "zek29",      2, "H29 ver.1",  1,  V2, 0x0034, 0x0200, 0x0201, 1 * MHz,   6 * GHz,   -37,  0,  0,  0,           I8,  100001, 1015808,  0,     {img(kF13)}},
    {&kReflectometer, "zek29",      3, "H29 ver.2",  1,  V1, 0x0034, 0x0300, 0x0302, 1 * MHz,   6 * GHz,   -40,  0,  0,  0,           I8,  100001, 1015808,  0,     {img(kF14)}},
    {&kReflectometer, "zek29",      3, "H29 ver.2",  1,  V2, 0x0034, 0x0300, 0x0302, 1 * MHz,   6 * GHz,   -40,  0,  0,  0,           I8,  100001, 1015808,  0,     {img(kF14)}},
    {&kReflectometer, "zek703",     1, "H703",       1,  V1, 0x0018, 0x0200, 0x0202, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zek703",     1, "H486D",      1,  V2, 0x0018, 0x0200, 0x0202, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zuvi486d",   1, "WD486D",     1,  V1, 0x0018, 0x0300, 0x0302, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zuvi486d",   1, "WD486D",     1,  V2, 0x0018, 0x0300, 0x0302, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zek703",     2, "H486D",      1,  V2, 0x0018, 0x0400, 0x0402, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zek703",     2, "H703 ver.2", 1,  V1, 0x0018, 0x0400, 0x0402, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zuvi486d",   2, "WD486D",     1,  V2, 0x0018, 0x0500, 0x0502, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zuvi486d",   2, "WD486D",     1,  V1, 0x0018, 0x0500, 0x0502, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zek703",     3, "H486D",      1,  V2, 0x0018, 0x0600, 0x0602, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zek703",     3, "H703 ver.2", 1,  V1, 0x0018, 0x0600, 0x0602, 85 * MHz,  14 * GHz,  -20,  3,  3,  0,           I9,  100001, 1015808,  0,     {img(kF10)},                    kLevelsZek703},
    {&kReflectometer, "zek625",     2, "H625V2",     1,  V1, 0x0033, 0x0200, 0x0201, 1 * MHz,   18 * GHz,  -20,  5,  0,  0,           I7,  100001, 1015808,  0,     {img(kF12)}},
    {&kReflectometer, "zek625",     2, "H625V2",     1,  V2, 0x0033, 0x0200, 0x0201, 1 * MHz,   18 * GHz,  -20,  5,  0,  0,           I7,  100001, 1015808,  0,     {img(kF12)}},
    {&kReflectometer, "zek625",     3, "H625",       1,  V1, 0x0033, 0x0300, 0x0302, 1 * MHz,   18 * GHz,  -20,  5,  0,  0,           I7,  100001, 1015808,  0,     {img(kF11)}},
    {&kReflectometer, "zek625",     3, "H625",       1,  V2, 0x0033, 0x0300, 0x0302, 1 * MHz,   18 * GHz,  -20,  5,  0,  0,           I7,  100001, 1015808,  0,     {img(kF11)}},
    {&kVu371,         "zuvi371",    1, "VU371",      1,  V2, 0x1001, 0x0100, 0x0100, 10 * MHz,  30 * GHz,  -40,  40, 0,  0,           I10, 100001, 1015808,  0,     {}},
    {&kZe3146,        "lof3146_16", 2, "3146-16",    16, V1, 0x004A, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_14", 2, "3146-14",    14, V1, 0x0064, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_12", 2, "3146-12",    12, V1, 0x0063, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_10", 2, "3146-10",    10, V1, 0x0062, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_8",  2, "3146-8",     8,  V1, 0x0057, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_6",  2, "3146-6",     6,  V1, 0x0061, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_4",  2, "3146-4",     4,  V1, 0x0053, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3816",    2, "UX3816",     16, V2, 0x1308, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_16", 2, "3146-16",    16, V2, 0x004A, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_14", 2, "3146-14",    14, V2, 0x0064, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_12", 2, "3146-12",    12, V2, 0x0063, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_10", 2, "3146-10",    10, V2, 0x0062, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_8",  2, "3146-8",     8,  V2, 0x0057, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_6",  2, "3146-6",     6,  V2, 0x0061, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3146_4",  2, "3146-4",     4,  V2, 0x0053, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3814",    2, "UX3814",     14, V2, 0x1307, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3812",    2, "UX3812",     12, V2, 0x1306, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3810",    2, "UX3810",     10, V2, 0x1305, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3808",    2, "UX3808",     8,  V2, 0x1304, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3806",    2, "UX3806",     6,  V2, 0x1303, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kZe3146,        "lof3804",    2, "UX3804",     4,  V2, 0x1302, 0x0200, 0x0201, 300 * kHz, 9 * GHz,   -50,  10, 0,  1.29 * MHz,  I5,  200001, 16769024, 0,     {img(kF18), img(kP4)}},
    {&kFyFourPort,    "tav8623",    1, "TAV8623",    4,  V1, 0x0055, 0x0100, 0x0101, 200 * MHz, 5.5 * GHz, -20,  10, 0,  1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF27)}},
    {&kFyFourPort,    "tav8623",    3, "TAV8623",    4,  V1, 0x0055, 0x0300, 0x0301, 200 * MHz, 5.5 * GHz, -20,  10, 0,  1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF28)}},
    {&kFyFourPort,    "tav8623",    4, "TAV8623",    4,  V2, 0x0055, 0x0400, 0x0401, 200 * MHz, 5.5 * GHz, -20,  10, 0,  1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF29)}},
    {&kFy,            "gok3168",    1, "GOK3168K",   2,  V2, 0x1801, 0x0100, 0x0101, 200 * MHz, 5.5 * GHz, -30,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF19)}},
    {&kFy,            "kesh7364",   1, "KESH7364",   2,  V2, 0x1806, 0x0100, 0x0101, 50 * MHz,  1.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF19)}},
    {&kFy,            "kesh4817",   1, "KESH4817",   2,  V2, 0x1807, 0x0100, 0x0101, 50 * MHz,  3.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF19)}},
    {&kFy,            "kesh3168",   1, "KESH3168",   2,  V2, 0x1803, 0x0100, 0x0101, 50 * MHz,  5.4 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF19)}},
    {&kFy,            "kesh3168",   2, "KESH3168",   2,  V2, 0x1803, 0x0200, 0x0201, 50 * MHz,  5.4 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "kesh3168",   2, "KESH3168",   2,  V2, 0x1803, 0x0280, 0x0281, 20 * MHz,  5.4 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "kesh7364",   2, "KESH7364",   2,  V2, 0x1806, 0x0200, 0x0201, 50 * MHz,  1.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "kesh7364",   2, "KESH7364",   2,  V2, 0x1806, 0x0280, 0x0281, 20 * MHz,  1.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "kesh4817",   2, "KESH4817",   2,  V2, 0x1807, 0x0200, 0x0201, 50 * MHz,  3.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "kesh4817",   2, "KESH4817",   2,  V2, 0x1807, 0x0280, 0x0281, 20 * MHz,  3.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "jom7364",    1, "JOM7364",    2,  V2, 0x1104, 0x0100, 0x0101, 50 * MHz,  1.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF19)}},
    {&kFy,            "jom7364",    2, "JOM7364",    2,  V2, 0x1104, 0x0200, 0x0201, 50 * MHz,  1.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "jom7364",    2, "JOM7364",    2,  V2, 0x1104, 0x0280, 0x0281, 20 * MHz,  1.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "jom4817",    1, "JOM4817",    2,  V2, 0x1105, 0x0100, 0x0101, 50 * MHz,  3.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF19)}},
    {&kFy,            "jom4817",    2, "JOM4817",    2,  V2, 0x1105, 0x0200, 0x0201, 50 * MHz,  3.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "jom4817",    2, "JOM4817",    2,  V2, 0x1105, 0x0280, 0x0281, 20 * MHz,  3.5 * GHz, -25,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF20)}},
    {&kFy,            "kesh8725",   1, "KESH8725",   2,  V2, 0x1809, 0x0100, 0x0101, 50 * MHz,  6.5 * GHz, -30,  0,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF21)}},
    {&kFy,            "olp7364",    1, "OLP6X57",    2,  V2, 0x1804, 0x0100, 0x0101, 1 * MHz,   1.5 * GHz, -45,  5,  -5, 1.14 * MHz,  I11, 200001, 1040384,  0,     {img(kF22)}},
    {&kQa2857,        "qa2857",     1, "QA2857",     2,  V1, 0x0009, 0x0100, 0x0101, 300 * kHz, 1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF23)}},
    {&kQa2857,        "qa2857",     1, "QA2857",     2,  V2, 0x0009, 0x0100, 0x0101, 300 * kHz, 1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF23)}},
    {&kQa2857,        "qa2857",     2, "QA2857V2",   2,  V1, 0x0009, 0x0200, 0x0201, 300 * kHz, 1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF23)}},
    {&kQa2857,        "qa2857",     2, "QA2857V2",   2,  V2, 0x0009, 0x0200, 0x0201, 300 * kHz, 1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF23)}},
    {&kQa2857,        "qa2857",     3, "QA2857V3",   2,  V1, 0x0009, 0x0300, 0x0301, 9 * kHz,   1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF24)}},
    {&kQa2857,        "qa2857",     3, "QA2857V3",   2,  V2, 0x0009, 0x0300, 0x0301, 9 * kHz,   1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF24)}},
    {&kQa2857,        "qa2857",     4, "QA2857V4",   2,  V1, 0x0009, 0x0400, 0x0401, 300 * kHz, 1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF25)}},
    {&kQa2857,        "qa2857",     4, "QA2857V4",   2,  V2, 0x0009, 0x0400, 0x0401, 300 * kHz, 1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF25)}},
    {&kQa2857,        "qa2857",     5, "QA2857V5",   2,  V1, 0x0009, 0x0500, 0x0501, 9 * kHz,   1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF26)}},
    {&kQa2857,        "qa2857",     5, "QA2857V5",   2,  V2, 0x0009, 0x0500, 0x0501, 9 * kHz,   1.3 * GHz, -55,  3,  0,  5.037 * MHz, I12, 16001,  16384,    0,     {img(kF26)}},
    {&kVi4817,        "vi4817",     1, "VI4817",     2,  V2, 0x1502, 0x0300, 0x0301, 150 * kHz, 3.5 * GHz, -100, 20, 0,  0,           I9,  500001, 0,        0,     {}},
};
// clang-format on

DeviceSpec fromRow(const ModelRow& row)
{
    // Identity, ranges and images come from the row, shared values from its family. The family
    // constants are defined above kRegistryFilled, so they are initialised by the time this runs
    // at load.
    const Family& family = *row.family;
    // Members that are not assigned below keep the defaults of DeviceSpec. A value added to
    // ModelRow or Family reaches the record only when a line here copies it.
    DeviceSpec s;
    s.firmwareImage = row.images.firmware;
    s.preloadImage1 = row.images.preload1;
    s.preloadImage2 = row.images.preload2;
    // Constructing the Model also enters its text in the process-wide registry. That registry is
    // created on first use, so this works at load whether or not the constants in models.cpp have
    // been initialised yet.
    s.model = Model(row.model);
    s.hardwareRevision = row.revision;
    s.auxLimit = family.auxLimit;
    s.intermediateFrequency = row.intermediateFrequency;
    s.minFrequency = row.minFrequency;
    s.maxFrequency = row.maxFrequency;
    s.minPower = row.minPower;
    s.maxPower = row.maxPower;
    s.defaultPower = row.defaultPower;
    // Every model starts at 10 kHz.
    s.defaultIfbw = 10000;
    s.ifbwValues = row.ifbw;
    s.maxPoints = row.maxPoints;
    s.memoryTop = row.memoryTop;
    s.auxStep1 = family.auxStep1;
    s.frequencyTolerance = family.frequencyTolerance;
    s.auxStep2 = family.auxStep2;
    s.portCount = row.ports;
    s.delayResolution = family.delayResolution;
    s.auxDelay = family.auxDelay;
    s.maxDelay = family.maxDelay;
    s.displayName = row.name;
    s.auxCount = row.auxCount;
    s.impedance = family.impedance;
    s.receiverConfig = family.receiverConfig;
    s.powerLevels = row.levels;
    // Both identities share the vendor and the product and differ in the release alone: hb3725
    // revision 2 reports 0x0200 before its firmware is loaded and 0x0201 afterwards.
    s.usbIdsBeforeFirmware = {row.vendor, row.product, row.releaseBefore};
    s.usbIdsAfterFirmware = {row.vendor, row.product, row.releaseAfter};
    s.outEndpoint = family.outEndpoint;
    s.inEndpoint = family.inEndpoint;
    return s;
}

// Fills the registry at library load, in the order of the rows.
[[maybe_unused]] const bool kRegistryFilled = [] {
    // Static because the registry receives the addresses of the elements, which have to stay valid
    // after this lambda returns. The inner lambda delivers the finished vector and it is const
    // from then on, so no later growth can move the records.
    static const std::vector<DeviceSpec> records = [] {
        std::vector<DeviceSpec> result;
        // One record per row, so a single allocation is enough. No address has been handed out at
        // this stage, so reallocation would cost time but break nothing.
        result.reserve(std::size(kModelRows));
        for (const ModelRow& row : kModelRows)
            result.push_back(fromRow(row));
        return result;
    }();
    // Starts only when all records exist, and adds them in row order. Because lookups take the
    // first match, a row placed ahead of another that fits the same search hides it: a search for
    // zek29 by model alone meets revision 1 before revisions 2 and 3.
    for (const DeviceSpec& record : records)
        deviceSpecRegistry().add(&record);
    // The value itself carries no information. The constant exists so that its initialisation runs
    // the lambda, once, when the library is loaded.
    return true;
}();

} // namespace
} // namespace sdk
