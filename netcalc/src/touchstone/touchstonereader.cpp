#include <netcalc/touchstone/touchstone.h>

#include "touchstoneparser.h"

#include <dud/utils/namedfile.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dud {

namespace {

using touchstone::Format;
using touchstone::ParameterType;
using touchstone::ReadError;

static_assert(static_cast<int>(Format::Real_Imaginary) ==
              static_cast<int>(touchstone::parser::PairFormat::RealImaginary));
static_assert(static_cast<int>(Format::Magnitude_Angle) ==
              static_cast<int>(touchstone::parser::PairFormat::MagnitudeAngle));
static_assert(static_cast<int>(Format::Decibel_Angle) ==
              static_cast<int>(touchstone::parser::PairFormat::DecibelAngle));
static_assert(static_cast<int>(ParameterType::G) == static_cast<int>(touchstone::parser::Parameter::G));

// Puts the points straight into the storage of the network data: the frequencies into their
// list, the values of each parameter into a list of its own. The lists are sized ahead from the
// estimated count and written through plain pointers (appending one value at a time costs more
// than the parsing); the values are not cleared first, so that the pages of a part that a helper
// thread reads are first touched by that helper. finish() cuts the lists to the points read.
class NetworkSink : public touchstone::parser::NetworkSink
{
public:
    void reset(int portCount) override
    {
        m_parameterCount = qsizetype(portCount) * portCount;
        m_points = 0;
        m_capacity = 0;
        frequencies = {};
        parameters.assign(static_cast<std::size_t>(m_parameterCount), {});
        m_frequencies = nullptr;
        m_columns.assign(static_cast<std::size_t>(m_parameterCount), nullptr);
    }
    void reserve(std::size_t points) override
    {
        grow(static_cast<qsizetype>(std::min<std::size_t>(points, maximumPoints)));
    }
    void addPoint(double frequency, const double* numbers) override
    {
        if (m_points == m_capacity)
            grow(std::max<qsizetype>(16, m_capacity * 2));
        writePoint(static_cast<std::size_t>(m_points), frequency, numbers);
        ++m_points;
    }
    // The room of the lists beyond `first`: the lists neither grow nor move while helpers
    // write there, as this reading stops them before its own points reach their room.
    std::size_t directRoom(std::size_t first) override
    {
        if (m_parameterCount == 0 || static_cast<qsizetype>(first) < m_points ||
            static_cast<qsizetype>(first) >= m_capacity)
            return 0;
        return static_cast<std::size_t>(m_capacity) - first;
    }
    void writePoint(std::size_t index, double frequency, const double* numbers) override
    {
        m_frequencies[index] = frequency;
        for (qsizetype i = 0; i < m_parameterCount; ++i)
            m_columns[static_cast<std::size_t>(i)][index] = std::complex<double>(numbers[2 * i], numbers[2 * i + 1]);
    }
    void adoptPoints(std::size_t first, std::size_t count) override
    {
        const qsizetype from = static_cast<qsizetype>(first);
        if (from != m_points) {
            std::memmove(m_frequencies + m_points, m_frequencies + from, count * sizeof(double));
            for (std::complex<double>* column : m_columns)
                std::memmove(column + m_points, column + from, count * sizeof(std::complex<double>));
        }
        m_points += static_cast<qsizetype>(count);
    }
    // Converts the values read from `from` to `to` and cuts the lists to the points read. The
    // parameter lists give back the room beyond (in place: no value is copied); the frequency
    // list only where it was sized far beyond them.
    void finish(touchstone::parser::PairFormat from, touchstone::parser::PairFormat to)
    {
        if (from != to) {
            for (std::complex<double>* column : m_columns)
                for (qsizetype p = 0; p < m_points; ++p)
                    column[p] = touchstone::parser::convertPair(column[p], from, to);
        }
        frequencies.resize(m_points);
        if (m_capacity - m_points > m_points / 8 + 64)
            frequencies.squeeze();
        for (ParameterValues& list : parameters) {
            list.resize(static_cast<std::size_t>(m_points));
            list.squeeze();
        }
        m_frequencies = nullptr;
        m_columns.clear();
    }

    QList<double> frequencies;
    std::vector<ParameterValues> parameters;

private:
    // Far beyond any file's points; a larger estimate is a mistaken one.
    static constexpr std::size_t maximumPoints = std::size_t(1) << 31;

    // Room for `capacity` points in every list, the points read so far kept. Reserved first,
    // so that each list takes the room asked for and no more.
    void grow(qsizetype capacity)
    {
        if (capacity <= m_capacity)
            return;
        frequencies.reserve(capacity);
        frequencies.resize(capacity);
        m_frequencies = frequencies.data();
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            parameters[i].resizeForOverwrite(static_cast<std::size_t>(capacity));
            m_columns[i] = parameters[i].data();
        }
        m_capacity = capacity;
    }

    qsizetype m_parameterCount = 0;
    qsizetype m_points = 0;
    qsizetype m_capacity = 0; // the size of every list while points are read
    double* m_frequencies = nullptr;
    std::vector<std::complex<double>*> m_columns; // the values of each parameter list
};

// A file opened for reading: a regular file within the size a Touchstone file may have, or a Qt
// resource. A regular file of the file system is read with plain system calls (Unix): in a fresh
// process, QFile's first open and reads page in more of the library than the reading of a large
// file costs. Resources (and every file elsewhere than on Unix) go through QFile.
class InputFile
{
public:
    explicit InputFile(const QString& path) : m_path(path) {}
    ~InputFile()
    {
#if defined(Q_OS_UNIX)
        if (m_descriptor >= 0)
            ::close(m_descriptor);
#endif
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::optional<ReadError> open()
    {
#if defined(Q_OS_UNIX)
        if (!m_path.startsWith(u':')) {
            // Not blocking, so that a FIFO is refused here rather than waited for.
            const QByteArray name = QFile::encodeName(m_path);
            m_descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (m_descriptor < 0)
                return ReadError::CannotOpen;
            struct stat status;
            if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))
                return ReadError::NotRegularFile;
            if (status.st_size > utils::fileLimits::touchstone)
                return ReadError::TooLarge;
            ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) & ~O_NONBLOCK);
            m_size = status.st_size;
            return std::nullopt;
        }
#endif
        auto file = utils::openNamedFile(m_path, utils::fileLimits::touchstone, QIODevice::Unbuffered);
        if (!file) {
            switch (file.error()) {
            case utils::NamedFileError::NotRegularFile:
                return ReadError::NotRegularFile;
            case utils::NamedFileError::TooLarge:
                return ReadError::TooLarge;
            default:
                return ReadError::CannotOpen;
            }
        }
        m_file = std::move(*file);
        m_size = m_file->size();
        return std::nullopt;
    }

    qint64 size() const
    {
        return m_size;
    }
    // The device to read as a stream when the file is one without a size.
    QFile* sequentialDevice()
    {
        return m_file && m_file->isOpen() && m_file->isSequential() ? m_file.get() : nullptr;
    }

    // Up to `size` bytes; 0 at the end, -1 when reading fails.
    qint64 read(char* buffer, qint64 size)
    {
#if defined(Q_OS_UNIX)
        if (m_descriptor >= 0) {
            for (;;) {
                const ssize_t got = ::read(m_descriptor, buffer, static_cast<std::size_t>(size));
                if (got >= 0 || errno != EINTR)
                    return got;
            }
        }
#endif
        return m_file ? m_file->read(buffer, size) : -1;
    }

    // Random access: only for a regular file read with system calls.
    bool randomAccess() const
    {
#if defined(Q_OS_UNIX)
        return m_descriptor >= 0;
#else
        return false;
#endif
    }
    // Up to `size` bytes from `offset`, without moving the position read() goes on from (safe
    // beside read() on another thread); 0 at the end, -1 when reading fails.
    qint64 readAt(qint64 offset, char* buffer, qint64 size)
    {
#if defined(Q_OS_UNIX)
        if (m_descriptor >= 0) {
            for (;;) {
                const ssize_t got =
                    ::pread(m_descriptor, buffer, static_cast<std::size_t>(size), static_cast<off_t>(offset));
                if (got >= 0 || errno != EINTR)
                    return got;
            }
        }
#endif
        Q_UNUSED(offset);
        Q_UNUSED(buffer);
        Q_UNUSED(size);
        return -1;
    }
    // Makes read() go on from `offset`.
    bool seek(qint64 offset)
    {
#if defined(Q_OS_UNIX)
        if (m_descriptor >= 0)
            return ::lseek(m_descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
#endif
        Q_UNUSED(offset);
        return false;
    }

private:
    QString m_path;
    // Only where the file is not read with system calls: a first QFile costs more than a small
    // file's reading.
    std::unique_ptr<QFile> m_file;
#if defined(Q_OS_UNIX)
    int m_descriptor = -1;
#endif
    qint64 m_size = 0;
};

// The bytes of a file, the first few (read ahead to look at the encoding) first.
class FileSource : public touchstone::parser::ByteSource
{
public:
    FileSource(InputFile& file, std::string_view head) : m_file(file), m_head(head), m_headSize(head.size())
    {}

    bool randomAccess() const override { return m_file.randomAccess(); }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override
    {
        const qint64 got = m_file.readAt(static_cast<qint64>(offset), buffer, static_cast<qint64>(size));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    // Past the bytes read ahead only, which come first.
    bool seek(std::uint64_t offset) override
    {
        if (offset < m_headSize || !m_file.seek(static_cast<qint64>(offset)))
            return false;
        m_head = {};
        return true;
    }

    std::size_t read(char* buffer, std::size_t size) override
    {
        if (!m_head.empty()) {
            const std::size_t count = std::min(size, m_head.size());
            std::memcpy(buffer, m_head.data(), count);
            m_head.remove_prefix(count);
            return count;
        }
        const qint64 got = m_file.read(buffer, static_cast<qint64>(size));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    InputFile& m_file;
    std::string_view m_head;
    std::size_t m_headSize;
};

// The bytes of a UTF-16 or UTF-32 file (its byte-order mark among the bytes read ahead) as UTF-8,
// decoded a piece at a time: a file that is no text is refused at its first overlong line, as any
// other, not once it was read and decoded whole.
class DecodingSource : public touchstone::parser::ByteSource
{
public:
    DecodingSource(InputFile& file, std::string_view head)
        : m_file(file), m_head(head),
          m_decoder(QStringConverter::encodingForData(QByteArrayView(head.data(), qsizetype(head.size())))
                        .value_or(QStringConverter::Utf8))
    {}

    std::size_t read(char* buffer, std::size_t size) override
    {
        while (m_at == m_decoded.size()) {
            QByteArray raw;
            if (!m_head.empty()) {
                raw = QByteArray(m_head.data(), qsizetype(m_head.size()));
                m_head = {};
            } else {
                raw.resize(qsizetype(64) << 10);
                const qint64 got = m_file.read(raw.data(), raw.size());
                if (got <= 0)
                    return 0;
                raw.truncate(got);
            }
            const QString text = m_decoder.decode(raw);
            m_decoded = text.toUtf8();
            m_at = 0;
        }
        const std::size_t count = std::min(size, static_cast<std::size_t>(m_decoded.size() - m_at));
        std::memcpy(buffer, m_decoded.constData() + m_at, count);
        m_at += static_cast<qsizetype>(count);
        return count;
    }

private:
    InputFile& m_file;
    std::string_view m_head;
    QStringDecoder m_decoder;
    QByteArray m_decoded;
    qsizetype m_at = 0;
};

// The buffer a file is read through: small enough to stay in the cache, large enough that a
// read costs little beside the parsing of its bytes. A smaller file gets room for all of it
// and for the read that finds its end.
constexpr std::size_t readChunk = std::size_t(512) << 10;
constexpr std::size_t smallFileRoom = 4096;

// The port count that a suffix "s<count>p" states, the count without leading zeros; -1 for
// any other suffix. Read by hand, as a regular expression would be compiled on a first read.
int portCountFromSuffix(QStringView suffix)
{
    if (suffix.size() < 3 || suffix.front() != u's' || suffix.back() != u'p' || suffix.at(1) == u'0')
        return -1;
    const QStringView digits = suffix.mid(1, suffix.size() - 2);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return -1;
    bool ok = false;
    const int count = digits.toInt(&ok);
    return ok ? count : -1;
}

// A byte-order mark of UTF-16 or UTF-32 needs the text stream's decoding; UTF-8 is read as is.
bool needsDecoding(std::string_view content)
{
    return content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF") ||
           content.starts_with(std::string_view("\x00\x00\xFE\xFF", 4));
}

} // namespace

Touchstone::~Touchstone() = default;

struct Touchstone::ReadParts
{
    NetworkSink sink;
    touchstone::parser::ParsedFile parsed;
};

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::assemble(ReadParts& parts, Format format)
{
    NetworkSink& sink = parts.sink;
    touchstone::parser::ParsedFile& parsed = parts.parsed;
    sink.finish(parsed.format, static_cast<touchstone::parser::PairFormat>(format));

    touchstone::TouchstoneData data;
    data.network = NetworkData(parsed.portCount, std::move(sink.frequencies), std::move(sink.parameters));
    data.noiseData.reserve(static_cast<qsizetype>(parsed.noise.size()));
    for (const auto& record : parsed.noise)
        data.noiseData.append({record.frequency, record.minimumNoiseFigure, record.reflectionMagnitude,
                               record.reflectionAngle, record.effectiveResistance});
    data.options.setReferenceImpedance(std::span<const double>(parsed.references));
    data.options.setParameterType(static_cast<ParameterType>(parsed.parameter));
    data.options.setFormat(format);
    data.options.setPortCount(parsed.portCount);
    return data;
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::parseContent(std::string_view content,
                                                                              int portCount, Format format)
{
    ReadParts parts;
    if (const auto error = touchstone::parser::parse(content, portCount, parts.sink, parts.parsed))
        return std::unexpected(*error);
    return assemble(parts, format);
}

std::optional<touchstone::TouchstoneData> Touchstone::read(const QString& path, touchstone::Format format)
{
    auto result = readWithReason(path, format);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readWithReason(const QString& path,
                                                                                touchstone::Format format)
{
    // Memory is the one limit of a file's size; running out of it is a refusal, not a crash of
    // the caller's task.
    try {
        return readFile(path, format);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ReadError::OutOfMemory);
    }
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readFile(const QString& path,
                                                                          touchstone::Format format)
{
    InputFile file(path);
    if (const std::optional<ReadError> error = file.open())
        return std::unexpected(*error);
    const int portCount = portCountFromFileName(path);
    const qint64 size = file.size();
    if (size == 0) {
        // Sequential files report no size: read them as a stream.
        if (QFile* device = file.sequentialDevice()) {
            QTextStream stream(device);
            return readInternal(stream, portCount, format);
        }
        return std::unexpected(ReadError::EmptyFile);
    }
    // The first bytes tell whether the text needs decoding.
    char head[4];
    qint64 headSize = 0;
    while (headSize < qint64(sizeof head)) {
        const qint64 got = file.read(head + headSize, qint64(sizeof head) - headSize);
        if (got <= 0)
            break;
        headSize += got;
    }
    const std::string_view headBytes(head, static_cast<std::size_t>(headSize));
    // The file passes through a buffer that stays in the cache: a buffer of the file's size
    // would cost a fresh page for every few kilobytes read.
    ReadParts parts;
    const std::size_t bufferSize = std::min(static_cast<std::size_t>(size) + smallFileRoom, readChunk);
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    FileSource plain(file, headBytes);
    DecodingSource decoded(file, headBytes);
    touchstone::parser::ByteSource& source =
        needsDecoding(headBytes) ? static_cast<touchstone::parser::ByteSource&>(decoded) : plain;
    if (const auto error =
            touchstone::parser::parse(source, static_cast<std::size_t>(size), {buffer.get(), bufferSize},
                                      portCount, parts.sink, parts.parsed))
        return std::unexpected(*error);
    return assemble(parts, format);
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readBytes(std::string_view content,
                                                                           int portCount, Format format)
{
    if (needsDecoding(content)) {
        QTextStream stream(QByteArray::fromRawData(content.data(), static_cast<qsizetype>(content.size())));
        return readInternal(stream, portCount, format);
    }
    return parseContent(content, portCount, format);
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readInternal(QTextStream& stream,
                                                                              int portCount, Format format)
{
    const QByteArray content = stream.readAll().toUtf8();
    return parseContent(std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
                        portCount, format);
}

int Touchstone::portCountFromFileName(const QString& path)
{
    // The suffix as QFileInfo gives it (after the last dot of the name, which follows the last
    // separator), found by hand: a first QFileInfo costs more than a small file's reading.
    qsizetype nameStart = path.lastIndexOf(u'/') + 1;
#if defined(Q_OS_WIN)
    nameStart = std::max(nameStart, path.lastIndexOf(u'\\') + 1);
#endif
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < nameStart)
        return -1;
    return portCountFromSuffix(QStringView(path).mid(dot + 1));
}

int Touchstone::portCountFromFileName(const QFileInfo& info)
{
    return portCountFromSuffix(info.suffix());
}

} // namespace dud
