#include <netcalc/touchstone/touchstone.h>

#include "prefaultedmemory.h"
#include "touchstoneparser.h"

#include <QFile>
#include <QFileInfo>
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
// list, the parameter values into one block that all parameter lists share (one huge page per
// list would cost more to clear than the parsing of its values). The storage is sized ahead and
// written through plain pointers (appending one value at a time costs more than the parsing);
// finish() makes the lists of the points read.
class NetworkSink : public touchstone::parser::NetworkSink
{
public:
    // Frequency storage to use first: a list sized to its capacity, its elements not initialized.
    // The block it lives in stays until finish(), even where the frequencies outgrow it (the
    // file's read buffer may share it).
    void provideFrequencies(QList<double> storage)
    {
        frequencies = std::move(storage);
        m_frequencies = frequencies.data();
        m_frequencyCapacity = frequencies.size();
    }
    void reset(int portCount) override
    {
        m_population.wait();
        m_staging = nullptr;
        m_stagingRoom = 0;
        m_staged = 0;
        m_populated = false;
        m_populationDue = false;
        m_workReserve = 0;
        m_parameterCount = qsizetype(portCount) * portCount;
        m_points = 0;
        m_capacity = 0;
        m_block = {};
        m_spareUsed = 0;
        m_helpersWrite = false;
        m_values = nullptr;
        parameters.clear();
        m_work.clear();
    }
    // Set aside in the spare room of the next value block.
    void reserveWork(std::size_t bytes) override { m_workReserve = bytes; }
    // The pages are faulted in on another thread from the first point on, unless helpers write
    // into the storage too: each then faults in the pages it writes first, as one thread more
    // to start costs more than it saves.
    void reserve(std::size_t points) override
    {
        grow(static_cast<qsizetype>(points));
        m_populationDue = true;
    }
    void addPoint(double frequency, const double* numbers) override
    {
        if (m_populationDue) {
            m_populationDue = false;
            if (!m_helpersWrite)
                startPopulation();
        }
        if (m_points == m_capacity)
            grow(std::max<qsizetype>(16, m_capacity * 2));
        m_frequencies[m_points] = frequency;
        if (m_staged < m_stagingRoom) {
            const std::size_t numbersPerPoint = 2 * static_cast<std::size_t>(m_parameterCount);
            std::memcpy(m_staging + static_cast<std::size_t>(m_staged) * numbersPerPoint, numbers,
                        numbersPerPoint * sizeof(double));
            ++m_staged;
            ++m_points;
            if (m_staged == m_stagingRoom || m_population.done())
                flushStaged();
            return;
        }
        std::complex<double>* value = m_values + m_points;
        for (qsizetype i = 0; i < m_parameterCount; ++i, value += m_capacity)
            *value = std::complex<double>(numbers[2 * i], numbers[2 * i + 1]);
        ++m_points;
    }
    // On huge pages where the system offers them, as the points' storage: a helper's work
    // memory would otherwise cost a fault for every small page it touches.
    void* workMemory(std::size_t bytes) override
    {
        void* block = touchstone::memory::detail::allocateListBlock(0, bytes);
        if (block)
            m_work.emplace_back(block);
        return block;
    }
    // The room of the value block beyond `first`, the helper's work memory in the spare room of
    // the block's last huge page (faulted in with the block) while it lasts.
    DirectRoom directRoom(std::size_t first, std::size_t workBytes) override
    {
        if (m_parameterCount == 0 || static_cast<qsizetype>(first) < m_points ||
            static_cast<qsizetype>(first) >= m_capacity)
            return {};
        void* work = nullptr;
        const std::size_t bytes = (workBytes + 63) / 64 * 64;
        if (m_block.spareBytes() >= m_spareUsed + bytes) {
            work = m_block.spare() + m_spareUsed;
            m_spareUsed += bytes;
        } else {
            work = workMemory(workBytes);
        }
        if (!work)
            return {};
        m_helpersWrite = true;
        return {static_cast<std::size_t>(m_capacity) - first, work};
    }
    void writePoint(std::size_t index, double frequency, const double* numbers) override
    {
        m_frequencies[index] = frequency;
        std::complex<double>* value = m_values + index;
        for (qsizetype i = 0; i < m_parameterCount; ++i, value += m_capacity)
            *value = std::complex<double>(numbers[2 * i], numbers[2 * i + 1]);
    }
    void adoptPoints(std::size_t first, std::size_t count) override
    {
        flushStaged();
        const qsizetype from = static_cast<qsizetype>(first);
        if (from != m_points) {
            std::memmove(m_frequencies + m_points, m_frequencies + from, count * sizeof(double));
            for (qsizetype i = 0; i < m_parameterCount; ++i)
                std::memmove(m_values + i * m_capacity + m_points, m_values + i * m_capacity + from,
                             count * sizeof(std::complex<double>));
        }
        m_points += static_cast<qsizetype>(count);
    }
    // Converts the values read from `from` to `to` and makes the lists.
    void finish(touchstone::parser::PairFormat from, touchstone::parser::PairFormat to)
    {
        flushStaged();
        m_population.wait();
        if (from != to) {
            for (qsizetype i = 0; i < m_parameterCount; ++i) {
                std::complex<double>* const values = m_block.list(i);
                for (qsizetype p = 0; p < m_points; ++p)
                    values[p] = touchstone::parser::convertPair(values[p], from, to);
            }
        }
        // Room beyond the points read stays: pages never written take no memory, and giving
        // back part of a huge page would split it. Where the helper faulted in the room of a
        // count estimated too high, the huge pages that hold no point are given back.
        if (m_populated) {
            for (qsizetype i = 0; i < m_parameterCount; ++i)
                touchstone::memory::releaseWholeHugePages(m_values + i * m_capacity + m_points,
                                                          static_cast<std::size_t>(m_capacity - m_points) *
                                                              sizeof(std::complex<double>));
            m_populated = false;
        }
        frequencies.resize(m_points);
        m_retiredFrequencies = {};
        parameters = m_block.takeLists(m_points);
        m_values = nullptr;
        if (parameters.size() != m_parameterCount)
            parameters.resize(m_parameterCount);
    }

    QList<double> frequencies;
    QList<QList<std::complex<double>>> parameters;

private:
    // The points are first held in the spare room of the first frequency storage (whose
    // page is in already, as the read buffer shares it) while another thread faults in the
    // pages of the new value block; they move there once it is done, or when the room is full.
    // Only for the first block: later ones are written at once.
    void startPopulation()
    {
        const qsizetype numbersPerPoint = 2 * m_parameterCount;
        if (m_points != 0 || m_retiredFrequencies.size() != 0 || numbersPerPoint == 0 ||
            m_frequencyCapacity <= m_capacity)
            return;
        const qsizetype room = (m_frequencyCapacity - m_capacity) / numbersPerPoint;
        // Too little room to make up for the thread.
        if (room < 256)
            return;
        m_staging = m_frequencies + m_capacity;
        m_stagingRoom = room;
        m_staged = 0;
        m_population.start(m_values, static_cast<std::size_t>(m_parameterCount * m_capacity) *
                                         sizeof(std::complex<double>));
        m_populated = true;
    }

    // The held points into the value block; nothing is held from then on.
    void flushStaged()
    {
        const qsizetype first = m_points - m_staged;
        for (qsizetype i = 0; i < m_parameterCount; ++i) {
            std::complex<double>* value = m_values + i * m_capacity + first;
            const double* number = m_staging + 2 * i;
            for (qsizetype s = 0; s < m_staged; ++s, number += 2 * m_parameterCount)
                value[s] = std::complex<double>(number[0], number[1]);
        }
        m_staged = 0;
        m_stagingRoom = 0;
        m_staging = nullptr;
    }

    void grow(qsizetype capacity)
    {
        if (capacity <= m_capacity)
            return;
        flushStaged();
        m_population.wait();
        // Not filled ahead: in a fresh process each page is first touched where its points are
        // written. A new block takes the points read so far.
        touchstone::memory::SharedListBlock<std::complex<double>> block(m_parameterCount, capacity,
                                                                        std::exchange(m_workReserve, 0));
        for (qsizetype i = 0; i < m_parameterCount && m_points > 0; ++i)
            std::memcpy(block.list(i), m_block.list(i),
                        static_cast<std::size_t>(m_points) * sizeof(std::complex<double>));
        if (capacity > m_frequencyCapacity) {
            QList<double> larger = touchstone::memory::reservedList<double>(capacity, capacity);
            if (m_points > 0)
                std::memcpy(larger.data(), m_frequencies,
                            static_cast<std::size_t>(m_points) * sizeof(double));
            // The first storage may hold the read buffer: kept until the reading ends.
            if (m_retiredFrequencies.isEmpty())
                m_retiredFrequencies = std::move(frequencies);
            frequencies = std::move(larger);
            m_frequencies = frequencies.data();
            m_frequencyCapacity = capacity;
        }
        m_block = std::move(block);
        m_spareUsed = 0;
        m_helpersWrite = false;
        m_populated = false;
        m_populationDue = false;
        m_capacity = capacity;
        m_values = m_block.list(0);
    }

    qsizetype m_parameterCount = 0;
    qsizetype m_frequencyCapacity = 0; // the size of `frequencies` while points are read
    QList<double> m_retiredFrequencies;
    qsizetype m_points = 0;
    qsizetype m_capacity = 0;
    double* m_frequencies = nullptr;
    std::complex<double>* m_values = nullptr; // the first list; list i starts m_capacity·i later
    touchstone::memory::SharedListBlock<std::complex<double>> m_block;
    std::size_t m_spareUsed = 0;   // bytes of the block's spare room given out by directRoom()
    std::size_t m_workReserve = 0; // spare room the next block is to have
    double* m_staging = nullptr;   // points held back: 2·N² numbers each, as addPoint gets them
    qsizetype m_stagingRoom = 0;   // 0 when no points are held back
    qsizetype m_staged = 0;
    bool m_populated = false;     // the helper faulted in the whole current block
    bool m_populationDue = false; // to start at the next point
    bool m_helpersWrite = false;  // directRoom() gave room in the current block
    struct Free
    {
        void operator()(void* block) const { std::free(block); }
    };
    std::vector<std::unique_ptr<void, Free>> m_work; // given out by workMemory()
    // Declared last: stops before the block it works on goes.
    touchstone::memory::BackgroundPopulation m_population;
};

// A file opened for reading. A regular file of the file system is read with plain system calls
// (Unix): in a fresh process, QFile's first open and reads page in more of the library than the
// reading of a large file costs. Anything else (resources, devices, pipes) goes through QFile.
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

    bool open()
    {
#if defined(Q_OS_UNIX)
        if (!m_path.startsWith(u':')) {
            // Not blocking, so that a pipe is not waited for here but by QFile below.
            const QByteArray name = QFile::encodeName(m_path);
            m_descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat status;
            if (m_descriptor >= 0 && ::fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
                ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) & ~O_NONBLOCK);
                m_size = status.st_size;
                return true;
            }
            if (m_descriptor >= 0)
                ::close(m_descriptor);
            m_descriptor = -1;
        }
#endif
        QFile& file = m_file.emplace(m_path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        m_size = file.size();
        return true;
    }

    qint64 size() const
    {
        return m_size;
    }
    // The device to read as a stream when the file is one without a size.
    QFile* sequentialDevice()
    {
        return m_file && m_file->isOpen() && m_file->isSequential() ? &*m_file : nullptr;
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

    QByteArray readAll()
    {
        QByteArray all;
        char buffer[65536];
        qint64 got = 0;
        while ((got = read(buffer, qint64(sizeof buffer))) > 0)
            all.append(buffer, got);
        return all;
    }

private:
    QString m_path;
    // Only where the file is not read with system calls: a first QFile costs more than a small
    // file's reading.
    std::optional<QFile> m_file;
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
    if (!file.open())
        return std::unexpected(ReadError::CannotOpen);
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
    if (needsDecoding(headBytes)) {
        QByteArray content(head, headSize);
        content += file.readAll();
        return readBytes(std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
                         portCount, format);
    }
    // The file passes through a buffer that stays in the cache: a buffer of the file's size
    // would cost a fresh page for every few kilobytes read, cleared by the system first. A large
    // file's buffer shares its huge page with the first storage of the frequencies.
    ReadParts parts;
    const std::size_t bufferSize = std::min(static_cast<std::size_t>(size) + smallFileRoom, readChunk);
    char* bufferData = nullptr;
    if (bufferSize == readChunk) {
        QList<double> frequencies = touchstone::memory::listWithScratch<double>(readChunk, bufferData);
        if (bufferData)
            parts.sink.provideFrequencies(std::move(frequencies));
    }
    std::optional<touchstone::memory::PrefaultedBuffer> ownBuffer;
    if (!bufferData)
        bufferData = ownBuffer.emplace(bufferSize).data();
    FileSource source(file, headBytes);
    if (const auto error =
            touchstone::parser::parse(source, static_cast<std::size_t>(size), {bufferData, bufferSize},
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
