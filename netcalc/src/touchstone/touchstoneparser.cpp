#include "touchstoneparser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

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
    }
    return "Unknown error.";
}

} // namespace dud::touchstone

namespace dud::touchstone::parser {

namespace {

constexpr bool isNearZero(double x) { return std::abs(x) <= 1e-12; }

char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// QString::simplified on bytes: trimmed, inner runs of blanks made one blank.
std::string simplified(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    bool pendingBlank = false;
    for (const char c : trimmed(text)) {
        if (isBlank(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank)
            result.push_back(' ');
        pendingBlank = false;
        result.push_back(c);
    }
    return result;
}

// Splits at blanks, dropping empty parts.
class Tokens
{
public:
    explicit Tokens(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool next(std::string_view& token)
    {
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
        if (m_p == m_end)
            return false;
        const char* start = m_p;
        while (m_p != m_end && !isBlank(*m_p))
            ++m_p;
        token = {start, static_cast<std::size_t>(m_p - start)};
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

std::size_t countTokens(std::string_view text, std::size_t stopAfter)
{
    Tokens tokens(text);
    std::string_view token;
    std::size_t count = 0;
    while (count < stopAfter && tokens.next(token))
        ++count;
    return count;
}

// Content lines: raw lines trimmed and cut before their first "!", empty ones skipped.
class LineReader
{
public:
    explicit LineReader(std::string_view content)
        : m_p(content.data()), m_end(content.data() + content.size())
    {
        advance();
    }

    // Empty at the end of input.
    std::string_view current() const { return m_line; }
    bool atEnd() const { return m_line.empty(); }
    // Bytes from the start of the current line to the end of input.
    std::size_t remainingBytes() const { return static_cast<std::size_t>(m_end - m_lineStart); }

    void advance()
    {
        while (m_p != m_end) {
            const char* start = m_p;
            const void* newline = std::memchr(m_p, '\n', static_cast<std::size_t>(m_end - m_p));
            const char* lineEnd = newline ? static_cast<const char*>(newline) : m_end;
            m_p = newline ? lineEnd + 1 : m_end;
            const void* bang = std::memchr(start, '!', static_cast<std::size_t>(lineEnd - start));
            const char* contentEnd = bang ? static_cast<const char*>(bang) : lineEnd;
            const std::string_view line =
                trimmed(std::string_view(start, static_cast<std::size_t>(contentEnd - start)));
            if (!line.empty()) {
                m_line = line;
                m_lineStart = start;
                return;
            }
        }
        m_line = {};
        m_lineStart = m_end;
    }

private:
    const char* m_p;
    const char* m_end;
    const char* m_lineStart = nullptr;
    std::string_view m_line;
};

struct Keyword
{
    std::string name;  // simplified
    std::string value; // simplified
};

// A keyword line holds "[" and "]" with the first "[" before the first "]".
bool isKeywordLine(std::string_view line)
{
    const auto open = line.find('[');
    const auto close = line.find(']');
    return open != std::string_view::npos && close != std::string_view::npos && open < close;
}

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
    static constexpr std::pair<std::string_view, Parameter> parameters[] = {
        {"s", Parameter::S}, {"y", Parameter::Y}, {"z", Parameter::Z}, {"h", Parameter::H}, {"g", Parameter::G}};
    static constexpr std::pair<std::string_view, PairFormat> formats[] = {
        {"ri", PairFormat::RealImaginary}, {"ma", PairFormat::MagnitudeAngle}, {"db", PairFormat::DecibelAngle}};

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
    Reader(std::string_view content, int portCount) : m_lines(content), m_portCount(portCount) {}

    std::optional<ReadError> run(PairFormat requested, ParsedFile& result);

private:
    std::optional<ReadError> handleKeyword(const Keyword& keyword);
    std::optional<ReadError> readNetwork();
    std::vector<NoiseRecord> readNoise();

    LineReader m_lines;
    int m_portCount;
    OptionRecord m_options;
    ParsedFile m_result;
    bool m_networkValid = false;
    int m_networkPortCount = -1; // the count the network was read with; a later keyword may change m_portCount
    bool m_order2112 = true;
    long long m_declaredFrequencies = 0;
    long long m_declaredNoiseFrequencies = 0;
    std::vector<double> m_references;
    bool m_referencesGiven = false;
    MatrixFormat m_matrixFormat = MatrixFormat::Full;
    bool m_endSeen = false;
};

std::optional<ReadError> Reader::run(PairFormat requested, ParsedFile& result)
{
    while (!m_lines.atEnd()) {
        if (m_endSeen)
            return ReadError::ContentAfterEnd;
        const std::string_view line = m_lines.current();
        if (isKeywordLine(line)) {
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
    m_result.references = m_referencesGiven ? std::move(m_references) : std::vector<double>{m_options.reference};
    if (requested != m_result.format) {
        for (auto& pair : m_result.values)
            pair = convertPair(pair, m_result.format, requested);
        m_result.format = requested;
    }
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
        std::string_view numbers = value;
        if (numbers.empty()) {
            numbers = m_lines.current();
            m_lines.advance(); // the view stays valid: it points into the file content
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
        if (!m_lines.atEnd() && isKeywordLine(m_lines.current()))
            m_lines.advance();
        return readNetwork();
    }
    if (equalsIgnoreCase(name, "Noise Data")) {
        bool skippedKeyword = false;
        if (!m_lines.atEnd() && isKeywordLine(m_lines.current())) {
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

// One point is a frequency and 2·N² numbers, over one or more lines. The network ends at a
// keyword line, at a frequency that does not rise (the line stays current for the noise
// records), after the declared number of points, or at the end of input.
std::optional<ReadError> Reader::readNetwork()
{
    m_networkValid = false;
    m_result.frequencies.clear();
    m_result.values.clear();
    if (m_matrixFormat != MatrixFormat::Full)
        return ReadError::UnsupportedMatrixFormat;
    if (m_portCount == -1)
        return ReadError::MissingPortCount;
    if (m_portCount <= 0)
        return ReadError::InvalidPortCount;

    const long long n = m_portCount;
    const long long parameterCount = n * n;
    const long long numbersPerPoint = 2 * parameterCount;
    if (m_lines.atEnd())
        return ReadError::NoData;
    // Every number takes at least one byte: a port count whose single point cannot fit into
    // what is left of the file is refused at once. Storage grows only with complete points.
    if (numbersPerPoint > static_cast<long long>(m_lines.remainingBytes()))
        return ReadError::InvalidPortCount;

    std::vector<double> pending;
    pending.reserve(static_cast<std::size_t>(std::min<long long>(numbersPerPoint, 4096)));
    double previousFrequency = std::numeric_limits<double>::lowest();
    double pointFrequency = 0;
    bool pointStarted = false;
    bool badValue = false;
    long long points = 0;
    const std::size_t startBytes = m_lines.remainingBytes();

    while (!m_lines.atEnd()) {
        const std::string_view line = m_lines.current();
        if (isKeywordLine(line))
            break;
        Tokens tokens(line);
        std::string_view token;
        if (!pointStarted) {
            tokens.next(token); // a content line has at least one token
            double frequency = 0;
            if (!toDouble(token, frequency))
                return ReadError::InvalidFrequency;
            frequency *= m_options.frequencyScale;
            if (!(previousFrequency < frequency))
                break;
            pointFrequency = frequency;
            pointStarted = true;
        }
        while (tokens.next(token)) {
            if (static_cast<long long>(pending.size()) == numbersPerPoint)
                return ReadError::TooManyValues;
            double number = 0;
            if (!toDouble(token, number))
                badValue = true;
            pending.push_back(number);
        }
        if (static_cast<long long>(pending.size()) == numbersPerPoint) {
            if (badValue)
                return ReadError::InvalidValue;
            if (points == 0) {
                // Size the storage from the first point's length in bytes, never from a count
                // the file declares.
                const std::size_t used = std::max<std::size_t>(1, startBytes - m_lines.remainingBytes() +
                                                                      line.size());
                const std::size_t expected = startBytes / used + 1;
                m_result.frequencies.reserve(expected);
                m_result.values.reserve(expected * static_cast<std::size_t>(parameterCount));
            }
            const std::size_t base = m_result.values.size();
            for (long long i = 0; i < parameterCount; ++i)
                m_result.values.emplace_back(pending[2 * i], pending[2 * i + 1]);
            if (n == 2 && m_order2112)
                std::swap(m_result.values[base + 1], m_result.values[base + 2]);
            m_result.frequencies.push_back(pointFrequency);
            ++points;
            pending.clear();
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
    return std::nullopt;
}

// Five numbers a line; a line with another count ends the records with an empty list, a
// keyword line ends them keeping what was read.
std::vector<NoiseRecord> Reader::readNoise()
{
    std::vector<NoiseRecord> records;
    while (!m_lines.atEnd()) {
        const std::string_view line = m_lines.current();
        if (isKeywordLine(line))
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
        if (m_declaredNoiseFrequencies > 0 && static_cast<long long>(records.size()) == m_declaredNoiseFrequencies)
            return records;
    }
    return records;
}

} // namespace

bool toDouble(std::string_view token, double& value)
{
    if (token.empty())
        return false;
    if (token.front() == '+') {
        token.remove_prefix(1);
        if (token.empty() || token.front() == '-' || token.front() == '+')
            return false;
    }
    // "inf" and "nan" in any case, with their sign, but not "infinity" or "nan(...)".
    const std::string_view unsignedPart = token.front() == '-' ? token.substr(1) : token;
    if (!unsignedPart.empty() && (toLower(unsignedPart.front()) == 'i' || toLower(unsignedPart.front()) == 'n') &&
        unsignedPart.size() != 3)
        return false;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end;
}

bool toInt(std::string_view token, int& value)
{
    if (token.empty())
        return false;
    if (token.front() == '+') {
        token.remove_prefix(1);
        if (token.empty() || token.front() == '-' || token.front() == '+')
            return false;
    }
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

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
        z = pair.real() * std::complex<double>(std::cos(pair.imag() * degree), std::sin(pair.imag() * degree));
        break;
    case PairFormat::DecibelAngle:
        z = std::pow(10.0, pair.real() / 20.0) *
            std::complex<double>(std::cos(pair.imag() * degree), std::sin(pair.imag() * degree));
        break;
    }
    const bool nearZero = isNearZero(z.real()) && isNearZero(z.imag());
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

std::optional<ReadError> parse(std::string_view content, int portCountFromName, PairFormat requested,
                               ParsedFile& result)
{
    if (content.empty())
        return ReadError::EmptyFile;
    // A UTF-8 byte-order mark is not part of the first line.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    return Reader(content, portCountFromName).run(requested, result);
}

} // namespace dud::touchstone::parser
