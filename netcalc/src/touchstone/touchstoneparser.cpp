#include "touchstoneparser.h"

#include "touchstonescan.h"
#include "touchstonetext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <span>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <netcalc/math/fuzzy.h>

namespace dud::touchstone {

const char* describe(ReadError error)
{
    switch (error) {
    case ReadError::CannotOpen:
        return "The file cannot be opened.";
    case ReadError::EmptyFile:
        return "The file is empty.";
    case ReadError::ContentAfterEnd:
        return "The file has content after the keyword [End].";
    case ReadError::UnknownKeyword:
        return "The file has an unknown keyword.";
    case ReadError::InvalidVersion:
        return "The keyword [Version] has no value.";
    case ReadError::InvalidNumberOfPorts:
        return "The value of [Number of Ports] is not an integer.";
    case ReadError::InvalidNumberOfFrequencies:
        return "The value of [Number of Frequencies] is not an integer.";
    case ReadError::InvalidNumberOfNoiseFrequencies:
        return "The value of [Number of Noise Frequencies] is not an integer.";
    case ReadError::InvalidReference:
        return "The keyword [Reference] needs one number or one number per port.";
    case ReadError::InvalidMatrixFormat:
        return "The value of [Matrix Format] is not Full, Lower or Upper.";
    case ReadError::InvalidNoiseData:
        return "The keyword [Noise Data] is followed by no noise record.";
    case ReadError::MissingPortCount:
        return "The port count is stated neither by the file name nor by [Number of Ports].";
    case ReadError::InvalidPortCount:
        return "The port count is not possible for this file.";
    case ReadError::UnsupportedMatrixFormat:
        return "Only the full matrix format is supported.";
    case ReadError::InvalidFrequency:
        return "A frequency is not a number.";
    case ReadError::TooManyValues:
        return "A data point has more values than the port count allows.";
    case ReadError::InvalidValue:
        return "A data value is not a number.";
    case ReadError::NoData:
        return "The file holds no complete data point.";
    case ReadError::OutOfMemory:
        return "The file is too large to be read.";
    case ReadError::NotRegularFile:
        return "The name is not that of a regular file.";
    case ReadError::TooLarge:
        return "The file is larger than a Touchstone file may be.";
    case ReadError::LineTooLong:
        return "A line of the file is longer than 1 MiB: the file is not a Touchstone text.";
    }
    return "Unknown error.";
}

} // namespace dud::touchstone

namespace dud::touchstone::parser {

namespace {

// A helper reads through a buffer of at most this many bytes: in the cache beside the others.
constexpr std::size_t tailBufferBytes = std::size_t(128) << 10;

// Bytes a line must leave after its end before more input is read: the number scanner looks
// that far ahead, and lines that end closer to the bytes at hand would take its slow path.
constexpr std::ptrdiff_t lineLookAhead = 64;
#if defined(__SSE2__)
static_assert(plainWindow <= lineLookAhead);
#endif

// The non-empty lines of the input without their comments, either from bytes at hand or read
// piece by piece from a source into a buffer (grown when one line does not fit). A line stays
// valid until the next advance().
class LineReader
{
public:
    explicit LineReader(std::string_view content)
        : m_buffer(content.data()), m_p(content.data()), m_end(content.data() + content.size()),
          m_total(content.size()), m_inputEnded(true)
    {
        start();
    }

    LineReader(ByteSource& source, std::size_t expectedBytes, std::span<char> buffer)
        : m_source(&source), m_writable(buffer.data()), m_capacity(buffer.size()), m_buffer(buffer.data()),
          m_p(buffer.data()), m_end(buffer.data()), m_total(expectedBytes)
    {
        if (m_capacity < 2 * static_cast<std::size_t>(lineLookAhead))
            grow();
        readMore(m_p);
        start();
    }

    // Where the bytes at hand end: bytes up to here may be read past the current line.
    const char* inputEnd() const { return m_end; }
    // True when the input held no byte at all.
    bool emptyInput() const { return m_empty; }
    // True when reading stopped at a line longer than maxLineBytes (then at its end too).
    bool lineTooLong() const { return m_lineTooLong; }
    // A keyword line (see isKeywordLine); most lines are ruled out by their missing "[".
    bool atKeyword() const { return m_bracket && isKeywordLine(m_line); }
    // Empty at the end of input.
    std::string_view current() const { return m_line; }
    bool atEnd() const { return m_line.empty(); }
    // Bytes from the start of the current line to the end of input (as far as known).
    std::size_t remainingBytes() const
    {
        const std::size_t at = m_offset + static_cast<std::size_t>(m_lineStart - m_buffer);
        return m_total > at ? m_total - at : 0;
    }

    // The input offset where the current line starts (its raw start, before blanks), or of
    // the end of input.
    std::uint64_t currentOffset() const
    {
        return m_offset + static_cast<std::size_t>(m_lineStart - m_buffer);
    }
    // The input offset of the line after the current one.
    std::uint64_t nextOffset() const { return m_offset + static_cast<std::size_t>(m_p - m_buffer); }

    // Goes on with the line that starts at input offset `offset` (a line start), as if the
    // lines before had been read; false, with nothing changed, where the source cannot seek.
    bool restartAt(std::uint64_t offset)
    {
        if (!m_source || !m_source->seek(offset))
            return false;
        m_offset = static_cast<std::size_t>(offset);
        m_buffer = m_writable;
        m_p = m_buffer;
        m_end = m_buffer;
        m_inputEnded = false;
        readMore(m_p);
        m_lineStart = m_p;
        advance();
        return true;
    }

    void advance()
    {
        for (;;) {
            if (m_p == m_end) {
                if (m_inputEnded || readMore(m_p) == 0) {
                    m_line = {};
                    m_lineStart = m_end;
                    return;
                }
                continue;
            }
            const char* start = m_p;
            // One pass finds the line break or the comment, whichever comes first.
            bool bracket = false;
            const char* stop = findBreakOrComment(m_p, m_end, bracket);
            const char* contentEnd = stop;
            const char* lineEnd = stop;
            if (stop != m_end && *stop == '!') {
                const void* newline = std::memchr(stop, '\n', static_cast<std::size_t>(m_end - stop));
                lineEnd = newline ? static_cast<const char*>(newline) : m_end;
            }
            // A line that is too long ends the reading, finished or not: the bytes after it are
            // not read, and the buffer grows no further.
            if (static_cast<std::size_t>(lineEnd - start) > maxLineBytes) {
                refuseLine(start);
                return;
            }
            if (!m_inputEnded && m_end - lineEnd < lineLookAhead) {
                // The line may go on, or ends too near the bytes at hand: more first, then
                // this line again from its start.
                readMore(start);
                continue;
            }
            m_p = lineEnd == m_end ? m_end : lineEnd + 1;
            const std::string_view line =
                trimmed(std::string_view(start, static_cast<std::size_t>(contentEnd - start)));
            if (!line.empty()) {
                m_line = line;
                m_bracket = bracket;
                m_lineStart = start;
                return;
            }
        }
    }

private:
    // Ends the input at the line that starts at `start`, which stays the current offset (a
    // helper that stops there leaves that line to the caller's reading).
    void refuseLine(const char* start)
    {
        m_lineTooLong = true;
        m_inputEnded = true;
        m_p = m_end;
        m_line = {};
        m_lineStart = start;
    }

    void start()
    {
        while (m_end - m_p < 3 && !m_inputEnded)
            readMore(m_p);
        m_empty = m_end == m_buffer;
        // A UTF-8 byte-order mark is not part of the first line.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        m_lineStart = m_p;
        advance();
    }

    // Keeps the bytes from `keep` on at the start of the buffer, reads more behind them and
    // leaves m_p at the kept bytes. The number of bytes read; 0 at the end of input.
    std::size_t readMore(const char* keep)
    {
        const std::size_t kept = static_cast<std::size_t>(m_end - keep);
        m_offset += static_cast<std::size_t>(keep - m_buffer);
        if (kept == m_capacity) {
            // The whole buffer is one unfinished line: it starts the buffer, which grows.
            grow();
            keep = m_buffer;
        }
        if (kept != 0 && keep != m_writable)
            std::memmove(m_writable, keep, kept);
        m_buffer = m_writable;
        m_p = m_buffer;
        m_end = m_buffer + kept;
        const std::size_t got = m_source->read(m_writable + kept, m_capacity - kept);
        m_inputEnded = got == 0;
        m_end += got;
        m_total = std::max(m_total, m_offset + kept + got);
        return got;
    }

    // Twice the room, for a line longer than the buffer.
    void grow()
    {
        const std::size_t kept = static_cast<std::size_t>(m_end - m_buffer);
        const std::size_t pOffset = static_cast<std::size_t>(m_p - m_buffer);
        std::vector<char> larger(std::max<std::size_t>(2 * m_capacity, 2 * lineLookAhead));
        std::copy(m_buffer, m_end, larger.begin());
        m_grown = std::move(larger);
        m_writable = m_grown.data();
        m_capacity = m_grown.size();
        m_buffer = m_writable;
        m_p = m_buffer + pOffset;
        m_end = m_buffer + kept;
    }

    ByteSource* m_source = nullptr;
    char* m_writable = nullptr; // the buffer bytes are read into (null without a source)
    std::size_t m_capacity = 0;
    std::vector<char> m_grown;
    const char* m_buffer; // the bytes at hand start here, at input offset m_offset
    const char* m_p;      // where the next line starts
    const char* m_end;    // the bytes at hand end here
    std::size_t m_offset = 0;
    std::size_t m_total;       // the input's size as far as known
    bool m_inputEnded = false; // no more bytes beyond m_end
    bool m_empty = false;
    bool m_lineTooLong = false;
    const char* m_lineStart = nullptr;
    std::string_view m_line;
    bool m_bracket = false; // the current line holds a "["
};

// The input of a random-access source from an offset on, read as a stream.
class OffsetSource : public ByteSource
{
public:
    OffsetSource(ByteSource& source, std::uint64_t offset) : m_source(source), m_offset(offset) {}

    std::size_t read(char* buffer, std::size_t size) override
    {
        const std::size_t got = m_source.readAt(m_offset, buffer, size);
        m_offset += got;
        return got;
    }

private:
    ByteSource& m_source;
    std::uint64_t m_offset;
};

// The points of a later part of a network, read by a helper thread from the first line at or
// after `from` that looks like the start of a point (an odd number of tokens: the frequency and
// pairs), the same way Reader::readNetwork reads them. It stops before anything that reading
// would not take as a plain point: a keyword line, a bad or missing value, too many values, a
// frequency that does not rise, an unfinished point at the end of input, or a point that starts
// at or after `until` (where the next part begins). Each point is given out as soon as it is
// read: when the caller's reading reaches the first line, it checks that its own reading finds
// a point start there, takes the points read so far (all of them once the helper is done) and
// reads on after them itself, so that the outcome stays that of reading alone and a helper that
// started late or runs slowly costs little.
// Where the sink offers direct room, the helper writes its points straight into the sink's
// storage from index `first` on, so that they are neither held in memory of their own nor
// copied point by point; the caller then stops the helper before it takes them, and before its
// own points reach that index.
class TailReader
{
public:
    struct Setup
    {
        std::uint64_t from = 0;
        std::uint64_t until = 0; // reading stops at a point that starts here or later, unless 0
        std::size_t bufferBytes = 0;
        std::size_t pointCapacity = 0; // reading stops before a point beyond
        std::size_t first = 0;         // the index of direct room asked for
        std::size_t last = 0;          // direct room up to this index at most
        long long numbersPerPoint = 0;
        double frequencyScale = 1;
        bool reorderTwoPort = false;
    };

    // The memory is not cleared: its pages are first touched where the helper writes them.
    TailReader(ByteSource& source, NetworkSink& sink, const Setup& setup)
        : m_source(source), m_sink(sink), m_setup(setup),
          m_buffer(std::make_unique_for_overwrite<char[]>(setup.bufferBytes)),
          m_pending(std::make_unique_for_overwrite<double[]>(numbersPerPoint()))
    {
        const std::size_t room = sink.directRoom(setup.first);
        if (room > 0) {
            m_direct = true;
            m_setup.pointCapacity =
                std::min({setup.pointCapacity, room, setup.last - std::min(setup.last, setup.first)});
        } else {
            // The input offset and frequency of each point, and its numbers.
            m_ends = std::make_unique_for_overwrite<std::uint64_t[]>(setup.pointCapacity);
            m_frequencies = std::make_unique_for_overwrite<double[]>(setup.pointCapacity);
            m_points = std::make_unique_for_overwrite<double[]>(setup.pointCapacity * numbersPerPoint());
        }
    }
    ~TailReader() { finish(); }
    TailReader(const TailReader&) = delete;
    TailReader& operator=(const TailReader&) = delete;

    // False where no thread could be started.
    bool start()
    {
        try {
            m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    // Asks the helper to stop soon.
    void cancel() { m_thread.request_stop(); }
    // Stops the helper and waits for it.
    void finish()
    {
        cancel();
        if (m_thread.joinable())
            m_thread.join();
    }

    // True once the helper has read all it can: stop() is then known.
    bool done() const { return m_done.load(std::memory_order_acquire); }
    // The points read so far (all of them once done() was seen).
    std::size_t count() const { return m_published.load(std::memory_order_acquire); }
    // Input offset of the line the first point starts on (once count() is not 0).
    std::uint64_t firstLine() const { return m_firstLine; }
    // Input offset of the line reading stopped at, or of the end of input (once done).
    std::uint64_t stop() const { return m_stop; }
    // Input offset of the line after point i's last line, and point i's frequency. Where the
    // points went into the sink's direct room, only for the first point and the last one given
    // out (the helper stopped).
    std::uint64_t end(std::size_t i) const { return m_ends ? m_ends[i] : m_lastEnd; }
    double frequency(std::size_t i) const
    {
        return m_frequencies ? m_frequencies[i] : (i == 0 ? m_firstFrequency : m_lastFrequency);
    }
    // True where the points went into the sink's direct room: point i is at index first() + i
    // there; otherwise its numbers are here.
    bool direct() const { return m_direct; }
    std::size_t first() const { return m_setup.first; }
    // Input offset of the line reading starts looking for points at.
    std::uint64_t from() const { return m_setup.from; }
    const double* numbers(std::size_t i) const { return m_points.get() + i * numbersPerPoint(); }

private:
    std::size_t numbersPerPoint() const { return static_cast<std::size_t>(m_setup.numbersPerPoint); }

    void run(const std::stop_token& stop)
    {
        try {
            read(stop);
        } catch (const std::exception&) {
            // Out of memory: the points given out stay good, the caller reads the rest.
        }
    }

    void read(const std::stop_token& stop)
    {
        OffsetSource input(m_source, m_setup.from);
        LineReader lines(input, 0, {m_buffer.get(), m_setup.bufferBytes});
        const long long numbersPerPoint = m_setup.numbersPerPoint;
        while (!lines.atEnd() && !lines.atKeyword() &&
               countTokens(lines.current(), std::size_t(-1)) % 2 == 0) {
            if (stop.stop_requested())
                return;
            lines.advance();
        }
        m_firstLine = m_setup.from + lines.currentOffset();
        std::size_t count = 0;
        double* const pending = m_pending.get();
        double previousFrequency = std::numeric_limits<double>::lowest();
        double pointFrequency = 0;
        std::uint64_t pointLine = 0;
        bool pointStarted = false;
        long long pendingCount = 0;
        while (!lines.atEnd() && !lines.atKeyword()) {
            if (stop.stop_requested())
                return;
            const std::string_view line = lines.current();
            const char* p = line.data();
            const char* const end = p + line.size();
            const char* const readable = lines.inputEnd();
            if (!pointStarted) {
                if (count == m_setup.pointCapacity ||
                    (m_setup.until != 0 && m_setup.from + lines.currentOffset() >= m_setup.until))
                    break;
                double frequency = 0;
                bool ok = false;
                p = parseTokenInline(p, end, readable, frequency, ok);
                if (!ok)
                    break;
                frequency *= m_setup.frequencyScale;
                if (!(previousFrequency < frequency))
                    break;
                pointFrequency = frequency;
                pointStarted = true;
                pointLine = lines.currentOffset();
            }
            bool plain = true;
            while (true) {
                while (p != end && isBlank(*p))
                    ++p;
                if (p == end)
                    break;
                if (pendingCount == numbersPerPoint) {
                    plain = false;
                    break;
                }
                bool ok = false;
                p = parseTokenInline(p, end, readable, pending[pendingCount], ok);
                ++pendingCount;
                if (!ok) {
                    plain = false;
                    break;
                }
            }
            if (!plain)
                break;
            if (pendingCount == numbersPerPoint) {
                if (m_setup.reorderTwoPort) {
                    std::swap(pending[2], pending[4]);
                    std::swap(pending[3], pending[5]);
                }
                if (m_direct) {
                    m_sink.writePoint(m_setup.first + count, pointFrequency, pending);
                    if (count == 0)
                        m_firstFrequency = pointFrequency;
                    m_lastFrequency = pointFrequency;
                    m_lastEnd = m_setup.from + lines.nextOffset();
                } else {
                    std::memcpy(m_points.get() + count * numbersPerPoint, pending,
                                static_cast<std::size_t>(numbersPerPoint) * sizeof(double));
                    m_frequencies[count] = pointFrequency;
                    m_ends[count] = m_setup.from + lines.nextOffset();
                }
                m_published.store(++count, std::memory_order_release);
                previousFrequency = pointFrequency;
                pointStarted = false;
                pendingCount = 0;
            }
            lines.advance();
        }
        m_stop = m_setup.from + (pointStarted ? pointLine : lines.currentOffset());
        m_done.store(true, std::memory_order_release);
    }

    ByteSource& m_source;
    NetworkSink& m_sink;
    Setup m_setup;
    bool m_direct = false;
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<double[]> m_pending;      // the numbers of the point being read
    std::unique_ptr<std::uint64_t[]> m_ends;  // where not direct
    std::unique_ptr<double[]> m_frequencies;  // where not direct
    std::unique_ptr<double[]> m_points;       // the numbers of each point, where not direct
    double m_firstFrequency = 0;              // where direct
    double m_lastFrequency = 0;               // where direct, of the last point given out
    std::uint64_t m_lastEnd = 0;              // where direct, of the last point given out
    std::atomic<std::size_t> m_published{0};
    std::atomic<bool> m_done{false};
    std::uint64_t m_firstLine = 0;
    std::uint64_t m_stop = 0;
    // Declared last: joined before the memory it writes goes.
    std::jthread m_thread;
};

struct Keyword
{
    std::string name;  // simplified
    std::string value; // simplified
};

Keyword splitKeyword(std::string_view line)
{
    const auto close = line.find(']');
    return {simplified(line.substr(1, close - 1)), simplified(line.substr(close + 1))};
}

struct OptionRecord
{
    double reference = 50.0;
    Parameter parameter = Parameter::S;
    PairFormat format = PairFormat::MagnitudeAngle;
    double frequencyScale = 1e9;
};

OptionRecord parseOptionLine(std::string_view text)
{
    static constexpr std::pair<std::string_view, double> units[] = {
        {"hz", 1.0}, {"khz", 1e3}, {"mhz", 1e6}, {"ghz", 1e9}};
    static constexpr std::pair<std::string_view, Parameter> parameters[] = {{"s", Parameter::S},
                                                                            {"y", Parameter::Y},
                                                                            {"z", Parameter::Z},
                                                                            {"h", Parameter::H},
                                                                            {"g", Parameter::G}};
    static constexpr std::pair<std::string_view, PairFormat> formats[] = {{"ri", PairFormat::RealImaginary},
                                                                          {"ma", PairFormat::MagnitudeAngle},
                                                                          {"db", PairFormat::DecibelAngle}};

    OptionRecord record;
    std::vector<std::string_view> tokens;
    Tokens splitter(text);
    std::string_view token;
    while (splitter.next(token))
        tokens.push_back(token);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view t = tokens[i];
        auto matches = [&](const auto& table, auto& target) {
            for (const auto& [name, value] : table) {
                if (equalsIgnoreCase(t, name)) {
                    target = value;
                    return true;
                }
            }
            return false;
        };
        if (matches(units, record.frequencyScale) || matches(parameters, record.parameter) ||
            matches(formats, record.format))
            continue;
        if (equalsIgnoreCase(t, "r") && i + 1 < tokens.size()) {
            double reference = 0;
            if (toDouble(tokens[i + 1], reference)) {
                record.reference = reference;
                ++i;
            }
        }
    }
    return record;
}

enum class MatrixFormat
{
    Full,
    Lower,
    Upper
};

class Reader
{
public:
    template <typename... Input>
    Reader(int portCount, NetworkSink& sink, Input&&... input)
        : m_lines(std::forward<Input>(input)...), m_portCount(portCount), m_sink(sink)
    {}

    // A line longer than maxLineBytes refuses the input, whatever was read before it.
    std::optional<ReadError> run(ParsedFile& result)
    {
        std::optional<ReadError> error = runLines(result);
        if (m_lines.lineTooLong())
            return ReadError::LineTooLong;
        return error;
    }
    // Lets helper threads read the later parts of a large network (see parse()).
    void allowSplit(ByteSource& source, std::size_t splitBytes, std::size_t bufferBytes)
    {
        if (source.randomAccess()) {
            m_source = &source;
            m_splitBytes = splitBytes;
            m_tailBufferBytes = std::min(bufferBytes, tailBufferBytes);
        }
    }

private:
    std::optional<ReadError> runLines(ParsedFile& result);
    std::optional<ReadError> handleKeyword(const Keyword& keyword);
    std::optional<ReadError> readNetwork();
    std::vector<TailReader::Setup> planTails(std::size_t pointBytes, long long numbersPerPoint);
    void startTails(const std::vector<TailReader::Setup>& setups,
                    std::vector<std::unique_ptr<TailReader>>& tails);
    std::vector<NoiseRecord> readNoise();

    LineReader m_lines;
    ByteSource* m_source = nullptr; // with random access, where a helper may read
    std::size_t m_splitBytes = 0;
    std::size_t m_tailBufferBytes = 0;
    int m_portCount;
    NetworkSink& m_sink;
    OptionRecord m_options;
    ParsedFile m_result;
    bool m_networkValid = false;
    int m_networkPortCount =
        -1; // the count the network was read with; a later keyword may change m_portCount
    bool m_order2112 = true;
    long long m_declaredFrequencies = 0;
    long long m_declaredNoiseFrequencies = 0;
    std::vector<double> m_references;
    bool m_referencesGiven = false;
    MatrixFormat m_matrixFormat = MatrixFormat::Full;
    bool m_endSeen = false;
};

std::optional<ReadError> Reader::runLines(ParsedFile& result)
{
    if (m_lines.emptyInput())
        return ReadError::EmptyFile;
    while (!m_lines.atEnd()) {
        if (m_endSeen)
            return ReadError::ContentAfterEnd;
        const std::string_view line = m_lines.current();
        if (m_lines.atKeyword()) {
            const Keyword keyword = splitKeyword(line);
            m_lines.advance();
            if (const auto error = handleKeyword(keyword))
                return error;
        } else if (line.front() == '#') {
            m_options = parseOptionLine(line.substr(1));
            m_lines.advance();
        } else {
            break;
        }
    }
    if (!m_networkValid) {
        if (const auto error = readNetwork())
            return error;
    }
    if (m_result.noise.empty())
        m_result.noise = readNoise();

    m_result.portCount = m_networkPortCount;
    m_result.parameter = m_options.parameter;
    m_result.format = m_options.format;
    m_result.references =
        m_referencesGiven ? std::move(m_references) : std::vector<double>{m_options.reference};
    result = std::move(m_result);
    return std::nullopt;
}

std::optional<ReadError> Reader::handleKeyword(const Keyword& keyword)
{
    const std::string_view name = keyword.name;
    const std::string_view value = keyword.value;
    if (equalsIgnoreCase(name, "Version")) {
        if (value.empty())
            return ReadError::InvalidVersion;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Number of Ports")) {
        int ports = 0;
        if (!toInt(value, ports))
            return ReadError::InvalidNumberOfPorts;
        if (ports != -1)
            m_portCount = ports;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Number of Frequencies")) {
        int count = 0;
        if (!toInt(value, count))
            return ReadError::InvalidNumberOfFrequencies;
        m_declaredFrequencies = count;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Number of Noise Frequencies")) {
        int count = 0;
        if (!toInt(value, count))
            return ReadError::InvalidNumberOfNoiseFrequencies;
        m_declaredNoiseFrequencies = count;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Two-Port Data Order")) {
        m_order2112 = value == "21_12";
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Reference")) {
        std::string numbers(value);
        if (numbers.empty()) {
            numbers = m_lines.current();
            m_lines.advance();
        }
        std::vector<double> references;
        Tokens tokens(numbers);
        std::string_view token;
        while (tokens.next(token)) {
            double reference = 0;
            if (!toDouble(token, reference))
                return ReadError::InvalidReference;
            references.push_back(reference);
        }
        if (references.empty() ||
            (references.size() != 1 && static_cast<long long>(references.size()) != m_portCount))
            return ReadError::InvalidReference;
        m_references = std::move(references);
        m_referencesGiven = true;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Matrix Format")) {
        if (equalsIgnoreCase(value, "Full"))
            m_matrixFormat = MatrixFormat::Full;
        else if (equalsIgnoreCase(value, "Lower"))
            m_matrixFormat = MatrixFormat::Lower;
        else if (equalsIgnoreCase(value, "Upper"))
            m_matrixFormat = MatrixFormat::Upper;
        else
            return ReadError::InvalidMatrixFormat;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Network Data")) {
        if (!m_lines.atEnd() && m_lines.atKeyword())
            m_lines.advance();
        return readNetwork();
    }
    if (equalsIgnoreCase(name, "Noise Data")) {
        bool skippedKeyword = false;
        if (!m_lines.atEnd() && m_lines.atKeyword()) {
            m_lines.advance();
            skippedKeyword = true;
        }
        m_result.noise = readNoise();
        if (skippedKeyword && m_result.noise.empty())
            return ReadError::InvalidNoiseData;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "End")) {
        m_endSeen = true;
        return std::nullopt;
    }
    return ReadError::UnknownKeyword;
}

// A count of points estimated from the length of the first: a little more, as the lengths of
// the points vary (the frequency may take more digits later).
std::size_t withMargin(std::size_t points)
{
    return points + points / 32 + 16;
}

// One point is a frequency and 2·N² numbers, over one or more lines. The network ends at a
// keyword line, at a frequency that does not rise (the line stays current for the noise
// records), after the declared number of points, or at the end of input.
std::optional<ReadError> Reader::readNetwork()
{
    m_networkValid = false;
    if (m_matrixFormat != MatrixFormat::Full)
        return ReadError::UnsupportedMatrixFormat;
    if (m_portCount == -1)
        return ReadError::MissingPortCount;
    if (m_portCount <= 0)
        return ReadError::InvalidPortCount;
    if (m_lines.atEnd())
        return ReadError::NoData;

    const long long n = m_portCount;
    const long long numbersPerPoint = 2 * n * n;
    // Every number takes at least one byte: a port count whose single point cannot fit into
    // what is left of the file is refused at once. Storage grows only with complete points.
    if (numbersPerPoint > static_cast<long long>(m_lines.remainingBytes()))
        return ReadError::InvalidPortCount;

    m_sink.reset(m_portCount);
    // Grows with the values read, up to one point.
    std::vector<double> pending(static_cast<std::size_t>(std::min<long long>(numbersPerPoint, 4096)));
    long long pendingCount = 0;
    long long pendingCapacity = static_cast<long long>(pending.size());
    double* pendingData = pending.data();
    double previousFrequency = std::numeric_limits<double>::lowest();
    double pointFrequency = 0;
    bool pointStarted = false;
    bool badValue = false;
    long long points = 0;
    const std::size_t startBytes = m_lines.remainingBytes();
    // The helpers reading the later parts, once started, in the order of their parts; they are
    // done with when this ends. `next` is the one whose part comes next.
    std::vector<std::unique_ptr<TailReader>> tails;
    std::size_t next = 0;
    std::uint64_t splitLine = 0; // where the next helper's part starts, 0 where none is left
    const auto goOn = [&] {
        ++next;
        splitLine = next < tails.size() ? tails[next]->from() : 0;
    };

    while (!m_lines.atEnd()) {
        if (splitLine != 0 && !pointStarted && m_lines.currentOffset() >= splitLine) {
            // The parts meet: the helper's points are taken where its first one starts on
            // this line and goes on from the last point read here; the reading goes on after
            // them. The helper is stopped, and waited for only when this reading ends (at once
            // where it writes into the sink's storage, which this reading goes on to fill).
            TailReader* const tail = tails[next].get();
            goOn();
            if (tail->direct())
                tail->finish();
            const bool done = tail->done();
            const std::size_t count = tail->count();
            tail->cancel();
            std::size_t take = count;
            bool limitReached = false;
            if (m_declaredFrequencies > 0 &&
                points + static_cast<long long>(count) >= m_declaredFrequencies) {
                take = static_cast<std::size_t>(m_declaredFrequencies - points);
                limitReached = true;
            }
            // A helper that wrote into the sink's storage kept the end of its last point only.
            if (count > 0 && tail->firstLine() == m_lines.currentOffset() &&
                previousFrequency < tail->frequency(0) && (!tail->direct() || take == count)) {
                const std::uint64_t resume =
                    done && !limitReached && take == count ? tail->stop() : tail->end(take - 1);
                if (m_lines.restartAt(resume)) {
                    if (tail->direct()) {
                        m_sink.adoptPoints(tail->first(), take);
                    } else {
                        for (std::size_t i = 0; i < take; ++i)
                            m_sink.addPoint(tail->frequency(i), tail->numbers(i));
                    }
                    points += static_cast<long long>(take);
                    previousFrequency = tail->frequency(take - 1);
                    if (limitReached)
                        break;
                    continue;
                }
            }
        }
        const std::string_view line = m_lines.current();
        if (m_lines.atKeyword())
            break;
        const char* p = line.data();
        const char* const end = p + line.size();
        const char* const readable = m_lines.inputEnd();
        if (!pointStarted) {
            // A content line starts with a token.
            double frequency = 0;
            bool ok = false;
            const char* tokenEnd = parseTokenInline(p, end, readable, frequency, ok);
            if (!ok)
                return ReadError::InvalidFrequency;
            frequency *= m_options.frequencyScale;
            if (!(previousFrequency < frequency))
                break;
            pointFrequency = frequency;
            pointStarted = true;
            p = tokenEnd;
        }
        while (true) {
            while (p != end && isBlank(*p))
                ++p;
            if (p == end)
                break;
            if (pendingCount == numbersPerPoint)
                return ReadError::TooManyValues;
            if (pendingCount == pendingCapacity) {
                pending.resize(static_cast<std::size_t>(std::min(2 * pendingCount, numbersPerPoint)));
                pendingCapacity = static_cast<long long>(pending.size());
                pendingData = pending.data();
            }
            bool ok = false;
            p = parseTokenInline(p, end, readable, pendingData[pendingCount], ok);
            ++pendingCount;
            badValue = badValue || !ok;
        }
        if (pendingCount == numbersPerPoint) {
            if (badValue)
                return ReadError::InvalidValue;
            if (points == 0) {
                const std::size_t used =
                    std::max<std::size_t>(1, startBytes - m_lines.remainingBytes() + line.size());
                const std::vector<TailReader::Setup> setups = planTails(used, numbersPerPoint);
                m_sink.reserve(withMargin(startBytes / used + 1));
                startTails(setups, tails);
                splitLine = tails.empty() ? 0 : tails.front()->from();
            }
            // Two-port files list S11 S21 S12 S22 unless the file says 12_21.
            if (n == 2 && m_order2112) {
                std::swap(pending[2], pending[4]);
                std::swap(pending[3], pending[5]);
            }
            // This point would take the room the next helper writes into (the parts before hold
            // more points than expected): that helper's points are given up and read here.
            if (next < tails.size() && tails[next]->direct() &&
                static_cast<std::size_t>(points) == tails[next]->first()) {
                tails[next]->finish();
                goOn();
            }
            m_sink.addPoint(pointFrequency, pending.data());
            ++points;
            pendingCount = 0;
            pointStarted = false;
            if (m_declaredFrequencies > 0 && points == m_declaredFrequencies) {
                m_lines.advance();
                break;
            }
        }
        m_lines.advance();
        previousFrequency = pointFrequency;
    }
    if (points == 0)
        return ReadError::NoData;
    m_networkValid = true;
    m_networkPortCount = m_portCount;
    m_result.points = static_cast<std::size_t>(points);
    return std::nullopt;
}

// Plans helpers on the later parts of a large network, after its first point (`pointBytes`
// long), in the order of their parts; none where the network is too small or no thread can be
// had.
std::vector<TailReader::Setup> Reader::planTails(std::size_t pointBytes, long long numbersPerPoint)
{
    std::vector<TailReader::Setup> setups;
    const std::size_t rest = m_lines.remainingBytes();
    if (!m_source || rest < m_splitBytes || rest < 2 * pointBytes)
        return setups;
    const std::size_t threads = std::thread::hardware_concurrency();
    if (threads < 2)
        return setups;
    const std::size_t parts =
        std::min({maxReadParts, threads,
                  m_splitBytes == 0 ? maxReadParts : std::max<std::size_t>(2, rest / m_splitBytes)});
    const std::uint64_t start = m_lines.currentOffset();
    // The first line that starts after each part's share of the rest (not looked for beyond
    // 64 KiB); parts without one are left to the part before.
    std::vector<std::uint64_t> splits;
    char bytes[4096];
    for (std::size_t part = 1; part < parts; ++part) {
        const std::uint64_t share = start + rest / parts * part;
        std::uint64_t splitLine = 0;
        for (std::uint64_t at = share - 1; splitLine == 0;) {
            const std::size_t got = m_source->readAt(at, bytes, sizeof bytes);
            if (got == 0 || at > share + (std::size_t(64) << 10))
                break;
            if (const void* lineFeed = std::memchr(bytes, '\n', got))
                splitLine = at + static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes) + 1;
            at += got;
        }
        if (splitLine == 0)
            break;
        if (splits.empty() || splitLine > splits.back())
            splits.push_back(splitLine);
    }
    // Each helper's direct room starts past the points the parts before are likely to hold,
    // with the margin that the storage is sized with, and ends where the next one's starts.
    const auto firstIndex = [&](std::uint64_t splitLine) {
        return withMargin(static_cast<std::size_t>(splitLine - start) / pointBytes + 1);
    };
    for (std::size_t i = 0; i < splits.size(); ++i) {
        const bool last = i + 1 == splits.size();
        TailReader::Setup setup;
        setup.from = splits[i];
        setup.until = last ? 0 : splits[i + 1];
        setup.bufferBytes = m_tailBufferBytes;
        // Room for a quarter more points than the first point's length suggests; where the
        // points are shorter still, the helper stops when the room is full and this reading
        // does the rest of its part.
        const std::size_t partBytes =
            static_cast<std::size_t>((last ? start + rest : splits[i + 1]) - splits[i]);
        setup.pointCapacity = partBytes / pointBytes * 5 / 4 + 1;
        setup.first = firstIndex(splits[i]);
        setup.last = last ? std::numeric_limits<std::size_t>::max() : firstIndex(splits[i + 1]);
        setup.numbersPerPoint = numbersPerPoint;
        setup.frequencyScale = m_options.frequencyScale;
        setup.reorderTwoPort = numbersPerPoint == 8 && m_order2112;
        setups.push_back(setup);
    }
    return setups;
}

// Starts the helpers planned.
void Reader::startTails(const std::vector<TailReader::Setup>& setups,
                        std::vector<std::unique_ptr<TailReader>>& tails)
{
    for (const TailReader::Setup& setup : setups) {
        try {
            auto tail = std::make_unique<TailReader>(*m_source, m_sink, setup);
            if (!tail->start())
                break;
            tails.push_back(std::move(tail));
        } catch (const std::bad_alloc&) {
            // Too little memory for another helper: the reading goes on with those it has.
            break;
        }
    }
}

// Five numbers a line; a line with another count ends the records with an empty list, a
// keyword line ends them keeping what was read.
std::vector<NoiseRecord> Reader::readNoise()
{
    std::vector<NoiseRecord> records;
    while (!m_lines.atEnd()) {
        const std::string_view line = m_lines.current();
        if (m_lines.atKeyword())
            return records;
        if (countTokens(line, 6) != 5)
            return {};
        double numbers[5] = {};
        Tokens tokens(line);
        std::string_view token;
        for (double& number : numbers) {
            tokens.next(token);
            if (!toDouble(token, number))
                number = 0;
        }
        records.push_back({numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]});
        m_lines.advance();
        if (m_declaredNoiseFrequencies > 0 &&
            static_cast<long long>(records.size()) == m_declaredNoiseFrequencies)
            return records;
    }
    return records;
}

} // namespace

std::complex<double> convertPair(std::complex<double> pair, PairFormat from, PairFormat to)
{
    if (from == to)
        return pair;
    constexpr double degree = std::numbers::pi / 180.0;
    std::complex<double> z;
    switch (from) {
    case PairFormat::RealImaginary:
        z = pair;
        break;
    case PairFormat::MagnitudeAngle:
        z = pair.real() *
            std::complex<double>(std::cos(pair.imag() * degree), std::sin(pair.imag() * degree));
        break;
    case PairFormat::DecibelAngle:
        z = std::pow(10.0, pair.real() / 20.0) *
            std::complex<double>(std::cos(pair.imag() * degree), std::sin(pair.imag() * degree));
        break;
    }
    const bool nearZero = vna::isNearZero(z);
    const double angle = nearZero ? 0.0 : std::atan2(z.imag(), z.real()) / degree;
    switch (to) {
    case PairFormat::RealImaginary:
        return z;
    case PairFormat::MagnitudeAngle:
        return {std::abs(z), angle};
    case PairFormat::DecibelAngle:
        return {nearZero ? -200.0 : 10.0 * std::log10(z.real() * z.real() + z.imag() * z.imag()), angle};
    }
    return z;
}

std::optional<ReadError> parse(std::string_view content, int portCountFromName, NetworkSink& sink,
                               ParsedFile& result)
{
    return Reader(portCountFromName, sink, content).run(result);
}

std::optional<ReadError> parse(ByteSource& source, std::size_t expectedBytes, std::span<char> buffer,
                               int portCountFromName, NetworkSink& sink, ParsedFile& result,
                               std::size_t splitBytes)
{
    Reader reader(portCountFromName, sink, source, expectedBytes, buffer);
    reader.allowSplit(source, splitBytes, std::max<std::size_t>(buffer.size(), 2 * lineLookAhead));
    return reader.run(result);
}

} // namespace dud::touchstone::parser
