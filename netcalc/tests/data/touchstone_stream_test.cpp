// The parser core reading its input piece by piece, as the reader reads a file through a small
// buffer: every text gives the same outcome as when parsed from bytes at hand, whatever the
// buffer's size and however the source cuts the input (lines longer than the buffer, lines cut
// anywhere, comments, keywords and noise records across the cuts).
#include "piecesource.h"
#include "touchstoneparser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dud::touchstone::parser;
using dud::touchstone::testsupport::PieceSource;

// Counts the helpers that asked for room to write into (each started on a later part asks).
// With `direct` it offers them that room, as the reader's storage does: points are kept in
// storage sized ahead, in which the helpers write from the index they ask for, and the plain
// vectors are filled from it once the reading is done (publish()).
class CountingSink : public VectorSink
{
public:
    void reset(int portCount) override
    {
        VectorSink::reset(portCount);
        m_frequencies.clear();
        m_values.clear();
        m_count = 0;
    }
    void reserve(std::size_t points) override
    {
        VectorSink::reserve(points);
        if (points > m_frequencies.size())
            resize(points);
    }
    void addPoint(double frequency, const double* numbers) override
    {
        if (m_count == m_frequencies.size())
            resize(std::max<std::size_t>(16, 2 * m_count));
        writePoint(m_count++, frequency, numbers);
    }
    std::size_t directRoom(std::size_t first) override
    {
        ++helpers;
        if (!direct || first < m_count || first >= m_frequencies.size())
            return 0;
        return m_frequencies.size() - first;
    }
    void writePoint(std::size_t index, double frequency, const double* numbers) override
    {
        m_frequencies[index] = frequency;
        for (std::size_t i = 0; i < parameters(); ++i)
            m_values[index * parameters() + i] = {numbers[2 * i], numbers[2 * i + 1]};
    }
    void adoptPoints(std::size_t first, std::size_t count) override
    {
        EXPECT_GE(first, m_count);
        // Down or in place: a forward copy.
        std::copy_n(m_frequencies.begin() + first, count, m_frequencies.begin() + m_count);
        std::copy_n(m_values.begin() + first * parameters(), count * parameters(),
                    m_values.begin() + m_count * parameters());
        m_count += count;
    }
    void publish()
    {
        frequencies.assign(m_frequencies.begin(), m_frequencies.begin() + m_count);
        values.assign(m_values.begin(), m_values.begin() + m_count * parameters());
    }

    bool direct = false;
    int helpers = 0;

private:
    std::size_t parameters() const { return static_cast<std::size_t>(portCount) * portCount; }
    void resize(std::size_t points)
    {
        m_frequencies.resize(points);
        m_values.resize(points * parameters());
    }

    std::vector<double> m_frequencies;
    std::vector<std::complex<double>> m_values;
    std::size_t m_count = 0;
};

struct Outcome
{
    std::optional<dud::touchstone::ReadError> error;
    CountingSink sink;
    ParsedFile parsed;
};

void expectSame(Outcome& streamed, Outcome& whole)
{
    streamed.sink.publish();
    whole.sink.publish();
    ASSERT_EQ(streamed.error, whole.error);
    if (whole.error)
        return;
    EXPECT_EQ(streamed.parsed.portCount, whole.parsed.portCount);
    EXPECT_EQ(streamed.parsed.points, whole.parsed.points);
    EXPECT_EQ(streamed.parsed.references, whole.parsed.references);
    EXPECT_EQ(streamed.parsed.parameter, whole.parsed.parameter);
    EXPECT_EQ(streamed.parsed.format, whole.parsed.format);
    ASSERT_EQ(streamed.parsed.noise.size(), whole.parsed.noise.size());
    for (std::size_t i = 0; i < whole.parsed.noise.size(); ++i) {
        EXPECT_EQ(streamed.parsed.noise[i].frequency, whole.parsed.noise[i].frequency);
        EXPECT_EQ(streamed.parsed.noise[i].effectiveResistance, whole.parsed.noise[i].effectiveResistance);
    }
    ASSERT_EQ(streamed.sink.frequencies, whole.sink.frequencies);
    ASSERT_EQ(streamed.sink.values.size(), whole.sink.values.size());
    EXPECT_EQ(std::memcmp(streamed.sink.values.data(), whole.sink.values.data(),
                          whole.sink.values.size() * sizeof(whole.sink.values[0])),
              0);
}

std::string largeFile()
{
    // Numbers in every notation the fast paths take and some they do not.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    const char* formats[] = {"%.6f", "%.10e", "%.17g", "%g", "%.25f", "%.3E"};
    std::string text = "! many points\n# MHz S RI R 50\n";
    char number[64];
    for (int p = 0; p < 3000; ++p) {
        std::snprintf(number, sizeof number, "%.6f", 1.0 + p * 0.5);
        text += number;
        for (int i = 0; i < 8; ++i) {
            std::snprintf(number, sizeof number, formats[(p + i) % std::size(formats)], part(random));
            text += ' ';
            text += number;
            // Points over two lines, some with a comment.
            if (i == 3)
                text += p % 7 == 0 ? " ! half\r\n    " : "\n ";
        }
        text += "\r\n";
    }
    return text;
}

struct Text
{
    const char* name;
    int portCount;
    std::string content;
};

std::vector<Text> texts()
{
    std::vector<Text> all;
    all.push_back({"TwoPort", 2,
                   "! comment\n# GHz S MA R 50\n1 0.5 10 0.1 20 0.1 30 0.5 40\n"
                   "2 0.6 11 0.2 21 0.2 31 0.6 41 ! trailing\n\n3 1 2 3 4 5 6 7 8"});
    all.push_back({"ByteOrderMarkAndCarriageReturns", 1, "\xEF\xBB\xBF# Hz S RI\r\n1 2 3\r\n2 3 4\r\n"});
    all.push_back({"VersionTwoWithNoise", -1,
                   "[Version] 2.0\n# GHz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
                   "[Number of Frequencies] 2\n[Reference] 50 75\n[Network Data]\n"
                   "1 1 2 3 4 5 6 7 8\n2 1 2 3 4 5 6 7 8\n[Noise Data]\n1 2 3 4 5\n2 2 3 4 5\n[End]\n"});
    all.push_back({"NoiseAfterFallingFrequency", 2,
                   "# GHz S RI\n1 1 2 3 4 5 6 7 8\n2 1 2 3 4 5 6 7 8\n1 2 3 4 5\n3 2 3 4 5\n"});
    all.push_back({"LongContinuedPoint", 8, [] {
                       std::string text = "# Hz S RI\n1";
                       for (int i = 0; i < 128; ++i)
                           text += (i % 5 == 4 ? "\n" : " ") + std::to_string(i * 0.125);
                       return text + "\n";
                   }()});
    all.push_back({"OneLongLine", 1, "# Hz S RI\n1 2 3" + std::string(3000, ' ') + "\n2 3 4\n"});
    all.push_back({"BadValue", 1, "# Hz S RI\n1 2 x\n"});
    all.push_back({"ContentAfterEnd", -1, "[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[End]\n1 2 3\n"});
    all.push_back({"Empty", 1, ""});
    all.push_back({"Large", 2, largeFile()});
    return all;
}

TEST(TouchstoneStream, PiecesGiveTheSameOutcomeAsTheWholeText)
{
    const std::size_t buffers[] = {0, 1, 100, 129, 1000, 65536};
    const std::size_t pieces[] = {1, 3, 61, 4096, std::size_t(-1)};
    for (const Text& text : texts()) {
        SCOPED_TRACE(text.name);
        Outcome whole;
        whole.error = parse(text.content, text.portCount, whole.sink, whole.parsed);
        if (std::string_view(text.name) == "Large") {
            ASSERT_FALSE(whole.error);
            ASSERT_EQ(whole.parsed.points, 3000u);
        }
        for (const std::size_t bufferSize : buffers) {
            for (const std::size_t piece : pieces) {
                // Byte-wise pieces of the large text take long and add nothing.
                if (text.content.size() > 10000 && piece < 61)
                    continue;
                SCOPED_TRACE(testing::Message() << "buffer " << bufferSize << ", piece " << piece);
                std::vector<char> buffer(bufferSize);
                PieceSource source(text.content, piece);
                Outcome streamed;
                streamed.error = parse(source, text.content.size(), buffer, text.portCount, streamed.sink,
                                       streamed.parsed);
                expectSame(streamed, whole);
            }
        }
    }
}

// A network of `points` points with random values in mixed notations; `lines` cuts each point's
// numbers into lines of at most that many (8 for the matrix layout of four ports); `edit` may
// change point p's text (or end the network there).
std::string network(const char* header, int ports, int points, int perLine,
                    const std::function<void(int, std::string&)>& edit = {})
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    const char* formats[] = {"%.6f", "%.10e", "%.17g", "%g"};
    std::string text = header;
    char number[64];
    for (int p = 0; p < points; ++p) {
        std::string point;
        std::snprintf(number, sizeof number, "%.3f", 1000.0 + p * 2.5);
        point += number;
        const int count = 2 * ports * ports;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && i % perLine == 0)
                point += p % 13 == 0 ? " ! continued\n   " : "\n ";
            std::snprintf(number, sizeof number, formats[(p / 97 + i) % std::size(formats)], part(random));
            point += ' ';
            point += number;
        }
        point += p % 17 == 0 ? "\r\n" : "\n";
        if (p % 41 == 0)
            point += "! a comment line\n\n";
        if (edit)
            edit(p, point);
        text += point;
    }
    return text;
}

// Large networks whose later parts helper threads read, and the cases where what they read must
// not be taken or is taken only in part: the outcome is always the one of reading alone, where
// the helpers hold their points and where they write them into the sink's storage.
TEST(TouchstoneStream, LaterPartsOnOtherThreadsGiveTheSameOutcome)
{
    const int points = 3000;
    const int middle = points / 2;
    const auto at = [](int which, std::string replacement) {
        return [which, replacement](int p, std::string& text) {
            if (p == which)
                text = replacement;
        };
    };
    std::vector<Text> all;
    all.push_back({"OnePointALine", 2, network("# MHz S RI R 50\n", 2, points, 8)});
    all.push_back({"MatrixLayout", 4, network("! four ports\n# GHz S RI R 50\n", 4, 800, 8)});
    all.push_back({"ThreePairsALine", 3, network("# Hz S RI\n", 3, 1200, 6)});
    // Lines that do not start with the frequency and pairs: no point start to be found.
    all.push_back({"UnevenLines", 2, network("# Hz S RI\n", 2, points, 3)});
    all.push_back(
        {"KeywordLater", -1,
         network("[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n[Network Data]\n", 2, middle + 300, 8) +
             "[Noise Data]\n1 2 3 4 5\n2 2 3 4 5\n[End]\n"});
    all.push_back({"FallingFrequencyThenNoise", 2,
                   network("# Hz S RI\n", 2, middle + 200, 8) + "10 1 2 3 4\n20 1 2 3 4\n"});
    all.push_back({"BadValueLater", 2,
                   network("# Hz S RI\n", 2, points, 8, at(middle + 100, "99999 1 2 3 x 5 6 7 8\n"))});
    all.push_back({"TooManyValuesLater", 2,
                   network("# Hz S RI\n", 2, points, 8, at(points - 10, "99999 1 2 3 4 5 6 7 8 9\n"))});
    all.push_back({"UnfinishedLastPoint", 2, network("# Hz S RI\n", 2, points, 8) + "99999 1 2 3"});
    // A line longer than a line may be in a helper's part: the whole text is refused.
    all.push_back({"OverlongLineLater", 2,
                   network("# Hz S RI\n", 2, points, 8,
                           at(middle + 100, "! " + std::string(dud::touchstone::maxLineBytes, 'x') + "\n"))});
    // The declared count ends the network before, in or at the end of the second half; the
    // points after it are not read.
    const std::string versionTwo =
        "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 1\n[Number of Frequencies] ";
    for (const int declared : {middle - 100, middle + 400, points - 1})
        all.push_back(
            {"DeclaredCount", -1,
             network((versionTwo + std::to_string(declared) + "\n[Network Data]\n").c_str(), 1, points, 2)});
    all.push_back(
        {"DeclaredCountThenEnd", -1,
         network((versionTwo + std::to_string(points) + "\n[Network Data]\n").c_str(), 1, points, 2) +
             "[End]\n"});
    // The first point takes far more bytes than the others: the parts before each helper's
    // hold more points than expected, so that their reading reaches the room a helper writes
    // into. And shorter points in the first half only.
    all.push_back(
        {"LongFirstPoint", 2, network("# MHz S RI R 50\n", 2, points, 8, [](int p, std::string& text) {
             if (p == 0)
                 text = "1.0" + std::string(600, '0') + " 1 2 3 4 5 6 7 8\n";
         })});
    all.push_back(
        {"ShortPointsFirst", 2, network("# MHz S RI R 50\n", 2, points, 8, [](int p, std::string& text) {
             if (p > 0 && p < points / 2)
                 text = std::to_string(1000 + p * 2.5) + " 1 2 3 4 5 6 7 8\n";
         })});
    all.push_back({"DeclaredCountMatrixLayout", -1,
                   network("[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 4\n[Number of Frequencies] 700\n"
                           "[Network Data]\n",
                           4, 800, 8)});
    for (const Text& text : all) {
        SCOPED_TRACE(text.name);
        Outcome whole;
        whole.error = parse(text.content, text.portCount, whole.sink, whole.parsed);
        for (const bool direct : {false, true}) {
            for (const std::size_t bufferSize : {std::size_t(129), std::size_t(4096), std::size_t(65536)}) {
                for (const std::size_t piece : {std::size_t(61), std::size_t(-1)}) {
                    SCOPED_TRACE(testing::Message() << (direct ? "direct, " : "") << "buffer " << bufferSize
                                                    << ", piece " << piece);
                    std::vector<char> buffer(bufferSize);
                    PieceSource source(text.content, piece, true);
                    Outcome split;
                    split.sink.direct = direct;
                    split.error = parse(source, text.content.size(), buffer, text.portCount, split.sink,
                                        split.parsed, 0);
                    expectSame(split, whole);
                    const unsigned threads = std::thread::hardware_concurrency();
                    // (The overlong line takes most of its text: its parts are planned otherwise.)
                    if (threads >= 2 && !direct && std::string_view(text.name) != "OverlongLineLater") {
                        EXPECT_EQ(split.sink.helpers,
                                  static_cast<int>(std::min<unsigned>(threads, maxReadParts)) - 1);
                    }
                }
            }
        }
    }
}


// Gives `size` bytes of one kind (NUL bytes, as a sparse file holds, by default) and counts what
// was read.
class FillSource : public ByteSource
{
public:
    FillSource(std::size_t size, char fill = '\0') : m_left(size), m_fill(fill) {}
    std::size_t read(char* buffer, std::size_t size) override
    {
        const std::size_t count = std::min(size, m_left);
        std::memset(buffer, m_fill, count);
        m_left -= count;
        given += count;
        return count;
    }
    std::size_t given = 0;

private:
    std::size_t m_left;
    char m_fill;
};

// Input that is no text (a run of NUL or other bytes without a line break, as large as a
// Touchstone file may be) is refused once one line has passed the longest a line may be, with
// little more read than that line; a comment line just within the bound is read as any other.
TEST(TouchstoneStream, AnOverlongLineRefusesTheInputBeforeTheRestIsRead)
{
    const std::size_t fileLimit = std::size_t(2) << 30;
    for (const char fill : {'\0', 'x', ' '}) {
        for (const std::size_t bufferSize : {std::size_t(4096), std::size_t(512) << 10}) {
            SCOPED_TRACE(testing::Message() << "fill " << int(fill) << ", buffer " << bufferSize);
            std::vector<char> buffer(bufferSize);
            FillSource source(fileLimit - 1, fill);
            Outcome outcome;
            outcome.error = parse(source, fileLimit - 1, buffer, 2, outcome.sink, outcome.parsed);
            EXPECT_EQ(outcome.error, dud::touchstone::ReadError::LineTooLong);
            EXPECT_LE(source.given, 2 * dud::touchstone::maxLineBytes + bufferSize);
        }
    }
    const std::string longest = "!" + std::string(dud::touchstone::maxLineBytes - 1, 'x');
    const std::string longer = longest + "x";
    const std::vector<std::pair<std::string, std::optional<dud::touchstone::ReadError>>> cases = {
        {"# Hz S RI\n" + longest + "\n1 2 3\n", std::nullopt},
        {"# Hz S RI\n" + longer + "\n1 2 3\n", dud::touchstone::ReadError::LineTooLong},
        {"# Hz S RI\n1 2 3\n" + longer, dud::touchstone::ReadError::LineTooLong},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text.size());
        Outcome whole;
        whole.error = parse(text, 1, whole.sink, whole.parsed);
        EXPECT_EQ(whole.error, error);
        std::vector<char> buffer(4096);
        PieceSource source(text, 1000);
        Outcome streamed;
        streamed.error = parse(source, text.size(), buffer, 1, streamed.sink, streamed.parsed);
        expectSame(streamed, whole);
    }
}

} // namespace
