/*
 * Stores calibration error terms in the device's binary memory, one block with a CRC for each port
 * behind a shared header. A write call hops to the executor, enqueue puts it on m_writes, and
 * runWrite checks the requested ports before writeTermsForPorts starts on the memory. That method
 * finds the terms area, checks and updates the stored header, then writes header, block and block
 * CRC port by port. Observers are told through posted callbacks. The object must be owned by a
 * shared_ptr, because shared_from_this throws otherwise.
 */
#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/executesync.h>
#include <sdk/r2i4systemtermscontrol.h>
#include <sdk/utils/crc.h>
#include <sdk/utils/progressreport.h>

#include <asio/post.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace sdk::service {

namespace {

constexpr std::size_t kDateField = 12;
constexpr std::size_t kTimeField = 10;

// Reads low byte first, so the bytes 34 12 (hex) give 0x1234. There is no bounds check: at + 1
// must lie inside the span.
std::uint16_t word16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t word32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

void putWord(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Adds exactly field bytes, so the offsets behind it stay fixed. Short text is padded with zeros;
// long text is cut and then has no terminator, which parse allows for with strnlen.
void putText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t field)
{
    for (std::size_t i = 0; i < field; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void appendCrc(std::vector<std::uint8_t>& bytes)
{
    // The checksum is computed before putWord grows the vector, so it covers only the bytes that
    // were there on entry.
    putWord(bytes, utils::crc::calculateCrc32(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 4);
}

// Formats in UTC, so the stamp does not depend on the host's time zone; zero seconds gives
// 1970/01/01 and 00:00:00.
std::pair<std::string, std::string> stampTexts(std::chrono::sys_seconds time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[48];
    char clock[48];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    return {date, clock};
}

// Sums the progress of the header and block writes of one terms write into one total.
class TermsWritingReport final : public utils::IProgressReport
{
public:
    TermsWritingReport(std::uint32_t total, std::function<void(std::uint32_t)> onPercent)
        : m_total(total), m_onPercent(std::move(onPercent))
    {}
    void progressChanged(const Progress& progress) override
    {
        // A count lower than the last one means that a new write has begun, so the difference is
        // taken from zero again. After 50 of 200 bytes, a report of 20 from the next write brings
        // the sum to 70, which is 35 percent.
        if (progress.done < m_lastDone)
            m_lastDone = 0;
        m_accumulated = std::min(m_accumulated + (progress.done - m_lastDone), m_total);
        m_lastDone = progress.done;
        const std::uint32_t percent =
            m_total == 0
                ? 0
                : static_cast<std::uint32_t>(std::ceil(double(m_accumulated) / double(m_total) * 100.0));
        m_onPercent(percent);
    }

private:
    std::uint32_t m_total;
    std::uint32_t m_accumulated = 0;
    std::uint32_t m_lastDone = 0;
    std::function<void(std::uint32_t)> m_onPercent;
};

} // namespace

R2I4TermsHeader R2I4TermsHeader::reset(std::uint16_t format, std::uint16_t planIndex,
                                       std::uint32_t maxFrequencyMHz, std::size_t ports)
{
    R2I4TermsHeader header;
    header.format = format;
    header.planIndex = planIndex;
    header.maxFrequencyMHz = maxFrequencyMHz;
    header.written.assign(ports, 0);
    header.date.assign(ports, "0000/00/00");
    header.time.assign(ports, "00:00:00");
    header.stampValue.assign(ports, 0);
    return header;
}

// The per-port values lie in separate arrays, not in one record per port. For two ports the flags
// start at 8, the dates at 10, the times at 34 and the stamp values at 54, ending at 58. The
// caller must pass at least 8 + 25 * ports bytes and check the CRC first, since neither is checked
// here.
R2I4TermsHeader R2I4TermsHeader::parse(std::span<const std::uint8_t> bytes, std::size_t ports)
{
    R2I4TermsHeader header;
    header.format = word16(bytes, 0);
    header.planIndex = word16(bytes, 2);
    header.maxFrequencyMHz = word32(bytes, 4);
    for (std::size_t p = 0; p < ports; ++p) {
        header.written.push_back(bytes[8 + p]);
        const auto* date = reinterpret_cast<const char*>(&bytes[8 + ports + kDateField * p]);
        header.date.emplace_back(date, strnlen(date, kDateField));
        const auto* time = reinterpret_cast<const char*>(&bytes[8 + 13 * ports + kTimeField * p]);
        header.time.emplace_back(time, strnlen(time, kTimeField));
        header.stampValue.push_back(word16(bytes, 8 + 23 * ports + 2 * p));
    }
    return header;
}

// Must keep the order and widths that parse expects; a per-port vector with a missing entry would
// shift everything behind it.
std::vector<std::uint8_t> R2I4TermsHeader::serialize() const
{
    std::vector<std::uint8_t> out;
    putWord(out, format, 2);
    putWord(out, planIndex, 2);
    putWord(out, maxFrequencyMHz, 4);
    out.insert(out.end(), written.begin(), written.end());
    for (const std::string& text : date)
        putText(out, text, kDateField);
    for (const std::string& text : time)
        putText(out, text, kTimeField);
    for (const std::uint16_t value : stampValue)
        putWord(out, value, 2);
    appendCrc(out);
    return out;
}

// The queue is built from the member, not from the parameter, which has been moved from by then;
// m_executor therefore has to be declared ahead of m_writes.
R2I4SystemTermsControl::R2I4SystemTermsControl(std::uint16_t termsFormat, std::uint16_t planIndex,
                                               asio::any_io_executor executor, IVnaIO* io,
                                               const DeviceSpec* deviceSpec)
    : m_executor(std::move(executor)), m_deviceSpec(deviceSpec), m_io(io), m_planIndex(planIndex),
      m_termsFormat(termsFormat), m_writes(std::make_shared<WriteQueue>(m_executor))
{}

bool R2I4SystemTermsControl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io != nullptr; });
}

void R2I4SystemTermsControl::setIo(IVnaIO* io)
{
    executeSync(m_executor, weak_from_this(), [this, io] { m_io = io; });
}

IVnaIO* R2I4SystemTermsControl::io() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_io; });
}

void R2I4SystemTermsControl::addObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { m_observers.push_back(observer); });
}

void R2I4SystemTermsControl::removeObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
}

void R2I4SystemTermsControl::setTermsFormat(std::uint16_t format)
{
    executeSync(m_executor, weak_from_this(), [this, format] { m_termsFormat = format; });
}

FrequencyPlan R2I4SystemTermsControl::frequencyPlan() const
{
    FrequencyPlan plan;
    if (!m_deviceSpec)
        return plan;
    for (const CalibrationPlanSegment& s : calibrationPlanSegments(m_planIndex, m_deviceSpec->maxFrequency))
        plan.segments.push_back({s.start, s.stop, s.points});
    return plan;
}

std::size_t R2I4SystemTermsControl::planPoints() const
{
    std::size_t points = 0;
    for (const auto& segment : frequencyPlan().segments)
        points += static_cast<std::size_t>(std::max(segment.points, 0));
    return points;
}

std::unique_ptr<IVnaBinaryMemory> R2I4SystemTermsControl::createMemoryIO() const
{
    if (!m_io)
        return nullptr;
    return std::make_unique<VnaBinaryMemory>(m_io, flashWriteEnableStep());
}

// asio::post never runs the handler inside the call, so an observer does not interrupt the calling
// step. The captured self keeps the object alive until the handler has run.
void R2I4SystemTermsControl::post(std::function<void(Observer*)> notification)
{
    asio::post(m_executor, [self = shared_from_this(), notification = std::move(notification)] {
        // The walk uses a copy, because a change of m_observers during a callback would invalidate
        // the iterators.
        const std::vector<Observer*> observers = self->m_observers;
        for (Observer* observer : observers)
            notification(observer);
    });
}

void R2I4SystemTermsControl::postError(SystemTermsError error)
{
    post([code = static_cast<std::uint32_t>(error)](Observer* observer) { observer->errorOccurred(code); });
}

void R2I4SystemTermsControl::writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                                               corrections::ErrorTerms terms)
{
    // The terms sit behind a shared_ptr, which lets the non-mutable lambda below move them out
    // instead of copying them.
    auto write = std::make_shared<Write>(Write{{port}, time, stampValue, std::move(terms)});
    std::shared_ptr<R2I4SystemTermsControl> self = shared_from_this();
    executeAsync(m_executor, self, [self, write] { self->enqueue(std::move(*write)); });
}

void R2I4SystemTermsControl::writeTerms(sys_seconds, double, FrequencyPlan, corrections::ErrorTerms)
{
    std::shared_ptr<R2I4SystemTermsControl> self = shared_from_this();
    executeAsync(m_executor, self, [self] { self->postError(SystemTermsError::NotSupported); });
}

void R2I4SystemTermsControl::writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms)
{
    // The empty port list stands for all ports of the model; runWrite fills it in.
    auto write = std::make_shared<Write>(Write{{}, time, stampValue, std::move(terms)});
    std::shared_ptr<R2I4SystemTermsControl> self = shared_from_this();
    executeAsync(m_executor, self, [self, write] { self->enqueue(std::move(*write)); });
}

void R2I4SystemTermsControl::enqueue(Write write)
{
    auto queued = std::make_shared<Write>(std::move(write));
    // The captures belong to the lambda object and not to the coroutine frame, so the queue has to
    // keep the lambda until the coroutine ends.
    m_writes->enqueue([self = shared_from_this(), queued]() -> asio::awaitable<void> {
        try {
            co_await self->runWrite(std::move(*queued));
        } catch (const std::exception&) {
            // An exception from anywhere in the write ends in an error followed by finished,
            // whether or not started was posted before.
            self->postError(SystemTermsError::TermsWriteFailed);
            self->post([](Observer* observer) { observer->finished(); });
        }
    });
}

// Each reflection term must have exactly the required number of points; a longer vector fails as
// well. Format 0 needs nothing more, while other formats also need an Et term.
bool R2I4SystemTermsControl::checkPortTerms(const corrections::ErrorTerms& terms, int port,
                                            std::size_t requiredPoints) const
{
    const auto size = [&](bool present, const auto& vector) {
        return present ? vector.size() : std::size_t{0};
    };
    const bool inRange = port < terms.portCount();
    const std::size_t er = inRange ? size(terms.hasErTerm(port), terms.er(port)) : 0;
    const std::size_t ed = inRange ? size(terms.hasEdTerm(port), terms.ed(port)) : 0;
    const std::size_t es = inRange ? size(terms.hasEsTerm(port), terms.es(port)) : 0;
    if (er != requiredPoints || ed != requiredPoints || es != requiredPoints) {
        std::cerr << "Not enough reflection terms for port " << port
                  << ", required points: " << requiredPoints << ", Er: " << er << ", Ed: " << ed
                  << ", Es: " << es << std::endl;
        return false;
    }
    if (m_termsFormat == 0)
        return true;
    // Only the first Et term present for the port decides. For format 1, writeTermsForPorts picks
    // the same one, so the vector checked here is the one it later indexes.
    for (int j = 0; j < terms.portCount(); ++j) {
        if (!terms.hasEtTerm(port, j))
            continue;
        if (terms.et(port, j).size() != requiredPoints) {
            std::cerr << "Not enough Et terms for port " << port << ", required points: " << requiredPoints
                      << ", Et: " << terms.et(port, j).size() << std::endl;
            return false;
        }
        return true;
    }
    std::cerr << "No Et terms for port " << port << std::endl;
    return false;
}

asio::awaitable<void> R2I4SystemTermsControl::runWrite(Write write)
{
    if (!m_io || !m_deviceSpec) {
        postError(SystemTermsError::MemoryUnavailable);
        co_return;
    }
    const int modelPorts = static_cast<int>(m_deviceSpec->portCount);
    if (write.ports.empty()) {
        for (int p = 0; p < modelPorts; ++p)
            write.ports.push_back(static_cast<std::uint8_t>(p));
    }
    const std::size_t required = planPoints();
    // All ports are checked before the first write, so a bad last port leaves the memory
    // unchanged. A plan without points is refused on its own, since empty vectors would otherwise
    // pass the size test.
    for (const std::uint8_t port : write.ports) {
        // A port beyond the model's would write past the terms area.
        if (port >= modelPorts || required == 0 || !checkPortTerms(write.terms, port, required)) {
            postError(SystemTermsError::InvalidTerms);
            co_return;
        }
    }
    co_await writeTermsForPorts(write.ports, write.time, write.stampValue, write.terms);
}

asio::awaitable<void> R2I4SystemTermsControl::writeTermsForPorts(const std::vector<std::uint8_t>& ports,
                                                                 sys_seconds time, double stampValue,
                                                                 const corrections::ErrorTerms& terms)
{
    const std::size_t modelPorts = m_deviceSpec->portCount;
    std::array<std::uint8_t, 8> address{};
    // The second word of these 8 bytes is the address of the terms area. The temporary memory
    // object lives until the condition ends, thus past the co_await.
    if (co_await createMemoryIO()->read(0, address, nullptr)) {
        postError(SystemTermsError::AddressReadFailed);
        co_return;
    }
    const std::uint32_t base = word32(address, 4);

    const std::size_t headerSize = R2I4TermsHeader::size(modelPorts);
    std::vector<std::uint8_t> stored(headerSize + 4);
    if (co_await createMemoryIO()->read(base, stored, nullptr)) {
        postError(SystemTermsError::HeaderReadFailed);
        co_return;
    }
    if (!utils::crc::checkCrc32(stored.data(), static_cast<std::uint32_t>(headerSize))) {
        postError(SystemTermsError::HeaderCrcMismatch);
        co_return;
    }
    R2I4TermsHeader header = R2I4TermsHeader::parse(stored, modelPorts);
    const double maxMHz = m_deviceSpec->maxFrequency / 1e6;
    // A header made for other settings is replaced as a whole, so the written marks of all ports
    // are lost, including those of ports outside this request. A maximum of 9e9 Hz compares as
    // 9000.
    if (header.format != m_termsFormat || header.planIndex != m_planIndex ||
        static_cast<double>(header.maxFrequencyMHz) != maxMHz)
        header = R2I4TermsHeader::reset(m_termsFormat, m_planIndex, static_cast<std::uint32_t>(maxMHz),
                                        modelPorts);

    const std::size_t points = planPoints();
    const bool transmission = m_termsFormat != 0;
    // A point takes eight floats or six, so 201 points need 6432 bytes with transmission and 4824
    // without.
    const std::size_t blockBytes = (transmission ? 32 : 24) * points;
    // From here on a failure also posts finished; the error returns above post only the error.
    post([](Observer* observer) { observer->started(); });
    const auto count = static_cast<std::uint32_t>(ports.size());
    TermsWritingReport report(static_cast<std::uint32_t>(blockBytes) * count + 25 * count + 16,
                              [this](std::uint32_t percent) {
                                  post([percent](Observer* observer) { observer->progressChanged(percent); });
                              });
    const auto [date, clock] = stampTexts(time);
    for (const std::uint8_t port : ports) {
        std::vector<float> values(blockBytes / sizeof(float), 0.0f);
        const corrections::TermVector* et = nullptr;
        if (m_termsFormat == 1) {
            for (int j = 0; j < terms.portCount() && !et; ++j)
                if (terms.hasEtTerm(port, j))
                    et = &terms.et(port, j);
        }
        // Formats other than 0 and 1 keep the block size of format 1 but hold only the six reflection floats,
        // one point after the other, the rest zero.
        const std::size_t recordFloats = m_termsFormat == 1 ? 8 : 6;
        // With eight floats per record, point 2 begins at float 16. The unchecked indexing relies
        // on the size tests in checkPortTerms.
        for (std::size_t i = 0; i < points; ++i) {
            float* at = values.data() + i * recordFloats;
            at[0] = static_cast<float>(terms.er(port)[i].real());
            at[1] = static_cast<float>(terms.er(port)[i].imag());
            at[2] = static_cast<float>(terms.ed(port)[i].real());
            at[3] = static_cast<float>(terms.ed(port)[i].imag());
            at[4] = static_cast<float>(terms.es(port)[i].real());
            at[5] = static_cast<float>(terms.es(port)[i].imag());
            if (et) {
                at[6] = static_cast<float>((*et)[i].real());
                at[7] = static_cast<float>((*et)[i].imag());
            }
        }
        header.written[port] = 1;
        // Drops the fraction, then keeps the low 16 bits: 36.6 is stored as 36, -1.5 as 65535 and
        // 70000 as 4464. Going through int64 keeps negative values defined, which a direct cast
        // from double would not.
        header.stampValue[port] =
            static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(stampValue)));
        header.date[port] = date;
        header.time[port] = clock;
        const std::vector<std::uint8_t> headerBytes = header.serialize();
        if (co_await createMemoryIO()->write(base, headerBytes, &report)) {
            postError(SystemTermsError::HeaderWriteFailed);
            post([](Observer* observer) { observer->finished(); });
            co_return;
        }
        std::vector<std::uint8_t> block(blockBytes);
        std::memcpy(block.data(), values.data(), blockBytes);
        // Blocks are placed by port number, not by position in the request, behind the header and
        // its CRC. With a 58-byte header and 6432-byte blocks, port 1 starts at base + 58 + 4 +
        // 6436 = base + 6498.
        const std::uint32_t blockAddress =
            base + static_cast<std::uint32_t>(headerSize + 4 + port * (blockBytes + 4));
        std::vector<std::uint8_t> crc;
        putWord(crc, utils::crc::calculateCrc32(block.data(), static_cast<std::uint32_t>(block.size())), 4);
        const auto memory = createMemoryIO();
        // The CRC goes right behind the block and is written only if the block write succeeded, so
        // error holds the first failure.
        std::error_code error = co_await memory->write(blockAddress, block, &report);
        if (!error)
            error =
                co_await memory->write(blockAddress + static_cast<std::uint32_t>(blockBytes), crc, &report);
        if (error) {
            postError(SystemTermsError::TermsWriteFailed);
            post([](Observer* observer) { observer->finished(); });
            co_return;
        }
    }
    post([](Observer* observer) { observer->finished(); });
}

} // namespace sdk::service
