// Touchstone reader: version 1 and version 2 syntax, options, counts, noise records and the
// reasons a file is refused, as a table of small files.
#include <netcalc/touchstone/touchstone.h>

#include <dud/utils/namedfile.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

using dud::Touchstone;
using dud::touchstone::Format;
using dud::touchstone::ParameterType;
using dud::touchstone::ReadError;
using dud::touchstone::TouchstoneData;
using C = std::complex<double>;

// One small file and what reading it must give. Either error is set, or check must be: the test
// calls check on every file that is read, and calling an empty std::function throws.
struct ReadCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Part of the input, not just a label: the suffix may state the port count. It is taken as
    // Latin-1, so a byte such as 0xB2 becomes one character.
    const char* fileName;
    QByteArray content;
    Format requested;
    std::optional<ReadError> error;                   // set: the file is refused for this reason
    std::function<void(const TouchstoneData&)> check; // otherwise: what it holds
};

// Compares the two parts separately with an absolute tolerance. Conversions from magnitude and
// angle need it, because the cosine of 90 degrees computed through a rounded pi is not exactly
// zero.
void expectNear(C actual, C expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.real(), expected.real(), tolerance) << "actual " << actual << " expected " << expected;
    EXPECT_NEAR(actual.imag(), expected.imag(), tolerance) << "actual " << actual << " expected " << expected;
}

// Gathers the frequencies in hertz, so that one vector comparison checks their count, order and
// values together.
std::vector<double> frequencies(const TouchstoneData& data)
{
    std::vector<double> result;
    for (int i = 0; i < data.network.pointsCount(); ++i)
        result.push_back(data.network.frequency(i));
    return result;
}

// One two-port point at 1 GHz: S11 = 0.5 at 90 degrees, both transfer terms 0.25 at 0 degrees, S22
// = 0.5 at -90 degrees. The equal transfer terms mean that this example does not show their order;
// the cases with [Two-Port Data Order] do.
const QByteArray partExample = "# GHz S MA R 50\n1 0.5 90 0.25 0 0.25 0 0.5 -90\n";

// Builds the table behind the parameterised test. Each case stands alone, so one can be added or
// removed without touching the others.
std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    cases.push_back({"MagnitudeAngleReadAsComplex",
                     "a.s2p",
                     partExample,
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         // A failed ASSERT leaves the lambda, which keeps the element reads below
                         // from indexing a matrix of another size.
                         ASSERT_EQ(d.network.portCount(), 2);
                         ASSERT_EQ(d.network.pointsCount(), 1);
                         EXPECT_EQ(d.network.frequency(0), 1e9);
                         // 0.5 at 90 degrees is 0.5·cos 90 + j·0.5·sin 90 = 0 + 0.5j.
                         expectNear(d.network(0, 0, 0), C(0, 0.5));
                         expectNear(d.network(1, 0, 0), C(0.25, 0));
                         expectNear(d.network(0, 1, 0), C(0.25, 0));
                         expectNear(d.network(1, 1, 0), C(0, -0.5));
                         EXPECT_EQ(d.options.referenceImpedance(), 50.0);
                         EXPECT_EQ(d.options.parameterType(), ParameterType::S);
                         // The options report the format the pairs are now in, which is the
                         // requested one, not the MA of the file's option line.
                         EXPECT_EQ(d.options.format(), Format::Real_Imaginary);
                         EXPECT_EQ(d.options.portCount(), 2);
                         EXPECT_TRUE(d.noiseData.isEmpty());
                     }});
    // The requested format equals the file's, so the pairs must be the very numbers of the file
    // and are compared exactly.
    cases.push_back({"PairsKeptInFileFormat",
                     "a.s2p",
                     partExample,
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.options.format(), Format::Magnitude_Angle);
                         EXPECT_EQ(d.network(0, 0, 0), C(0.5, 90));
                         EXPECT_EQ(d.network(1, 1, 0), C(0.5, -90));
                     }});
    cases.push_back({"PairsConvertedToDecibel",
                     "a.s2p",
                     partExample,
                     Format::Decibel_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         // Only the magnitude changes: 20·log10(0.5) is about -6.02 dB and the
                         // angle stays 90 degrees.
                         expectNear(d.network(0, 0, 0), C(20 * std::log10(0.5), 90));
                         expectNear(d.network(1, 0, 0), C(20 * std::log10(0.25), 0));
                     }});
    // The suffix is matched with its case: the same content is read as "a.s2p" and refused as
    // "a.S2P", since nothing in it states a port count.
    cases.push_back({"CapitalSuffixGivesNoPortCount",
                     "a.S2P",
                     partExample,
                     Format::Real_Imaginary,
                     ReadError::MissingPortCount,
                     {}});
    // A zero in the suffix counts as no statement at all, hence MissingPortCount. A zero in
    // [Number of Ports] is a stated but impossible count and gives InvalidPortCount, as
    // ZeroPortCount shows.
    cases.push_back({"ZeroPortSuffixGivesNoPortCount",
                     "a.s0p",
                     partExample,
                     Format::Real_Imaginary,
                     ReadError::MissingPortCount,
                     {}});
    // Only "s", a count without leading zeros in ASCII digits, and "p" state the count.
    for (const auto& [name, file] : {std::pair{"SuffixLeadingZero", "a.s02p"},
                                     {"SuffixWithLetter", "a.s2xp"},
                                     {"SuffixWithoutCount", "a.sp"},
                                     {"SuffixNegativeCount", "a.s-2p"},
                                     {"SuffixCountBeyondInt", "a.s99999999999p"},
                                     {"SuffixOtherDigit", "a.s\xb2p"}})
        cases.push_back({name, file, partExample, Format::Real_Imaginary, ReadError::MissingPortCount, {}});
    // The keyword supplies the count that the capital suffix does not, so a name refused above is
    // accepted here.
    cases.push_back({"NumberOfPortsWhateverTheName",
                     "a.S2P",
                     "[Version] 2.0\n# GHz S MA R 50\n[Number of Ports] 2\n[Network Data]\n"
                     "1 0.5 90 0.25 0 0.25 0 0.5 -90\n[End]\n",
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.options.portCount(), 2);
                         EXPECT_EQ(d.network(1, 0, 0), C(0.25, 0));
                     }});
    // -1 leaves the count from the file name in force. Other negative numbers do not have this
    // meaning: NegativePortCount refuses -7.
    cases.push_back({"NumberOfPortsMinusOneKeepsNameCount",
                     "a.s1p",
                     "[Number of Ports] -1\n1 2 3\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) { EXPECT_EQ(d.network.portCount(), 1); }});
    // Each value spells its own row and column, 12 being row 1, column 2 counted from one. It has
    // to land at (0, 1) counted from zero, so a swap would show.
    cases.push_back({"TwoPortOrder12_21KeepsFileOrder",
                     "a.ts",
                     "[Version] 2.0\n# GHz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
                     "[Network Data]\n1 11 0 12 0 21 0 22 0\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.network(0, 1, 0), C(12, 0));
                         EXPECT_EQ(d.network(1, 0, 0), C(21, 0));
                     }});
    // The file now lists 21 before 12, yet the matrix must be the same as in the case before: the
    // keyword changes how the line is read, not what the elements mean.
    cases.push_back({"TwoPortOrder21_12SwapsFileOrder",
                     "a.ts",
                     "[Version] 2.0\n# GHz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 21_12\n"
                     "[Network Data]\n1 11 0 21 0 12 0 22 0\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.network(0, 1, 0), C(12, 0));
                         EXPECT_EQ(d.network(1, 0, 0), C(21, 0));
                     }});
    cases.push_back({"NoOptionLineMeansGHzMagnitudeAngle50",
                     "a.s1p",
                     "2 0.5 180\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.network.frequency(0), 2e9);
                         expectNear(d.network(0, 0, 0), C(-0.5, 0));
                         EXPECT_EQ(d.options.referenceImpedance(), 50.0);
                     }});
    // R takes the number after it wherever the two stand, and kHz turns the frequency 1 into 1e3.
    // Requesting the file's dB format keeps -6 exact.
    cases.push_back({"OptionTokensInAnyCaseAndOrder",
                     "a.s1p",
                     "# r 75 db y khz\n1 -6 0\n",
                     Format::Decibel_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.network.frequency(0), 1e3);
                         EXPECT_EQ(d.options.parameterType(), ParameterType::Y);
                         EXPECT_EQ(d.options.referenceImpedance(), 75.0);
                         EXPECT_EQ(d.network(0, 0, 0), C(-6, 0));
                     }});
    // The second option line names only the unit, and what the first one set goes back to its
    // default: Z to S, RI to MA and 75 to 50. Had RI stayed in force, 0.5 and 90 would have been
    // converted as a real and an imaginary part.
    cases.push_back({"EachOptionLineReplacesTheRecord",
                     "a.s1p",
                     "# MHz Z RI R 75\n# HZ\n1 0.5 90\n",
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.network.frequency(0), 1.0);
                         EXPECT_EQ(d.options.parameterType(), ParameterType::S);
                         EXPECT_EQ(d.options.referenceImpedance(), 50.0);
                         EXPECT_EQ(d.network(0, 0, 0), C(0.5, 90));
                     }});
    // A complex reference neither refuses the file nor changes the reference, which stays at the
    // default 50.
    cases.push_back({"ComplexReferenceIsIgnored",
                     "a.s1p",
                     "# GHz S RI R (50+50j)\n1 0.5 0\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) { EXPECT_EQ(d.options.referenceImpedance(), 50.0); }});
    // The noise block has no keyword here. Its lines hold five numbers where a two-port point
    // takes nine, and its first frequency, 4, is below the last network frequency, 22.
    cases.push_back(
        {"VersionOneNoiseAfterNetwork",
         "a.s2p",
         "# GHz S MA R 50\n2 .95 -26 3.57 157 .04 76 .66 -14\n22 .60 -144 1.30 40 .14 40 .56 -85\n"
         "! noise\n4 .7 .64 69 .38\n18 2.7 .46 -33 .40\n",
         Format::Magnitude_Angle,
         {},
         [](const TouchstoneData& d) {
             // The two noise lines must not show up as further network points.
             EXPECT_EQ(frequencies(d), (std::vector<double>{2e9, 22e9}));
             ASSERT_EQ(d.noiseData.size(), 2);
             // Noise frequencies stay in the unit of the file: 4 remains 4.0, while the network's
             // 2 became 2e9.
             EXPECT_EQ(d.noiseData[0].frequency, 4.0);
             EXPECT_EQ(d.noiseData[0].minimumNoiseFigure, 0.7);
             EXPECT_EQ(d.noiseData[1].frequency, 18.0);
             EXPECT_EQ(d.noiseData[1].optimumReflectionAngle, -33.0);
             EXPECT_EQ(d.noiseData[1].effectiveNoiseResistance, 0.40);
         }});
    // The bare "#" gives the default options, so 2 is in GHz and the pairs are magnitude and
    // angle. [Reference] names one impedance per port.
    cases.push_back({"VersionTwoNoiseData",
                     "a.ts",
                     "[Version] 2.0\n#\n[Number of Ports] 2\n[Number of Frequencies] 1\n"
                     "[Number of Noise Frequencies] 1\n[Reference] 50 25.0\n[Network Data]\n"
                     "2 .95 -26 3.57 157 .04 76 .66 -14\n[Noise Data]\n4 .7 .64 69 19\n[End]\n",
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.options.referenceImpedance(0), 50.0);
                         EXPECT_EQ(d.options.referenceImpedance(1), 25.0);
                         ASSERT_EQ(d.noiseData.size(), 1);
                         EXPECT_EQ(d.noiseData[0].effectiveNoiseResistance, 19.0);
                     }});
    // No count is declared for the frequencies or the noise records, so the keywords alone divide
    // the blocks. Both records are kept, although the network has one port.
    cases.push_back(
        {"NoiseRecordsBeforeEndAreKept",
         "a.ts",
         "[Number of Ports] 1\n[Network Data]\n1 1 0\n[Noise Data]\n4 .7 .64 69 19\n5 .7 .64 69 19\n"
         "[End]\n",
         Format::Magnitude_Angle,
         {},
         [](const TouchstoneData& d) { EXPECT_EQ(d.noiseData.size(), 2); }});
    // A noise block that is opened has to hold a record; meeting the next keyword at once refuses
    // the whole file, although its network point is complete.
    cases.push_back({"NoiseDataFollowedByKeywordOnly",
                     "a.ts",
                     "[Number of Ports] 1\n[Network Data]\n1 1 0\n[Noise Data]\n[End]\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidNoiseData,
                     {}});
    // "Lower" is a known word but such a matrix is not read. The reason differs from that of a
    // word that is not known at all, which the next case tests.
    cases.push_back({"MatrixFormatLower",
                     "a.ts",
                     "[Number of Ports] 2\n[Matrix Format] Lower\n[Network Data]\n1 1 0\n2 0 3 0\n",
                     Format::Magnitude_Angle,
                     ReadError::UnsupportedMatrixFormat,
                     {}});
    cases.push_back({"MatrixFormatUnknown",
                     "a.ts",
                     "[Number of Ports] 1\n[Matrix Format] Diagonal\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidMatrixFormat,
                     {}});
    // Two references fit neither reading for three ports: one for all of them, or one for each.
    cases.push_back({"ReferenceCountNeitherOneNorPortCount",
                     "a.s3p",
                     "[Reference] 50 75\n[Network Data]\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidReference,
                     {}});
    // One good number before the bad one does not save the line: the file is refused rather than
    // read with 50.
    cases.push_back({"ReferenceNotANumber",
                     "a.s1p",
                     "[Reference] 50 abc\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidReference,
                     {}});
    // With nothing after the keyword, the references are taken from the next line, whose comment
    // is cut off first. That line must not be counted as data, so one point remains.
    cases.push_back({"ReferenceOnTheNextLine",
                     "a.s1p",
                     "[Reference]\n50 ! port 1\n[Network Data]\n1 0.5 0\n",
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.options.referenceImpedances(), QList<double>{50.0});
                         EXPECT_EQ(d.network.pointsCount(), 1);
                     }});
    // The keyword waits for a line that does not come, which must end in a refusal and not in the
    // default reference.
    cases.push_back({"ReferenceAtEndOfInput",
                     "a.s1p",
                     "[Reference]\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidReference,
                     {}});
    // Tabs and runs of blanks separate numbers alike, and a "!" ends a number even without a blank
    // before it: "0.2!x" is 0.2.
    cases.push_back({"CommentsAndTabsInData",
                     "a.s1p",
                     "# Hz S RI\n1\t0.5\t0.25 ! first\n\t2 \t 0.1 0.2!x\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(frequencies(d), (std::vector<double>{1.0, 2.0}));
                         EXPECT_EQ(d.network(0, 0, 1), C(0.1, 0.2));
                     }});
    // The mark has to be dropped before the first line is looked at, or its "!" would not be the
    // first character. The carriage return must not cling to the last number, 3.
    cases.push_back({"WindowsLineEndsAndByteOrderMark",
                     "a.s1p",
                     "\xEF\xBB\xBF! c\r\n# Hz S RI\r\n1 2 3\r\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) { EXPECT_EQ(d.network(0, 0, 0), C(2, 3)); }});
    // Once the three declared points are read the network is complete. The lines for 4 and 5 are
    // neither added to it nor taken as noise.
    cases.push_back({"DeclaredFrequenciesStopTheNetwork",
                     "a.ts",
                     "[Number of Ports] 1\n[Number of Frequencies] 3\n# Hz S RI\n[Network Data]\n"
                     "1 1 0\n2 2 0\n3 3 0\n4 4 0\n5 5 0\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(frequencies(d), (std::vector<double>{1, 2, 3}));
                         EXPECT_TRUE(d.noiseData.isEmpty());
                     }});
    // The declared count is a limit, not a promise: two points are enough. Room for all 2000000000
    // would take 24 bytes each, a double and a complex pair, or 48 GB, so the number must not be
    // used as it stands to size the lists.
    cases.push_back({"FewerPointsThanDeclared",
                     "a.ts",
                     "[Number of Ports] 1\n[Number of Frequencies] 2000000000\n# Hz S RI\n[Network Data]\n"
                     "1 1 0\n2 2 0\n[End]\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) { EXPECT_EQ(d.network.pointsCount(), 2); }});
    // Data may start without [Network Data] once the port count is known. The unit of the option
    // line still applies: 1 becomes 1e6.
    cases.push_back(
        {"VersionTwoDataWithoutNetworkKeyword",
         "a.ts",
         "[Version] 2.0\n# MHz Z MA\n[Number of Ports] 1\n[Number of Frequencies] 2\n1 11 10\n2 12 20\n",
         Format::Magnitude_Angle,
         {},
         [](const TouchstoneData& d) {
             EXPECT_EQ(frequencies(d), (std::vector<double>{1e6, 2e6}));
             EXPECT_EQ(d.options.parameterType(), ParameterType::Z);
         }});
    // After [Network Data] an unknown keyword is passed over; before it, as in UnknownKeyword, the
    // file is refused.
    cases.push_back({"KeywordAfterNetworkDataIsSkipped",
                     "a.ts",
                     "[Number of Ports] 1\n[Network Data]\n[Anything at all]\n1 1 0\n",
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) { EXPECT_EQ(d.network.pointsCount(), 1); }});
    // One point takes 33 numbers, a frequency and 16 pairs, gathered over four lines. Only the
    // first of them starts with a frequency.
    cases.push_back({"FourPortRowsOnSeparateLines",
                     "a.s4p",
                     "# GHz S RI\n1 11 0 12 0 13 0 14 0\n 21 0 22 0 23 0 24 0\n31 0 32 0 33 0 34 0\n"
                     "41 0 42 0 43 0 44 0\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         // The formula rebuilds the number the file holds: row 2, column 3 counted
                         // from zero gives 10·3 + 3 + 1 = 34. The rows are in plain order, without
                         // the swap of two-port files.
                         for (int r = 0; r < 4; ++r)
                             for (int c = 0; c < 4; ++c)
                                 EXPECT_EQ(d.network(r, c, 0), C(10 * (r + 1) + c + 1, 0));
                     }});
    // The last line has five of the nine numbers a point needs. The point before it is kept and
    // the file is still accepted; with no complete point at all it is refused, as in
    // NoCompletePoint.
    cases.push_back({"TruncatedLastPointIsDropped",
                     "a.s2p",
                     "1 1 0 0 0 0 0 1 0\n2 1 0 0 0\n",
                     Format::Magnitude_Angle,
                     {},
                     [](const TouchstoneData& d) { EXPECT_EQ(d.network.pointsCount(), 1); }});

    // The matrix was laid out for two ports when its data began, so the later 3 must alter neither
    // the network nor the options, and the two have to agree.
    cases.push_back({"PortCountAfterTheNetworkDoesNotChangeIt",
                     "a.ts",
                     "[Number of Ports] 2\n[Network Data]\n1 1 0 2 0 3 0 4 0\n[Number of Ports] 3\n[End]\n",
                     Format::Real_Imaginary,
                     {},
                     [](const TouchstoneData& d) {
                         EXPECT_EQ(d.network.portCount(), 2);
                         EXPECT_EQ(d.options.portCount(), 2);
                         EXPECT_EQ(d.network(1, 1, 0), C(4, 0));
                     }});

    // Refusals.
    cases.push_back({"EmptyFile", "a.s1p", "", Format::Magnitude_Angle, ReadError::EmptyFile, {}});
    // Blank lines and comments count as content, so the reason is NoData; EmptyFile is for a file
    // of no bytes.
    cases.push_back(
        {"OnlyComments", "a.s1p", "! nothing\n\n   \n", Format::Magnitude_Angle, ReadError::NoData, {}});
    // The line after [End] would be a valid point for one port, but nothing more than the marker
    // is expected there.
    cases.push_back({"ContentAfterEnd",
                     "a.s1p",
                     "[End]\n1 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::ContentAfterEnd,
                     {}});
    // No network data has started yet, and there an unknown keyword is an error, since ignoring it
    // could change the meaning of the data that follows.
    cases.push_back({"UnknownKeyword",
                     "a.ts",
                     "[Mixed-Mode Order] D2,3\n",
                     Format::Magnitude_Angle,
                     ReadError::UnknownKeyword,
                     {}});
    cases.push_back({"VersionWithoutValue",
                     "a.s1p",
                     "[Version]\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidVersion,
                     {}});
    // The count must be a whole number: 2.5 is refused, not cut to 2.
    cases.push_back({"NumberOfPortsNotInteger",
                     "a.ts",
                     "[Number of Ports] 2.5\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidNumberOfPorts,
                     {}});
    // 99999999999 does not fit a 32-bit int, so no count can be read from it. Compare
    // AbsurdPortCount, whose number fits and is refused for its size.
    cases.push_back({"NumberOfPortsOutOfRange",
                     "a.ts",
                     "[Number of Ports] 99999999999\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidNumberOfPorts,
                     {}});
    // A declared count that cannot be read refuses the file, though the keyword itself may be left
    // out.
    cases.push_back({"NumberOfFrequenciesNotInteger",
                     "a.ts",
                     "[Number of Frequencies] many\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidNumberOfFrequencies,
                     {}});
    cases.push_back({"NumberOfNoiseFrequenciesNotInteger",
                     "a.ts",
                     "[Number of Noise Frequencies] x\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidNumberOfNoiseFrequencies,
                     {}});
    // The .ts suffix states no count, so the size of a point is unknown when the data begins. The
    // keyword itself triggers the refusal's condition, before any number could be placed.
    cases.push_back({"NetworkKeywordWithoutPortCount",
                     "a.ts",
                     "[Network Data]\n1 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::MissingPortCount,
                     {}});
    // 2000000000 fits an int, but its square, 4·10^18 elements per point, could not be stored. The
    // count has to be refused before anything is sized by it.
    cases.push_back({"AbsurdPortCount",
                     "a.ts",
                     "[Number of Ports] 2000000000\n[Network Data]\n1 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidPortCount,
                     {}});
    cases.push_back({"ZeroPortCount",
                     "a.ts",
                     "[Number of Ports] 0\n1 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidPortCount,
                     {}});
    // -1 is the one negative value with a meaning of its own (see
    // NumberOfPortsMinusOneKeepsNameCount); -7 is an error.
    cases.push_back({"NegativePortCount",
                     "a.ts",
                     "[Number of Ports] -7\n1 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidPortCount,
                     {}});
    // The first number of a point has its own reason, which tells a bad frequency from a bad
    // parameter value.
    cases.push_back({"FrequencyNotANumber",
                     "a.s1p",
                     "f 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidFrequency,
                     {}});
    // The last token is the letter O, not a zero.
    cases.push_back(
        {"ValueNotANumber", "a.s1p", "1 1 O\n", Format::Magnitude_Angle, ReadError::InvalidValue, {}});
    // The comma is no separator either: if it were, the line would hold four numbers and the
    // reason would be TooManyValues.
    cases.push_back({"DecimalCommaIsNotANumber",
                     "a.s1p",
                     "1 1,5 0\n",
                     Format::Magnitude_Angle,
                     ReadError::InvalidValue,
                     {}});
    // A one-port point is three numbers. The fourth must not be taken as the frequency of a next
    // point, because a point starts on a line of its own.
    cases.push_back({"TooManyValuesInAPoint",
                     "a.s1p",
                     "1 1 0 0\n",
                     Format::Magnitude_Angle,
                     ReadError::TooManyValues,
                     {}});
    // The first line is one number short. The 2 of the next line fills the gap as the ninth
    // number, and eight more are left over on that line. Refusing here keeps later points from
    // being read shifted by one.
    cases.push_back({"MissingValueJoinsTheNextPoint",
                     "a.s2p",
                     "1 1 0 0 0 0 0 1\n2 1 0 0 0 0 0 1 0\n",
                     Format::Magnitude_Angle,
                     ReadError::TooManyValues,
                     {}});
    // Five of nine numbers and then the end: the unfinished point is dropped, and as no other is
    // left the result is NoData.
    cases.push_back({"NoCompletePoint",
                     "a.s2p",
                     "# GHz S RI\n1 1 0 0 0\n",
                     Format::Magnitude_Angle,
                     ReadError::NoData,
                     {}});
    return cases;
}

// Holds no state; it only gives the parameterised test its name and its parameter type.
class TouchstoneReadTable : public ::testing::TestWithParam<ReadCase>
{
};

// Writes the case's file into a folder of its own, reads it through both entry points, and then
// compares either the reason or the contents.
TEST_P(TouchstoneReadTable, Reads)
{
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromLatin1(c.fileName));
    {
        // The inner block closes the file, and so writes out what is buffered, before the reader
        // opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    const auto result = Touchstone::readWithReason(path, c.requested);
    // The variant without a reason must accept and refuse the same files as the one with it.
    const auto optional = Touchstone::read(path, c.requested);
    EXPECT_EQ(result.has_value(), optional.has_value());
    if (c.error) {
        ASSERT_FALSE(result.has_value()) << "expected a refusal";
        EXPECT_EQ(result.error(), *c.error) << dud::touchstone::describe(result.error());
        return;
    }
    ASSERT_TRUE(result.has_value()) << dud::touchstone::describe(result.error());
    EXPECT_TRUE(result->network.isValid());
    // Comes last because it needs a result. An ASSERT that fails inside the lambda ends the lambda
    // alone.
    c.check(*result);
}

// The name function puts the case's own name in place of a running number, so a failure can be
// found in the table, and adding a case does not rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, TouchstoneReadTable, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TouchstoneRead, MissingFileCannotBeOpened)
{
    const auto result =
        Touchstone::readWithReason(QStringLiteral("/nonexistent/folder/a.s2p"), Format::Real_Imaginary);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ReadError::CannotOpen);
    EXPECT_FALSE(Touchstone::read(QStringLiteral("/nonexistent/folder/a.s2p"), Format::Real_Imaginary));
}

// A name that is not a regular file is refused at once: a FIFO without a writer does not hold the
// reader, and a device that never ends (/dev/zero, /dev/urandom) is not read. A file larger than a
// Touchstone file may be (sparse here, so it costs no disk) is refused before it is read, and one
// of NUL bytes within the limit as soon as its first line is longer than a line may be.
TEST(TouchstoneRead, OnlyRegularFilesWithinTheLimitAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.s2p"));
    // Nobody opens the other end, so an ordinary blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.s2p"));
    // The path itself is a symbolic link with an ordinary .s2p name. What counts is the device it
    // leads to, so the check has to follow the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString random = dir.filePath(QStringLiteral("random.s2p"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), random));
    const QString huge = dir.filePath(QStringLiteral("huge.s2p"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must give TooLarge.
        ASSERT_TRUE(file.resize(dud::utils::fileLimits::touchstone + 1));
    }
    const QString nul = dir.filePath(QStringLiteral("nul.s2p"));
    {
        QFile file(nul);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exactly at the limit, so the size check lets it through and the line length has to stop
        // the reading. Growing the file fills it with NUL bytes, among which there is no line
        // break.
        ASSERT_TRUE(file.resize(dud::utils::fileLimits::touchstone));
    }
    // The same behind the byte-order mark of UTF-16: decoded a piece at a time, not whole.
    const QString wide = dir.filePath(QStringLiteral("wide.s2p"));
    {
        QFile file(wide);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The mark is written first; growing the file afterwards keeps it and adds zeros up to the
        // same limit, with the two bytes counted in.
        ASSERT_EQ(file.write("\xFF\xFE"), 2);
        ASSERT_TRUE(file.resize(dud::utils::fileLimits::touchstone));
    }
    // The folder itself is among the paths: it exists and can be named, but is no regular file.
    const std::vector<std::pair<QString, ReadError>> cases = {
        {fifo, ReadError::NotRegularFile},
        {zero, ReadError::NotRegularFile},
        {random, ReadError::NotRegularFile},
        {dir.path(), ReadError::NotRegularFile},
        {huge, ReadError::TooLarge},
        {nul, ReadError::LineTooLong},
        {wide, ReadError::LineTooLong},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path.toStdString());
        const auto result = Touchstone::readWithReason(path, Format::Real_Imaginary);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), error);
    }
}

// UTF-16 files of either byte order and UTF-32 are decoded a piece at a time: the pieces cut
// characters (a comment in Cyrillic) and lines anywhere, and every point comes through.
TEST(TouchstoneRead, Utf16FileIsDecoded)
{
    QTemporaryDir dir;
    // The Cyrillic letters have a non-zero high byte in UTF-16, unlike the digits, so a wrong byte
    // order or a cut within a character would spoil them.
    QString text = QStringLiteral("! \u0438\u0437\u043c\u0435\u0440\u0435\u043d\u0438\u0435\n# Hz S RI\n");
    constexpr int points = 20000;
    // With at least ten characters a line the text is over 400 kB in UTF-16. Each p·0.5 has at
    // most five significant digits, so its text states it exactly and the results can be compared
    // without a tolerance.
    for (int p = 1; p <= points; ++p)
        text += QStringLiteral("%1 %2 3 ! \u0442\n").arg(p).arg(p * 0.5);
    const std::pair<const char*, QStringConverter::Encoding> encodings[] = {
        {"le", QStringConverter::Utf16LE}, {"be", QStringConverter::Utf16BE}, {"32", QStringConverter::Utf32LE}};
    for (const auto& [name, encoding] : encodings) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QStringLiteral("u%1.s1p").arg(QLatin1String(name)));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The mark at the start is needed: neither the file name nor the content says
            // otherwise which encoding was used.
            QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
            file.write(encoder.encode(text));
        }
        const auto result = Touchstone::readWithReason(path, Format::Real_Imaginary);
        ASSERT_TRUE(result.has_value()) << dud::touchstone::describe(result.error());
        // A line lost or split where two pieces meet would change the count or refuse the file.
        ASSERT_EQ(result->network.pointsCount(), points);
        EXPECT_EQ(result->network(0, 0, 0), C(0.5, 3));
        // The last point shows that the values are still in step at the end: 20000·0.5 = 10000.
        EXPECT_EQ(result->network(0, 0, points - 1), C(points * 0.5, 3));
    }
}

// Large files whose first point misjudges the count: a comment before it (too few points
// expected: the lists grow) and a short first line (too many: the room beyond is given back).
// Every point must hold what its line says, none left from room that was never written. The
// larger files are read in parts by helper threads, which write their points into the lists.
TEST(TouchstoneRead, LargeFilesHoldEveryPoint)
{
    // Each layout makes the first line a poor guide to the rest in its own way, or sets another
    // number of ports, with enough points to make the file large.
    struct Layout
    {
        const char* name;
        QByteArray beforeFirstPoint;
        // Writes the first frequency as "1.000" instead of a number of fourteen characters, so the
        // first line is shorter than those after it.
        bool shortFirstLine;
        int points;
        int ports = 1;
    };
    const Layout layouts[] = {{"LongCommentFirst", "! " + QByteArray(4000, 'x') + "\n", false, 20000},
                              {"CommentFirst", "! " + QByteArray(40, 'x') + "\n", false, 20000},
                              {"ShortFirstLine", QByteArray(), true, 20000},
                              {"MorePointsThanTheFirstStorage", QByteArray(), true, 240000},
                              {"TwoPorts", QByteArray(), false, 30000, 2},
                              {"TwoPortsCommentFirst", "! " + QByteArray(200, 'x') + "\n", false, 30000, 2},
                              {"FourPorts", QByteArray(), false, 9000, 4},
                              {"FourPortsShortFirstLine", QByteArray(), true, 9000, 4}};
    // Parameter (row, col) of point p.
    const auto value = [](int p, int row, int col) { return C(p * 0.5 + row, -p * 0.25 - col); };
    // Used both for writing the file and for checking the result, so the special first point is
    // stated in one place. It is still below the second frequency, which keeps the order rising.
    const auto frequencyOf = [](const Layout& layout, int p) {
        return (layout.shortFirstLine && p == 0) ? 1.0 : 1e9 + p * 1000.0;
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int points = layout.points;
        const int ports = layout.ports;
        QByteArray content = "# Hz S RI R 50\n" + layout.beforeFirstPoint;
        for (int p = 0; p < points; ++p) {
            content += QByteArray::number(frequencyOf(layout, p), 'f', 3);
            for (int row = 0; row < ports; ++row)
                for (int col = 0; col < ports; ++col) {
                    // Two-port files list S11 S21 S12 S22.
                    const C v = ports == 2 ? value(p, col, row) : value(p, row, col);
                    // Six decimals state the values exactly, since they are multiples of 0.25.
                    // That is what allows the check below to use == on doubles.
                    content += ' ' + QByteArray::number(v.real(), 'f', 6) + ' ' +
                               QByteArray::number(v.imag(), 'f', 6);
                }
            content += '\n';
        }
        QTemporaryDir dir;
        // The suffix is the only statement of the port count in these files.
        const QString path = dir.filePath(QStringLiteral("large.s%1p").arg(ports));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto result = Touchstone::readWithReason(path, Format::Real_Imaginary);
        ASSERT_TRUE(result.has_value()) << dud::touchstone::describe(result.error());
        ASSERT_EQ(result->network.pointsCount(), points);
        // Wrong points are counted rather than reported one by one, because a misplaced part could
        // otherwise print up to 240000 failures.
        int wrong = 0;
        for (int p = 0; p < points; ++p) {
            bool same = result->network.frequency(p) == frequencyOf(layout, p);
            // Compares in matrix order for two ports as well, so the swap made when writing must
            // have been undone by the reader.
            for (int row = 0; row < ports; ++row)
                for (int col = 0; col < ports; ++col)
                    same = same && result->network(row, col, p) == value(p, row, col);
            wrong += same ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The parameter lists of a network read from a file, and of its copies: writing into one
// parameter of one copy changes nothing else, appending a point reaches every list, and the
// storage a copy shares outlives whichever holder goes first.
TEST(TouchstoneRead, ParameterListsOfAReadNetworkAreIndependent)
{
    constexpr int ports = 4;
    constexpr int points = 3000;
    // The value for a parameter, numbered row by row, at point p. Two real parts can meet, as for
    // parameter 0 at p = 1000 and parameter 1 at p = 0, but then the imaginary parts differ (-0.1
    // and -1), so a mix-up shows.
    auto expected = [](int parameter, int p) { return C(parameter + p * 1e-3, -parameter - p * 1e-4); };
    QByteArray content = "# Hz S RI R 50\n";
    for (int p = 0; p < points; ++p) {
        content += QByteArray::number(1e6 + p, 'f', 0);
        // Seventeen significant digits bring back the same double, so the comparisons can be
        // exact.
        for (int i = 0; i < ports * ports; ++i)
            content += ' ' + QByteArray::number(expected(i, p).real(), 'g', 17) + ' ' +
                       QByteArray::number(expected(i, p).imag(), 'g', 17);
        content += '\n';
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.s4p"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto read = Touchstone::read(path, Format::Real_Imaginary);
    ASSERT_TRUE(read.has_value());
    // True when every parameter still has its first 3000 values. One element may differ: point 7
    // of changedParameter must then hold changedValue; -1 matches no parameter and expects no
    // change.
    auto holds = [&](const dud::NetworkData& data, int changedParameter, C changedValue) {
        int wrong = 0;
        for (int i = 0; i < ports * ports; ++i) {
            // The size is tested with "less than", so a list that has grown by a point still
            // passes on its old values, while a short one is rejected before it is indexed.
            const auto values = data(i / ports, i % ports);
            if (values.size() < std::size_t(points))
                return false;
            for (int p = 0; p < points; ++p) {
                const C want = (i == changedParameter && p == 7) ? changedValue : expected(i, p);
                wrong += values[std::size_t(p)] != want ? 1 : 0;
            }
        }
        return wrong == 0;
    };
    // Fixes the starting state; without it a later failure could come from the reading instead of
    // the copying.
    ASSERT_TRUE(holds(read->network, -1, {}));

    // Kept behind a pointer so that the copy can be destroyed at a chosen moment below.
    auto copy = std::make_unique<dud::NetworkData>(read->network);
    (*copy)(2, 1)[7] = C(42, 42);
    // Row 2, column 1 is parameter 2·4 + 1 = 9. The copy must show the new value there, and the
    // original, checked next, must not.
    EXPECT_TRUE(holds(*copy, 2 * ports + 1, C(42, 42)));
    EXPECT_TRUE(holds(read->network, -1, {}));

    // One value per parameter, 16 for four ports, in the same row-by-row order.
    QList<C> line;
    for (int i = 0; i < ports * ports; ++i)
        line.append(C(i, i));
    // The original grows while the copy is alive and is then destroyed. The copy must keep its
    // length of 3000, its own change and valid storage.
    ASSERT_TRUE(read->network.addLine(2e9, std::move(line)));
    read.reset();
    for (int i = 0; i < ports * ports; ++i)
        EXPECT_EQ(copy->data(i / ports, i % ports).size(), std::size_t(points));
    EXPECT_TRUE(holds(*copy, 2 * ports + 1, C(42, 42)));

    // The last holder alone may grow its list in place.
    dud::NetworkData last = std::move(*copy);
    // After the move and this reset, last is the only network left, which is the situation the
    // next append is meant to test.
    copy.reset();
    QList<C> more;
    for (int i = 0; i < ports * ports; ++i)
        more.append(C(-i, i));
    // Growing may move the values, so the old points are checked again below together with the new
    // one.
    ASSERT_TRUE(last.addLine(3e9, std::move(more)));
    EXPECT_EQ(last.pointsCount(), points + 1);
    // The changed element must survive the append as well, not just the values that came from the
    // file.
    EXPECT_TRUE(holds(last, 2 * ports + 1, C(42, 42)));
    // The new point has index 3000, just past the old ones. Each list has to have received its own
    // value: parameter 9, at row 2 and column 1, gets (-9, 9).
    for (int i = 0; i < ports * ports; ++i)
        EXPECT_EQ(last(i / ports, i % ports, points), C(-i, i));
}

} // namespace
