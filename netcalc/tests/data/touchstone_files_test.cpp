// The reference Touchstone files that scikit-rf cannot read (version 2 keywords, other
// parameters, byte-order marks, other encodings): their values as the files state them, or
// the reason they are refused. Skipped when the reference folder is absent.
#include <netcalc/touchstone/touchstone.h>

#include <test_env.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using dud::Touchstone;
using dud::touchstone::Format;
using dud::touchstone::ParameterType;
using dud::touchstone::ReadError;
using C = std::complex<double>;

// One expected matrix element. The indexes count from zero and stand in the order point, row,
// column, while the network is called as (row, col, point), so the comparison in the test has to
// reorder them.
struct Value
{
    int point, row, col;
    // The two numbers of the pair in the requested format: real and imaginary part, or, for
    // Magnitude_Angle, the magnitude in real() and the angle in degrees in imag().
    C pair;
};

// A row with an error set is checked for that reason alone; the fields after it matter only when
// the file is expected to be read.
struct FileCase
{
    const char* file;
    Format requested;
    std::optional<ReadError> error;
    int ports = 0;
    // In hertz, whatever unit the file uses; the size of this list is also the expected number of
    // points.
    std::vector<double> frequencies;
    ParameterType parameter = ParameterType::S;
    std::vector<double> references;
    // A sample of elements, not the whole matrix, so a row may list as few as it needs.
    std::vector<Value> values;
    int noiseRecords = 0;
};

// Sets just the three fields a refusal needs and leaves the later ones at their defaults.
FileCase refused(const char* file, Format requested, ReadError error)
{
    FileCase c;
    c.file = file;
    c.requested = requested;
    c.error = error;
    return c;
}

std::vector<FileCase> fileCases()
{
    const C a(1, -1), b(-1, 1);
    // Only row 1, column 0 holds b, so swapping the two off-diagonal elements of the two-port
    // would show.
    const std::vector<Value> encodingValues = {{0, 0, 0, a}, {0, 1, 0, b}, {0, 0, 1, a}, {0, 1, 1, a}};
    const std::vector<double> mhz5 = {100e6, 200e6, 300e6, 400e6, 500e6};
    // Shared by a .s2p and a .ts row, which must therefore give the same H parameters.
    const std::vector<Value> hValues = {
        {0, 0, 0, {.95, -26}}, {0, 1, 0, {3.57, 157}}, {0, 0, 1, {.04, 76}}, {0, 1, 1, {.66, -14}}};
    // Rows are filled by position: the {} in third place is an empty error, and a row that stops
    // after its values expects no noise records.
    return {
        {"test_encoding_ISO-8859-1.s2p", Format::Real_Imaginary, {}, 2, {1e9}, ParameterType::S, {50}, encodingValues},
        {"test_encoding_UTF-8-SIG.s2p", Format::Real_Imaginary, {}, 2, {1e9}, ParameterType::S, {50}, encodingValues},
        refused("comments.s3p", Format::Real_Imaginary, ReadError::NoData),
        // Only the first line after an empty [Reference] holds references; the next one is
        // taken as data and no point completes.
        refused("ts/ansys.ts", Format::Magnitude_Angle, ReadError::NoData),
        refused("ts/ex_1.ts", Format::Magnitude_Angle, ReadError::NoData),
        {"ts/ex_2.ts", Format::Magnitude_Angle, {}, 1, {1e6, 2e6, 3e6, 4e6, 5e6}, ParameterType::Z, {50},
         {{0, 0, 0, {11, 10}}, {4, 0, 0, {15, 50}}}},
        {"ts/ex_3.ts", Format::Magnitude_Angle, {}, 2, {1e9, 2e9}, ParameterType::S, {50},
         {{0, 0, 0, {111, 0}}, {0, 1, 0, {121, 0}}, {0, 0, 1, {112, 0}}, {1, 1, 1, {222, 0}}}},
        {"ts/ex_5.ts", Format::Magnitude_Angle, {}, 4, {5e9, 6e9}, ParameterType::S, {50, 75, 0.01, 0.01},
         {{0, 0, 0, {0.60, 161.24}}, {0, 1, 1, {0.60, 161.20}}, {1, 3, 0, {0.53, -79.34}}}},
        refused("ts/ex_6.ts", Format::Magnitude_Angle, ReadError::InvalidReference),
        {"ts/ex_7.ts", Format::Magnitude_Angle, {}, 1, mhz5, ParameterType::Z, {20},
         {{0, 0, 0, {74.25, -4}}, {4, 0, 0, {0.75, -89}}}},
        {"ts/ex_9.s1p", Format::Magnitude_Angle, {}, 1, mhz5, ParameterType::Z, {75},
         {{0, 0, 0, {0.99, -4}}, {2, 0, 0, {0.707, -45}}}},
        {"ts/ex_10.ts", Format::Magnitude_Angle, {}, 1, mhz5, ParameterType::Z, {20},
         {{1, 0, 0, {60, -22}}, {3, 0, 0, {30, -62}}}},
        {"ts/ex_11.s2p", Format::Magnitude_Angle, {}, 2, {2e3}, ParameterType::H, {1}, hValues},
        {"ts/ex_12.ts", Format::Magnitude_Angle, {}, 2, {2e3}, ParameterType::H, {1}, hValues},
        {"ts/ex_12_g.ts", Format::Magnitude_Angle, {}, 2, {2e3}, ParameterType::G, {1},
         {{0, 0, 0, {1.03818, 13.03373}}, {0, 1, 0, {5.61562, 4.03729}}, {0, 0, 1, {0.06292, -76.627}}}},
        refused("ts/ex_16.ts", Format::Magnitude_Angle, ReadError::UnknownKeyword),
        {"ts/ex_17.ts", Format::Magnitude_Angle, {}, 2, {2e9, 22e9}, ParameterType::S, {50, 25},
         {{0, 1, 0, {3.57, 157}}, {1, 0, 1, {.14, 40}}}, 2},
    };
}

TEST(TouchstoneReferenceFiles, ReadAsTheFilesState)
{
    const QString root = dud::test::testDataDir() + QStringLiteral("/touchstone");
    // The folder setting is tested by itself because with an empty one the root would become the
    // absolute path "/touchstone".
    if (dud::test::testDataDir().isEmpty() || !QFileInfo(root).isDir())
        GTEST_SKIP() << "reference files absent";
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.file);
        const auto result = Touchstone::readWithReason(root + QLatin1Char('/') + QLatin1String(c.file), c.requested);
        // For a refused file the reason is compared too, so a refusal for another cause fails the
        // row.
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error) << dud::touchstone::describe(result.error());
            continue;
        }
        ASSERT_TRUE(result.has_value()) << dud::touchstone::describe(result.error());
        const auto& network = result->network;
        EXPECT_EQ(network.portCount(), c.ports);
        // Must stop the test on a mismatch, since the loop below indexes the expected frequencies
        // by the network's point number.
        ASSERT_EQ(network.pointsCount(), static_cast<int>(c.frequencies.size()));
        for (int i = 0; i < network.pointsCount(); ++i)
            EXPECT_DOUBLE_EQ(network.frequency(i), c.frequencies[i]);
        EXPECT_EQ(result->options.parameterType(), c.parameter);
        // Compares the list as stored, length included: a two-port row with {50} expects one
        // entry, not one per port.
        EXPECT_EQ(result->options.referenceImpedances(), QList<double>(c.references.begin(), c.references.end()));
        // Compared exactly, without a tolerance, so the pairs must come through with no rounding
        // from a format conversion.
        for (const Value& v : c.values)
            EXPECT_EQ(network(v.row, v.col, v.point), v.pair) << v.point << " " << v.row << " " << v.col;
        EXPECT_EQ(result->noiseData.size(), c.noiseRecords);
    }
}

} // namespace
