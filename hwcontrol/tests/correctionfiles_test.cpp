// The factory correction files: byte images typed from the layout tables, parsed and reproduced byte for
// byte; the frequency axis; and the system terms, receiver corrections and power correctors written to and
// read from the file target of the emulated analyzer.
#include "filetarget_fixture.h"

#include <sdk/correctionfileerror.h>
#include <sdk/correctionrecords.h>
#include <sdk/frequencyaxis.h>
#include <sdk/portfilenames.h>
#include <sdk/powercorrectors.h>
#include <sdk/receivercorrections.h>
#include <sdk/systemterms.h>
#include <sdk/utils/bytesbuf.h>

#include <cstring>
#include <regex>

using namespace sdk;
using namespace sdk::corrections;
using namespace sdk::corrections::io;
using namespace sdk::testing;

namespace {

// Little-endian fields appended in the order of a layout table.
struct Image
{
    std::vector<std::byte> bytes;
    // Appends the value's bytes as they lie in memory, so the image is little-endian only on a
    // little-endian host. Fields are added one at a time, which keeps out the padding a struct
    // would have. The result is a reference to the image for chaining. After Image().put(...) it
    // must be copied within the same expression, because the temporary dies at its end.
    template <typename T> Image& put(T value)
    {
        const auto* p = reinterpret_cast<const std::byte*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    // Writes exactly n bytes: a shorter string is filled up with zeros, a longer one is cut.
    // "TERMS" in 8 bytes gets three zeros, while "FREQPLAN" fills the field and has no terminator.
    Image& text(const char* s, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::byte>(i < std::strlen(s) ? s[i] : 0));
        return *this;
    }
    Image& u32(std::uint32_t v) { return put(v); }
    Image& i32(std::int32_t v) { return put(v); }
    Image& u16(std::uint16_t v) { return put(v); }
    Image& f64(double v) { return put(v); }
    Image& f32(float v) { return put(v); }
    Image& i64(std::int64_t v) { return put(v); }
    // One segment takes 20 bytes: two doubles and a 32-bit count with nothing between or after
    // them.
    Image& segment(double start, double stop, std::int32_t points) { return f64(start).f64(stop).i32(points); }
    // Drops the last n bytes to imitate a truncated file. n must not exceed the current size,
    // since the unsigned subtraction would wrap around.
    Image& cut(std::size_t n)
    {
        bytes.resize(bytes.size() - n);
        return *this;
    }
};

FrequencyAxis axisOf(std::vector<FrequencyPlan::Segment> segments)
{
    // A plan that is refused is reported here, but the test goes on with an empty axis: ASSERT
    // cannot be used in a function that returns a value, and reading an empty result must be
    // avoided.
    auto axis = FrequencyAxis::fromSegments(std::move(segments));
    EXPECT_TRUE(axis);
    return axis.value_or(FrequencyAxis{});
}

const FrequencyAxis& twoSegments()
{
    // The axis has the five points 1, 2, 3, 5 and 6 with indices 0 to 4, and a gap between 3 and
    // 5. Many expected indices and coefficient counts below rest on these numbers.
    static const FrequencyAxis axis = axisOf({{1.0, 3.0, 3}, {5.0, 6.0, 2}});
    return axis;
}

std::error_code cfe(CorrectionFileError e)
{
    // Error codes compare by category as well as by number. The tests use this helper for the
    // correction file category and generic() for the standard one, so an error from the wrong
    // category fails even when its number matches.
    return make_error_code(e);
}

std::error_code generic(std::errc e)
{
    return std::make_error_code(e);
}

std::vector<std::complex<double>> termRamp(std::size_t n, double base)
{
    // Element i is (base + i, base - i): three elements from base 1 are (1, 1), (2, 0) and (3,
    // -1). Shifted elements or swapped real and imaginary parts therefore show up in a comparison.
    std::vector<std::complex<double>> v;
    for (std::size_t i = 0; i < n; ++i)
        v.emplace_back(base + double(i), base - double(i));
    return v;
}

TEST(CorrectionFileErrors, CategoryAndMessages)
{
    // The enumerator converts to std::error_code by itself, which also attaches the category
    // checked on the next line.
    const std::error_code code = CorrectionFileError::InvalidHeader;
    EXPECT_STREQ(code.category().name(), "CorrectionFileIO");
    // Number 0 is no listed error and gets the same text as number 6.
    const std::vector<std::pair<int, const char*>> table{
        {1, "Invalid file header"},
        {2, "Unsupported file version"},
        {3, "Not enough data"},
        {4, "Invalid frequency plan"},
        {5, "Sizes of frequency plan and coefficients missmatch"},
        {6, "Unknown error"},
        {0, "Unknown error"}};
    for (const auto& [value, text] : table)
        EXPECT_EQ(std::error_code(value, correctionIoErrorCategory()).message(), text) << value;
}

TEST(FrequencyAxis, ValidPlansAndTheirPoints)
{
    struct Case
    {
        const char* name;
        std::vector<FrequencyPlan::Segment> segments;
        std::optional<std::vector<double>> points;
    };
    // A plan needs more than one point in total, so a lone one-point segment is refused while two
    // of them make an axis. Segments must also be apart: a stop of 2 followed by a start of 2 is
    // already refused.
    const std::vector<Case> table{
        {"one segment of one point", {{5.0, 5.0, 1}}, std::nullopt},
        {"two one-point segments", {{5.0, 5.0, 1}, {6.0, 6.0, 1}}, std::vector<double>{5.0, 6.0}},
        {"touching segments", {{1.0, 2.0, 2}, {2.0, 3.0, 2}}, std::nullopt},
        {"negative points", {{1.0, 2.0, 2}, {3.0, 4.0, -1}}, std::nullopt},
        {"start above stop", {{2.0, 1.0, 2}}, std::nullopt},
        {"no segment", {}, std::nullopt},
        {"two segments", {{1.0, 3.0, 3}, {5.0, 6.0, 2}}, std::vector<double>{1, 2, 3, 5, 6}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        FrequencyPlan plan{c.segments};
        const auto axis = copyFrequencyPlan(plan);
        EXPECT_EQ(axis.has_value(), c.points.has_value());
        // A plan that makes no axis yields an empty list of points, not an error. For a valid one
        // both ends of a segment belong to it: 1 to 3 in 3 points gives 1, 2, 3.
        EXPECT_EQ(frequencyPoints(plan), c.points.value_or(std::vector<double>{}));
        if (axis) {
            EXPECT_FALSE(axis->holdBetweenSegments());
            EXPECT_EQ(pointCount(*axis), c.points->size());
            // The count itself is the first index past the end and must throw.
            EXPECT_THROW(static_cast<void>(axis->frequency(c.points->size())), std::out_of_range);
        }
    }
}

TEST(FrequencyAxis, LocateTable)
{
    // This is a copy of the shared axis: the hold flag is switched below and must not carry over
    // into other tests.
    FrequencyAxis axis = twoSegments();
    struct Case
    {
        double f;
        bool hold;
        FrequencyPosition expected;
    };
    // Inside a segment 2.5 lies halfway between indices 1 and 2. In the gap 4.0 gives (4 - 3) / (5
    // - 3) = 0.5 between indices 2 and 3, or index 2 alone when holding. Frequencies off either
    // end take the end point. 2.0 + 1e-14 is a different double from 2.0 and still counts as lying
    // on the point, so the match has a tolerance.
    for (const Case& c : std::vector<Case>{{0.5, false, {0, 0, 0}},
                                           {1.0, false, {0, 0, 0}},
                                           {2.0, false, {1, 1, 0}},
                                           {2.0 + 1e-14, false, {1, 1, 0}},
                                           {2.5, false, {1, 2, 0.5}},
                                           {3.0, false, {2, 2, 0}},
                                           {4.0, false, {2, 3, 0.5}},
                                           {4.0, true, {2, 2, 0}},
                                           {5.5, true, {3, 4, 0.5}},
                                           {7.0, false, {4, 4, 0}},
                                           {7.0, true, {4, 4, 0}}}) {
        SCOPED_TRACE(::testing::Message() << c.f << (c.hold ? " hold" : ""));
        // Set for each case, because the same axis serves them all and would keep the flag of the
        // case before.
        axis.setHoldBetweenSegments(c.hold);
        const auto p = axis.locate(c.f);
        EXPECT_EQ(p.lo, c.expected.lo);
        EXPECT_EQ(p.hi, c.expected.hi);
        EXPECT_DOUBLE_EQ(p.fraction, c.expected.fraction);
    }
    axis.setHoldBetweenSegments(false);
    // position() gives a single index for a frequency on a point and a pair of neighbours for one
    // between points.
    EXPECT_EQ(axis.position(2.0), (std::variant<int, std::pair<int, int>>(1)));
    EXPECT_EQ(axis.position(2.5), (std::variant<int, std::pair<int, int>>(std::pair{1, 2})));
}

TEST(FrequencyPlanBlock, ReadAndWrittenByteForByte)
{
    const FrequencyAxis axis = axisOf({{1e6, 2e6, 11}, {3e6, 4e6, 2}, {5e6, 5e6, 1}});
    // Four bytes of segment count and three segments of 20 bytes make 64.
    EXPECT_EQ(frequencyPlanBlockSize(axis), 64u);
    Image image;
    image.u32(3).segment(1e6, 2e6, 11).segment(3e6, 4e6, 2).segment(5e6, 5e6, 1);
    ASSERT_EQ(image.bytes.size(), 64u);
    // The buffer is as long as the computed block size, so the comparison below covers every byte
    // the writer must produce.
    std::vector<std::byte> written(64);
    utils::writebytesbuf<std::byte> out(written);
    std::ostream os(&out);
    EXPECT_EQ(writeFrequencyPlanBlock(os, axis), std::error_code{});
    EXPECT_EQ(written, image.bytes);
    // The block is read back from the hand-made image and not from the writer's output, so reader
    // and writer cannot agree on a shared mistake.
    utils::readbytesbuf<std::byte> in(image.bytes);
    std::istream is(&in);
    const auto read = readFrequencyPlanBlock(is);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, axis);

    struct Bad
    {
        const char* name;
        Image image;
    };
    // The block reader reports one error for all of these. The plan file reader in the next test
    // tells a zero count, a short file and an invalid plan apart. The huge count claims about 86
    // GB of segments with 20 bytes present.
    const std::vector<Bad> bad{{"count 0", Image().u32(0)},
                               {"second segment cut off", Image().u32(2).segment(1, 2, 2).segment(3, 4, 2).cut(1)},
                               {"huge count", Image().u32(0xFFFFFFFFu).segment(1, 2, 2)},
                               {"negative points", Image().u32(1).segment(1, 2, -2)},
                               {"empty", Image()}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        utils::readbytesbuf<std::byte> buffer(b.image.bytes);
        std::istream s(&buffer);
        const auto result = readFrequencyPlanBlock(s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), cfe(CorrectionFileError::InvalidFrequencyPlan));
    }
}

TEST(FrequencyPlanFile, TagsVersionsAndCounts)
{
    const FrequencyAxis axis = axisOf({{1e6, 2e6, 11}});
    const Image freqplan = Image().text("FREQPLAN", 8).u32(1).u32(1).segment(1e6, 2e6, 11);
    const Image terms = Image().text("TERMS", 8).u32(1).u32(1).segment(1e6, 2e6, 11);
    // Without a tag the file gets FREQPLAN; the terms files use the same layout with their own
    // tag. Apart from these 8 bytes the two images are equal.
    EXPECT_EQ(serializeFrequencyPlanFile(std::nullopt, axis).value(), freqplan.bytes);
    EXPECT_EQ(serializeFrequencyPlanFile(kTermsTag, axis).value(), terms.bytes);
    EXPECT_EQ(parseFrequencyPlanFile(freqplan.bytes, std::nullopt).value(), axis);
    EXPECT_EQ(parseFrequencyPlanFile(terms.bytes, kTermsTag).value(), axis);
    struct Bad
    {
        const char* name;
        Image image;
        std::error_code expected;
    };
    // The cases follow the file from front to back: tag, version, count, the length of the
    // segments, and last the plan they form. An empty file counts as a wrong header, not as
    // missing data. The large count claims about 43 GB of segments and must end as a plain read
    // error.
    const std::vector<Bad> bad{
        {"wrong tag", Image().text("FREQPLAX", 8).u32(1).u32(1).segment(1, 2, 2), cfe(CorrectionFileError::InvalidHeader)},
        {"version 2", Image().text("FREQPLAN", 8).u32(2).u32(1).segment(1, 2, 2),
         cfe(CorrectionFileError::UnsupportedVersion)},
        {"count 0", Image().text("FREQPLAN", 8).u32(1).u32(0), cfe(CorrectionFileError::NotEnoughData)},
        {"cut short", Image().text("FREQPLAN", 8).u32(1).u32(2).segment(1, 2, 2).cut(3), generic(std::errc::io_error)},
        {"hostile count", Image().text("FREQPLAN", 8).u32(1).u32(0x7FFFFFFF).segment(1, 2, 2),
         generic(std::errc::io_error)},
        {"invalid plan", Image().text("FREQPLAN", 8).u32(1).u32(1).segment(1, 2, 1),
         cfe(CorrectionFileError::InvalidFrequencyPlan)},
        {"empty file", Image(), cfe(CorrectionFileError::InvalidHeader)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const auto result = parseFrequencyPlanFile(b.image.bytes, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), b.expected);
    }
}

TEST(PortTermsFile, ImagesOfBothKinds)
{
    for (const std::int32_t kind : {1, 2}) {
        SCOPED_TRACE(kind);
        PortTerms terms;
        terms.reading = 23.5f;
        terms.time = 1700000000;
        terms.kind = kind;
        // Each term starts from a different base, so terms stored in the wrong order would not
        // compare equal.
        terms.ed = termRamp(101, 1);
        terms.er = termRamp(101, 2);
        terms.es = termRamp(101, 3);
        if (kind == 2)
            terms.et = termRamp(101, 4);
        Image image;
        image.text("TERMS", 8).u32(1).i64(1700000000).f32(23.5f).i32(kind).u32(101);
        // The terms are stored one after the other, the whole of ed before the first value of er,
        // and each value as its real part followed by its imaginary part.
        for (const auto* v : {&terms.ed, &terms.er, &terms.es})
            for (const auto& c : *v)
                image.f64(c.real()).f64(c.imag());
        if (kind == 2)
            for (const auto& c : *terms.et)
                image.f64(c.real()).f64(c.imag());
        // The header takes 32 bytes and each term 101 * 16 = 1616. Three terms give 32 + 4848 =
        // 4880 and four give 32 + 6464 = 6496.
        EXPECT_EQ(image.bytes.size(), kind == 2 ? 6496u : 4880u);
        EXPECT_EQ(serializePortTerms(terms).value(), image.bytes);
        EXPECT_EQ(parsePortTerms(image.bytes).value(), terms);
    }
    // Et of a kind-1 record is not written.
    PortTerms one{.reading = 0, .time = 0, .kind = 1, .ed = termRamp(2, 0), .er = termRamp(2, 0), .es = termRamp(2, 0), .et = termRamp(2, 0)};
    // Two points make 32 bytes per term, and only three terms are counted although et is filled
    // in: the kind decides what is written.
    EXPECT_EQ(serializePortTerms(one).value().size(), 32u + 3 * 32u);

    const auto header = [](std::int32_t kind, std::uint32_t count) {
        return Image().text("TERMS", 8).u32(1).i64(0).f32(0).i32(kind).u32(count);
    };
    struct Bad
    {
        const char* name;
        Image image;
        std::error_code expected;
    };
    // Each image is complete up to the point where it should fail. The kind 3 image has its six
    // doubles, one complex value for each of three terms, so only the kind can be refused. The
    // version 0 image ends after the version, which shows that the version is judged before the
    // rest is read. The huge count claims 48 bytes per point, about 206 GB, and must be measured
    // against the data that is there.
    const std::vector<Bad> bad{
        {"kind 3", header(3, 1).f64(0).f64(0).f64(0).f64(0).f64(0).f64(0), cfe(CorrectionFileError::InvalidHeader)},
        {"count 0", header(1, 0), cfe(CorrectionFileError::NotEnoughData)},
        {"es cut short", header(1, 1).f64(0).f64(0).f64(0).f64(0).f64(0), cfe(CorrectionFileError::NotEnoughData)},
        {"hostile count", header(1, 0xFFFFFFFFu).f64(0).f64(0), cfe(CorrectionFileError::NotEnoughData)},
        {"wrong tag", Image().text("TERMZ", 8).u32(1), cfe(CorrectionFileError::InvalidHeader)},
        {"version 0", Image().text("TERMS", 8).u32(0), cfe(CorrectionFileError::UnsupportedVersion)},
        {"empty", Image(), cfe(CorrectionFileError::InvalidHeader)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const auto result = parsePortTerms(b.image.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), b.expected);
    }
}

TEST(ReceiverFile, ImageAndShortCoefficients)
{
    ReceiverCorrection record{twoSegments(), 31.25f, 1234567, {1.0, 2.0, 3.0, 5.0, 6.0}};
    Image image;
    // Unlike a port terms file, this one contains its own plan. The coefficients have no count of
    // their own: the plan's five points say how many must follow.
    image.text("RECEIVER", 8).u32(1).i64(1234567).f32(31.25f).u32(2).segment(1.0, 3.0, 3).segment(5.0, 6.0, 2);
    for (const float c : {1.0f, 2.0f, 3.0f, 5.0f, 6.0f})
        image.f32(c);
    // These are the header (8 + 4 + 8 + 4), the plan block (4 + 2 * 20) and five floats.
    EXPECT_EQ(image.bytes.size(), 24u + 44u + 20u);
    EXPECT_EQ(serializeReceiverCorrection(record).value(), image.bytes);
    EXPECT_EQ(parseReceiverCorrection(image.bytes).value(), record);

    Image shortImage = image;
    // Removes exactly the last coefficient: the plan still promises five and only four are left.
    shortImage.cut(4);
    EXPECT_EQ(parseReceiverCorrection(shortImage.bytes).error(), cfe(CorrectionFileError::NotEnoughData));
    Image badPlan;
    // A plan with no segments is reported as an invalid plan, whereas missing coefficients are
    // reported as missing data.
    badPlan.text("RECEIVER", 8).u32(1).i64(0).f32(0).u32(0);
    EXPECT_EQ(parseReceiverCorrection(badPlan.bytes).error(), cfe(CorrectionFileError::InvalidFrequencyPlan));
    EXPECT_EQ(parseReceiverCorrection(Image().text("RECEIVEX", 8).u32(1).bytes).error(),
              cfe(CorrectionFileError::InvalidHeader));
    EXPECT_EQ(parseReceiverCorrection(Image().text("RECEIVER", 8).u32(3).bytes).error(),
              cfe(CorrectionFileError::UnsupportedVersion));
    // A plan of billions of points in a file of a few bytes is refused before its frequencies are made.
    Image hostilePlan;
    // The two segments add up to 4294967294 points. That sum does not fit a signed 32-bit integer,
    // and neither does its size in bytes fit an unsigned one, so the length check has to work with
    // wider numbers.
    hostilePlan.text("RECEIVER", 8).u32(1).i64(0).f32(0).u32(2).segment(1.0, 3.0, 0x7FFFFFFF).segment(5.0, 6.0,
                                                                                                      0x7FFFFFFF);
    hostilePlan.f32(1.0f);
    EXPECT_EQ(parseReceiverCorrection(hostilePlan.bytes).error(), cfe(CorrectionFileError::NotEnoughData));
}

// One band of two points (1 and 2 GHz): settings {10, 20, 30}, calibrated {10, 30}, codes {100, 200, 300},
// reference code 150.
struct PowerBand
{
    double start = 1e9;
    double stop = 2e9;
    std::uint16_t reference = 150;
    std::vector<std::uint16_t> settings{10, 20, 30};
    std::vector<std::uint16_t> calibrated{10, 30};
    std::vector<std::uint16_t> codes{100, 200, 300};
    // The table has one row per point and one column per setting, 2 * 3 values. Both rows are
    // alike, so a power interpolated between the points stays the same.
    std::vector<float> powers{-10, 0, 10, -10, 0, 10};                  // per point, setting
    // The code index runs fastest, then the calibrated setting, then the point: 2 * 2 * 3 values.
    // Setting 10 has 1, 2, 5 at the codes 100, 200, 300, and setting 30 has -4, -3, -1.
    std::vector<float> offsets{1, 2, 5, -4, -3, -1, 1, 2, 5, -4, -3, -1}; // per point, calibrated, code

    void writeTo(Image& image) const
    {
        // The three lists each carry their own length. The two tables after them carry none,
        // because their sizes follow from the point count and the list lengths. A test that
        // changes a list's length must change the tables too.
        image.u32(1).segment(start, stop, 2).u16(reference);
        for (const auto* list : {&settings, &calibrated, &codes}) {
            image.u32(static_cast<std::uint32_t>(list->size()));
            for (const auto v : *list)
                image.u16(v);
        }
        for (const float p : powers)
            image.f32(p);
        for (const float o : offsets)
            image.f32(o);
    }
};

// The header takes 28 bytes: tag 8, version 4, a 12-byte field and the record count 4. The count
// argument lets a test claim a number of records that differs from the bands really written.
Image powerFile(const std::vector<PowerBand>& bands, std::optional<std::uint32_t> count = std::nullopt)
{
    Image image;
    image.text("POWERS", 8).u32(1).text("", 12).u32(count.value_or(static_cast<std::uint32_t>(bands.size())));
    for (const auto& band : bands)
        band.writeTo(image);
    return image;
}

TEST(PowerFile, RecordsAndTheirValidity)
{
    const auto records = parsePowerCorrectionFile(powerFile({PowerBand{}}).bytes);
    ASSERT_TRUE(records) << records.error().message();
    ASSERT_EQ(records->size(), 1u);
    const PowerCorrectionRecord& r = records->front();
    EXPECT_EQ(r.axis.frequencies(), (std::vector<double>{1e9, 2e9}));
    EXPECT_EQ(r.referenceCode, 150);
    EXPECT_EQ(r.settings, (std::vector<std::uint16_t>{10, 20, 30}));
    EXPECT_EQ(r.codeOffsets.size(), 12u);
    // Index 3 is the first entry of the second calibrated setting at the first point: setting 30
    // at code 100.
    EXPECT_EQ(r.codeOffsets[3], -4.0);

    struct Bad
    {
        const char* name;
        Image image;
        std::error_code expected;
    };
    // Each faulty band changes a single field of the valid one. 200 is itself one of the codes,
    // 350 lies beyond the last code 300, 25 is not among the settings 10, 20, 30, and the last
    // band has its codes in reverse order.
    PowerBand onCode;
    onCode.reference = 200;
    PowerBand outside;
    outside.reference = 350;
    PowerBand missing;
    missing.calibrated = {10, 25};
    PowerBand descending;
    descending.codes = {300, 200, 100};
    // With the huge record count the first record is sound and the failure comes at the second,
    // whose plan is no longer in the file. That is why it is reported as an invalid plan, while
    // tables that end too early are a read error.
    const std::vector<Bad> bad{
        {"record count 0", powerFile({}, 0), generic(std::errc::io_error)},
        {"reference code on a code", powerFile({onCode}), generic(std::errc::invalid_argument)},
        {"reference code outside", powerFile({outside}), generic(std::errc::invalid_argument)},
        {"calibrated setting not a setting", powerFile({missing}), generic(std::errc::invalid_argument)},
        {"codes not ascending", powerFile({descending}), generic(std::errc::invalid_argument)},
        {"tables cut short", powerFile({PowerBand{}}).cut(2), generic(std::errc::io_error)},
        {"hostile record count", powerFile({PowerBand{}}, 0xFFFFFFFFu), cfe(CorrectionFileError::InvalidFrequencyPlan)},
        {"short header", Image().text("POWERS", 8).u32(1), generic(std::errc::io_error)},
        {"wrong tag", Image().text("POWERZ", 8).u32(1).text("", 16), cfe(CorrectionFileError::InvalidHeader)},
        {"version 2", Image().text("POWERS", 8).u32(2).text("", 16), cfe(CorrectionFileError::UnsupportedVersion)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const auto result = parsePowerCorrectionFile(b.image.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), b.expected);
    }
    // A settings count far beyond the file is refused before anything is reserved for it.
    Image hostile;
    // Everything up to the settings count is well formed, so the reader does reach it. Taken at
    // its word the count would need more than 8 GB of 16-bit values.
    hostile.text("POWERS", 8).u32(1).text("", 12).u32(1).u32(1).segment(1, 2, 2).u16(5).u32(0xFFFFFFF0u);
    EXPECT_EQ(parsePowerCorrectionFile(hostile.bytes).error(), generic(std::errc::io_error));
    // So is a record whose plan claims billions of points, before its frequencies are made.
    Image hostilePlan;
    // The frequencies alone would take about 17 GB as doubles. The settings list holds the one
    // value it announces, so nothing before the plan's size is checked can be blamed on that list.
    hostilePlan.text("POWERS", 8).u32(1).text("", 12).u32(1).u32(1).segment(1, 2, 0x7FFFFFFF).u16(5).u32(1).u16(10);
    EXPECT_EQ(parsePowerCorrectionFile(hostilePlan.bytes).error(), generic(std::errc::io_error));
}

TEST(PortFileNames, PowerNamesAndPorts)
{
    struct Case
    {
        std::string name;
        std::optional<std::uint8_t> port;
    };
    // File names count ports from 1 and the code counts from 0, so 1 to 255 become 0 to 254, and 0
    // and 256 are no ports. A leading zero is accepted, so two names can mean the same port. The
    // name must match as a whole with a real dot before bin. The twenty nines exceed 64 bits and
    // must be refused without a failing conversion.
    for (const Case& c : std::vector<Case>{{"power_port_0.bin", std::nullopt},
                                           {"power_port_256.bin", std::nullopt},
                                           {"xpower_port_1.bin", std::nullopt},
                                           {"power_port_1.bin", 0},
                                           {"power_port_01.bin", 0},
                                           {"power_port_255.bin", 254},
                                           {"power_port_1.binx", std::nullopt},
                                           {"power_port_.bin", std::nullopt},
                                           {"power_port_1xbin", std::nullopt},
                                           {"power_port_99999999999999999999.bin", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portFromFileName(PortFileKind::PowerCorrection, c.name), c.port);
    }
    EXPECT_EQ(portFromFileName(PortFileKind::SystemTerms, "terms_port_3.bin"), 2);
    EXPECT_EQ(portFromFileName(PortFileKind::ReceiverCalibration, "receiver_port_3.bin"), 2);
    // Each kind accepts its own prefix only, so files of the other kinds are passed over.
    EXPECT_EQ(portFromFileName(PortFileKind::SystemTerms, "receiver_port_3.bin"), std::nullopt);
    EXPECT_EQ(portFileName(PortFileKind::SystemTerms, 0), "terms_port_1.bin");
    EXPECT_EQ(portFileName(PortFileKind::ReceiverCalibration, 254), "receiver_port_255.bin");
    EXPECT_EQ(portFileName(PortFileKind::PowerCorrection, 1), "power_port_2.bin");
    EXPECT_TRUE(std::regex_match("power_port_7.bin", portFileExpression(PortFileKind::PowerCorrection)));
}

class CorrectionFilesTest : public FileTargetTest
{
protected:
    CorrectionFilesTest() : FileTargetTest(56) {}

    // Stores a file on the emulated target directly, without the writers under test. This makes it
    // possible to plant files that those writers would refuse.
    void put(const std::string& name, const std::vector<std::byte>& bytes)
    {
        std::vector<std::uint8_t> raw(bytes.size());
        std::memcpy(raw.data(), bytes.data(), bytes.size());
        target().putFile(name, std::move(raw));
    }
    // The names come in the order the target lists them. Tests with several files sort them first,
    // since that order is not what they check.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& f : analyzer->fileTarget().files())
            out.push_back(f.name);
        return out;
    }
};

PortTerms portTerms(std::size_t n, std::int32_t kind, double base)
{
    PortTerms t;
    t.kind = kind;
    // The base goes into the time as well as the terms, so two records made from different bases
    // never compare equal.
    t.time = 1000 + static_cast<std::int64_t>(base);
    t.reading = 20.5f;
    t.ed = termRamp(n, base);
    t.er = termRamp(n, base + 10);
    t.es = termRamp(n, base + 20);
    // A kind 1 record is left without et, as its file has no place for it.
    if (kind == 2)
        t.et = termRamp(n, base + 30);
    return t;
}

TEST_F(CorrectionFilesTest, SystemTermsWrittenAndReadBack)
{
    target().putFile("terms_port_7.bin", {1, 2, 3}); // an old port file: removed by the write
    target().putFile("keep.bin", {4});
    // One port of each kind. The bases 0 and 100 keep their values apart, so ports mixed up on the
    // way would be noticed.
    PortTermsMap ports{{0, portTerms(5, 2, 0)}, {1, portTerms(5, 1, 100)}};
    auto table = makeSystemTerms(twoSegments(), ports);
    ASSERT_TRUE(table);
    // makeSystemTerms turns holding on, while an axis copied from a plan starts without it. The
    // lookup in the gap below depends on this.
    EXPECT_TRUE(table->axis.holdBetweenSegments());
    ASSERT_EQ(analyzerThread.run(writeSystemTermsFiles(memory.get(), *table)), std::error_code{});
    auto files = names();
    std::sort(files.begin(), files.end());
    // The write replaces the whole set: the port 7 file is gone although the new table has no such
    // port, and a file that is not part of the set stays.
    EXPECT_EQ(files, (std::vector<std::string>{"keep.bin", "terms_fp.bin", "terms_port_1.bin", "terms_port_2.bin"}));
    // The plan file as its layout gives it.
    const Image plan = Image().text("TERMS", 8).u32(1).u32(2).segment(1.0, 3.0, 3).segment(5.0, 6.0, 2);
    const auto stored = target().file("terms_fp.bin");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->data.size(), plan.bytes.size());
    EXPECT_EQ(std::memcmp(stored->data.data(), plan.bytes.data(), plan.bytes.size()), 0);

    const auto read = analyzerThread.run(readSystemTermsFile(memory.get()));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->axis, table->axis);
    EXPECT_EQ(read->ports, table->ports);

    // Lookups: below the axis the first point, between segments the held point, inside interpolated.
    const auto below = read->termsAt(0, 0.1);
    ASSERT_TRUE(below);
    // The result holds ed, er and es in this order at indices 0, 1 and 2.
    EXPECT_EQ((*below)[0], ports[0].ed[0]);
    EXPECT_EQ((*below)[2], ports[0].es[0]);
    const auto gap = read->termsAt(0, 4.0);
    ASSERT_TRUE(gap);
    // 4.0 lies in the gap, so the value of the point at 3.0, index 2, is held instead of a mean
    // with the point at 5.0.
    EXPECT_EQ((*gap)[1], ports[0].er[2]);
    const auto half = read->termsAt(1, 2.5);
    ASSERT_TRUE(half);
    // 2.5 is halfway between indices 1 and 2: (101, 99) and (102, 98) give (101.5, 98.5). These
    // numbers are exact in binary, which allows a comparison for equality.
    EXPECT_EQ((*half)[0], 0.5 * (ports[1].ed[1] + ports[1].ed[2]));
    EXPECT_EQ(read->transmissionTermAt(0, 6.5), ports[0].et->back());
    EXPECT_FALSE(read->transmissionTermAt(1, 2.0)); // kind 1
    EXPECT_FALSE(read->termsAt(5, 2.0));
}

TEST_F(CorrectionFilesTest, SystemTermsRefusalsAndReadFailures)
{
    // Invalid tables are refused with nothing removed or written.
    target().putFile("terms_port_1.bin", {1});
    // Four values per term do not fit the five points of the axis.
    SystemTerms bad{twoSegments(), {{0, portTerms(4, 1, 0)}}};
    EXPECT_EQ(analyzerThread.run(writeSystemTermsFiles(memory.get(), bad)), generic(std::errc::invalid_argument));
    // Port 255 would need the file number 256, which the file names do not allow.
    SystemTerms port255{twoSegments(), {{255, portTerms(5, 1, 0)}}};
    EXPECT_EQ(analyzerThread.run(writeSystemTermsFiles(memory.get(), port255)), generic(std::errc::invalid_argument));
    SystemTerms noEt{twoSegments(), {{0, portTerms(5, 1, 0)}}};
    // The record now claims a transmission term it does not have.
    noEt.ports[0].kind = 2;
    EXPECT_EQ(analyzerThread.run(writeSystemTermsFiles(memory.get(), noEt)), generic(std::errc::invalid_argument));
    // The old port file is still there. A write that is accepted removes such files, so the check
    // has to come before the removal; otherwise a refused table would cost the stored one.
    EXPECT_EQ(names(), (std::vector<std::string>{"terms_port_1.bin"}));
    EXPECT_FALSE(makeSystemTerms(twoSegments(), {}));

    // Port files without a plan: nothing is read but the list.
    analyzer->clearLog();
    const auto noPlan = analyzerThread.run(readSystemTermsFile(memory.get()));
    ASSERT_FALSE(noPlan);
    EXPECT_EQ(noPlan.error(), generic(std::errc::no_such_file_or_directory));
    EXPECT_EQ(analyzer->log(SimUsbLogEntry::Kind::Control).size(), 2u); // header and one page

    // The first file listed for a port wins; a port file that does not fit the plan fails the read.
    target().clear();
    put("terms_fp.bin", serializeFrequencyPlanFile(kTermsTag, twoSegments()).value());
    put("terms_port_1.bin", serializePortTerms(portTerms(5, 1, 0)).value());
    // This name means port 0 as well. Its base of 50 gives other values, so the comparison below
    // shows which file was used.
    put("terms_port_01.bin", serializePortTerms(portTerms(5, 1, 50)).value());
    const auto first = analyzerThread.run(readSystemTermsFile(memory.get()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ports.at(0), portTerms(5, 1, 0));
    // Four values against a plan of five points. The whole read fails, although port 0 could still
    // be used.
    put("terms_port_2.bin", serializePortTerms(portTerms(4, 1, 0)).value());
    const auto misfit = analyzerThread.run(readSystemTermsFile(memory.get()));
    ASSERT_FALSE(misfit);
    EXPECT_EQ(misfit.error(), generic(std::errc::invalid_argument));
    // A plan without port files.
    target().clear();
    put("terms_fp.bin", serializeFrequencyPlanFile(kTermsTag, twoSegments()).value());
    EXPECT_EQ(analyzerThread.run(readSystemTermsFile(memory.get())).error(), generic(std::errc::no_such_file_or_directory));
}

TEST(SystemTermsConversion, PortsWithTheTermsTheyNeed)
{
    ErrorTerms terms(2, 3);
    for (int p = 0; p < 2; ++p) {
        terms.setEdTerm(p, termRamp(3, p));
        terms.setErTerm(p, termRamp(3, p + 1));
    }
    terms.setEsTerm(0, termRamp(3, 5)); // port 1 lacks Es
    terms.setEtTerm(0, 1, termRamp(3, 7));
    // Port 0 has ed, er and es and is taken; port 1 lacks es and is left out without an error.
    // With false no transmission term is asked for, so the one stored above is not copied.
    auto ports = portTermsFromErrorTerms(terms, false);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports.at(0).ed, termRamp(3, 0));
    EXPECT_FALSE(ports.at(0).et);
    // The conversion leaves the kind at 0 and does not choose 1 or 2 here.
    EXPECT_EQ(ports.at(0).kind, 0);
    terms.setEsTerm(1, termRamp(3, 6)); // now port 1 has Es but no Et towards it from port 0
    ports = portTermsFromErrorTerms(terms, true);
    ASSERT_EQ(ports.size(), 1u);
    // The term stored under (0, 1) becomes the et of port 0. Nothing is stored under (1, 0), so
    // port 1 is left out once transmission terms are required, even with its other three terms
    // complete.
    EXPECT_EQ(ports.at(0).et, termRamp(3, 7));
}

TEST_F(CorrectionFilesTest, ReceiverCorrectionsWrittenReadAndLookedUp)
{
    // The coefficients of port 1 equal the frequencies of their points. A lookup inside a segment
    // must therefore return the frequency itself.
    ReceiverCorrections corrections{{1, {twoSegments(), 30.0f, 99, {1, 2, 3, 5, 6}}},
                                    {2, {twoSegments(), 31.0f, 100, {2, 3, 4, 6, 7}}}};
    ASSERT_EQ(analyzerThread.run(writePortCorrectionFiles(memory.get(), corrections, nullptr)), std::error_code{});
    auto files = names();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"receiver_port_2.bin", "receiver_port_3.bin"}));
    const auto read = analyzerThread.run(readPortCorrectionFiles(memory.get()));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, corrections);

    auto tables = PortCorrectionTables::create(*read);
    ASSERT_TRUE(tables);
    struct Case
    {
        double f;
        std::optional<double> expected;
    };
    // In the gap 4.0 gives 3.0, the value held from the last point before it; interpolation would
    // give 4.0. Outside 1 to 6 there is no value at all, unlike the system terms, which keep their
    // end point.
    for (const Case& c : std::vector<Case>{{2.5, 2.5}, {4.0, 3.0}, {0.5, std::nullopt}, {6.5, std::nullopt},
                                           {1.0, 1.0}, {5.5, 5.5}, {6.0, 6.0}}) {
        SCOPED_TRACE(c.f);
        const auto value = tables->valueAt(1, c.f);
        // Has to stop the test on a mismatch: otherwise a value without an expected one would lead
        // to reading an empty optional below.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_NEAR(*value, *c.expected, 1e-12);
        }
    }
    EXPECT_FALSE(tables->valueAt(0, 2.0));
    EXPECT_EQ(tables->info(2).time, 100);
    EXPECT_EQ(tables->info(2).temperature, 31.0f);
    // A port without a correction yields an info with time 0 and no error, so callers cannot rely
    // on a failure here.
    EXPECT_EQ(tables->info(0).time, 0);

    // A map one coefficient short: SizesMismatch and nothing removed.
    ReceiverCorrections shortMap{{0, {twoSegments(), 0, 0, {1, 2, 3, 5}}}};
    EXPECT_EQ(analyzerThread.run(writePortCorrectionFiles(memory.get(), shortMap, nullptr)),
              cfe(CorrectionFileError::SizesMismatch));
    EXPECT_EQ(analyzerThread.run(writePortCorrectionFiles(memory.get(), {}, nullptr)),
              cfe(CorrectionFileError::NotEnoughData));
    // Both refused writes left the two files of the first write in place, so the map is checked
    // before old files are removed.
    EXPECT_EQ(names().size(), 2u);
    EXPECT_FALSE(PortCorrectionTables::create(shortMap));
    EXPECT_FALSE(PortCorrectionTables::create({}));
    // A repeated frequency makes no table.
    EXPECT_FALSE(PortCorrectionTables::create({{0, {axisOf({{1.0, 1.0, 3}}), 0, 0, {1, 2, 3}}}}));

    target().clear();
    EXPECT_EQ(analyzerThread.run(readPortCorrectionFiles(memory.get())).error(),
              generic(std::errc::no_such_file_or_directory));
}

TEST_F(CorrectionFilesTest, PowerCorrectorsFromTheTarget)
{
    put("power_port_1.bin", powerFile({PowerBand{}}).bytes);
    const auto correctors = analyzerThread.run(readPortPowerCorrectionFiles(memory.get()));
    ASSERT_TRUE(correctors) << correctors.error().message();
    // The file of port 1 is the file of index 0. Index 1 has no file and therefore no result.
    EXPECT_FALSE(correctors->correct(1, 1.5e9, 0));
    struct Case
    {
        const char* name;
        double f;
        double power;
        PowerSetting expected;
    };
    // A residual is the wanted power minus the power at a setting, and the smallest magnitude
    // chooses the setting. At 17 they are 27, 17 and 7, so setting 30 is taken with the highest
    // code 300. At -20 they are -10, -20 and -30, so setting 10 is taken with the lowest code 100.
    // At 0.5 setting 20 wins with 0.5. A residual of 0 gives the reference code 150. Below the
    // first point nothing is looked up: reference code and setting 0.
    const std::vector<Case> table{
        {"residual 0", 1e9, 0.0, {1e9, 150, 20}},
        {"residual 0 between points", 1.5e9, 10.0, {1.5e9, 150, 30}},
        {"all residuals positive", 1e9, 17.0, {1e9, 300, 30}},
        {"all residuals negative", 1e9, -20.0, {1e9, 100, 10}},
        {"below the first point", 0.5e9, 0.0, {0.5e9, 150, 0}},
        {"setting 20 between calibrated 10 and 30", 1e9, 0.5, {1e9, 202, 20}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(correctors->correct(0, c.f, c.power), c.expected);
    }
    // Above the last record: the last point of the last record.
    EXPECT_EQ(correctors->correct(0, 9e9, 0.0), (PowerSetting{9e9, 150, 20}));
}

// Equal residuals: the lowest setting index wins.
TEST(PowerCorrector, EqualResidualsTakeTheLowestSetting)
{
    PowerBand band;
    // Settings 10 and 20 now give the same power at both points, so only the order of the settings
    // can decide between them.
    band.powers = {0, 0, 10, 0, 0, 10};
    auto records = parsePowerCorrectionFile(powerFile({band}).bytes);
    ASSERT_TRUE(records);
    auto corrector = PortPowerCorrector::create(std::move(*records));
    ASSERT_TRUE(corrector);
    const PowerSetting s = corrector->correct(1e9, 2.0); // residuals 2, 2 and -8
    EXPECT_EQ(s.setting, 10);
    // The test is about the setting, so the code is only held to a range. At setting 10 the offset
    // 2 was recorded at code 200, which lies inside it.
    EXPECT_GE(s.code, 150);
    EXPECT_LE(s.code, 300);
}

TEST_F(CorrectionFilesTest, PowerCorrectorFailures)
{
    PowerBand second;
    second.start = 2e9; // touches the first band's stop
    second.stop = 3e9;
    put("power_port_1.bin", powerFile({PowerBand{}, second}).bytes);
    // Each band is valid by itself. The failure comes from the pair, because the first ends at 2
    // GHz where the second begins.
    EXPECT_EQ(analyzerThread.run(readPortPowerCorrectionFiles(memory.get())).error(),
              generic(std::errc::invalid_argument));

    // An offset of 0 repeats the reference node: the spline cannot be built.
    target().clear();
    PowerBand repeated;
    // This is the offset at the first point for setting 10 and code 100. The reference code 150
    // already stands at offset 0, so one offset would have two codes.
    repeated.offsets[0] = 0;
    put("power_port_1.bin", powerFile({repeated}).bytes);
    ::testing::internal::CaptureStderr();
    const auto failed = analyzerThread.run(readPortPowerCorrectionFiles(memory.get()));
    // The capture is ended before any assertion: an ASSERT that returned earlier would leave
    // stderr redirected for the tests that follow.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), generic(std::errc::invalid_argument));
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // message and leaves the detail after it open.
    EXPECT_EQ(err.rfind("Failed to create PortPowerCorrector: ", 0), 0u) << err;

    target().clear();
    EXPECT_EQ(analyzerThread.run(readPortPowerCorrectionFiles(memory.get())).error(),
              generic(std::errc::no_such_file_or_directory));
}

} // namespace
