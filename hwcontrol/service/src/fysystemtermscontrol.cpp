/*
 * Writes one port's error terms into block 1 of the flash image, and holds the frequency plan and
 * header helpers that the other image writers also use. The public write calls meet in enqueue,
 * which posts to the executor and then to the shared write queue. There save checks the terms
 * against the expanded plan, serializes them, and rewrites the whole image, with the remaining
 * blocks filled from the power module. The terms format is read when the job runs, not when it is
 * queued, so a later change still affects waiting jobs.
 */
#include <sdk/executesync.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/writequeue.h>
#include <sdk/fysystemtermscontrol.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/vnabinarymemory.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace sdk::service {

namespace {

// Bytes go out in host order, without any conversion.
void appendDouble(std::vector<std::uint8_t>& out, double value)
{
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

// 16 bytes, real part first.
void appendComplex(std::vector<std::uint8_t>& out, std::complex<double> value)
{
    appendDouble(out, value.real());
    appendDouble(out, value.imag());
}

} // namespace

// Expands to 345 points, 79 single ones and 266 from the tail segments. Terms written against this
// plan need exactly that many entries in each vector, so changing the plan changes which terms are
// accepted.
FrequencyPlan olpFactoryFrequencyPlan()
{
    static constexpr double kSinglePointsMHz[] = {
        1.0,  1.022, 1.04, 1.05, 1.06, 1.09, 1.1,  1.12, 1.16, 1.17, 1.18, 1.2,  1.22, 1.24, 1.26, 1.32,
        1.38, 1.49,  1.56, 1.68, 1.75, 1.88, 1.92, 1.97, 2.08, 2.18, 2.2,  2.34, 2.46, 2.55, 2.64, 2.78,
        2.82, 2.98,  3.08, 3.16, 3.3,  3.46, 3.75, 3.96, 4.06, 4.25, 4.36, 4.46, 4.7,  4.92, 5.0,  5.1,
        5.2,  5.4,   5.65, 5.85, 6.0,  6.25, 6.5,  7.0,  7.25, 7.5,  8.1,  8.5,  9.0,  9.25, 10.0, 10.5,
        11.1, 11.5,  12.0, 12.4, 13.2, 14.0, 14.5, 15.0, 15.8, 16.4, 17.4, 17.8, 18.5, 19.6, 20.0};
    FrequencyPlan plan;
    for (const double mhz : kSinglePointsMHz) {
        // Rounded so that a value such as 1.022 becomes exactly 1022000 Hz despite floating-point
        // error.
        const double hz = std::round(mhz * 1e6);
        plan.segments.push_back({hz, hz, 1});
    }
    // The segments rise and share no end points, so no frequency occurs twice. The narrow ones
    // have a 1 Hz pitch: 848859998 to 848860002 in 5 points is 4 Hz / 4.
    const FrequencyPlan::Segment tail[] = {
        {21000000, 39999999, 22},   {40000000, 400000000, 101},  {401000000, 848000000, 51},
        {848859998, 848860002, 5},  {848860003, 849999997, 5},   {849999998, 850000002, 5},
        {851000000, 900000000, 26}, {901000000, 1500000000, 51},
    };
    plan.segments.insert(plan.segments.end(), std::begin(tail), std::end(tail));
    return plan;
}

std::vector<double> expandFrequencyPlan(const FrequencyPlan& plan)
{
    std::vector<double> points;
    for (const auto& s : plan.segments) {
        // A segment without points adds nothing; writeTerms relies on this to get an empty list.
        if (s.points <= 0)
            continue;
        // Handled apart because the formula below would divide by points - 1, which is zero here.
        if (s.points == 1) {
            points.push_back(s.start);
            continue;
        }
        for (std::int32_t i = 0; i < s.points; ++i)
            points.push_back(s.start + (s.stop - s.start) * i / (s.points - 1));
    }
    return points;
}

// The header's length picks the layout: the four-block size takes that path, anything else is
// treated as the two-block size and must match it exactly. In the four-block case the module's two
// tables are packed again, since the rewrite would otherwise drop them; without a module they
// become empty blocks.
std::vector<std::uint8_t> packFyImage(std::span<std::uint8_t> header, std::span<const std::uint8_t> block1,
                                      std::span<const std::uint8_t> block2, const FyPowerModule* module)
{
    if (header.size() == fy::kFourBlockHeaderSize) {
        const std::vector<std::uint8_t> ifsw1 =
            module ? FyIfswTables::toBlock(module->ifswTables().frequencyPlan()) : std::vector<std::uint8_t>{};
        const std::vector<std::uint8_t> ifsw2 =
            module ? FyIfswTables::toBlock(module->ifswTables().tableEntries()) : std::vector<std::uint8_t>{};
        return fy::packFourBlockImage(std::span<std::uint8_t, fy::kFourBlockHeaderSize>(header.data(), header.size()),
                                      block1, block2, ifsw1, ifsw2);
    }
    return fy::packTwoBlockImage(std::span<std::uint8_t, fy::kTwoBlockHeaderSize>(header.data(), header.size()),
                                 block1, block2);
}

// Keeps the information part of the old header if it starts with the image marker, otherwise
// starts a fresh one. Bytes behind the information part are left zero when the old one is kept.
// The size must be at least kInformationSize.
std::vector<std::uint8_t> makeFyImageHeader(std::span<const std::uint8_t> previous, std::size_t size)
{
    std::vector<std::uint8_t> header(size, 0);
    // The length test comes first, so an empty previous header is never indexed.
    if (previous.size() >= fy::kInformationSize && previous[0] == fy::kImageMarker)
        std::copy(previous.begin(), previous.begin() + fy::kInformationSize, header.begin());
    else
        initFlashHeader(header);
    return header;
}

// Writes the time as day/month/year in UTC: zero seconds since the epoch gives 01/01/1970
// 00:00:00. The header must reach at least four bytes beyond kValueAt.
void stampFyImageHeader(std::span<std::uint8_t> header, std::chrono::sys_seconds time, double value)
{
    const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    // tm counts months from 0 and years from 1900, hence the two additions in the format
    // arguments.
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", utc.tm_mday, utc.tm_mon + 1,
                  utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    setFlashHeaderDate(header, text);
    // The field holds a 4-byte float, so a double loses precision here.
    const float asFloat = static_cast<float>(value);
    std::memcpy(header.data() + fy::kValueAt, &asFloat, 4);
}

// For models other than this one the default plan is empty, so writes that bring no plan of their
// own end as InvalidTerms.
FySystemTermsControl::FySystemTermsControl(asio::any_io_executor executor, IVnaIO* io, Model model,
                                           std::int32_t hardwareRevision, const FyPowerModule* powerModule,
                                           std::shared_ptr<WriteQueue> writes)
    : FyImageControlBase(std::move(executor), io, powerModule, std::move(writes)),
      m_fourBlocks(usesFourBlockImage(model, hardwareRevision)),
      m_plan(model == Model("olp7364") ? olpFactoryFrequencyPlan() : FrequencyPlan{})
{}

FrequencyPlan FySystemTermsControl::frequencyPlan() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_plan; });
}

// Only the value 1 makes save store transmission terms; with any other value zeros take their
// place.
void FySystemTermsControl::setTermsFormat(std::uint16_t format)
{
    executeSync(m_executor, weak_from_this(), [this, format] { m_termsMode = format; });
}

void FySystemTermsControl::fail(SystemTermsError error)
{
    notify([code = static_cast<std::uint32_t>(error)](Observer* o) { o->errorOccurred(code); });
}

// The empty plan passed on makes save fall back to the default plan of the model.
void FySystemTermsControl::writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                                             corrections::ErrorTerms terms)
{
    enqueue(port, time, stampValue, {}, std::move(terms));
}

// The substitute segment has no points. It keeps save from falling back to the default plan, yet
// expands to nothing, so n is 0 and the job ends with InvalidTerms.
void FySystemTermsControl::writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                                      corrections::ErrorTerms terms)
{
    // An empty plan would pass empty terms and wipe the stored ones: refused like terms that do not fit.
    if (plan.segments.empty())
        plan.segments.push_back({0, 0, 0});
    enqueue(0, time, stampValue, std::move(plan), std::move(terms));
}

void FySystemTermsControl::writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms)
{
    writeTermsForPort(0, time, stampValue, std::move(terms));
}

void FySystemTermsControl::enqueue(std::uint8_t port, sys_seconds time, double value, FrequencyPlan plan,
                                   corrections::ErrorTerms terms)
{
    // Plan and terms travel in one shared tuple through both lambdas and are moved out by the
    // single run of the job.
    auto job = std::make_shared<std::tuple<FrequencyPlan, corrections::ErrorTerms>>(std::move(plan),
                                                                                    std::move(terms));
    std::shared_ptr<FySystemTermsControl> self = shared_from_this();
    executeAsync(m_executor, self, [self, port, time, value, job] {
        self->m_writes->enqueue([self, port, time, value, job]() -> asio::awaitable<void> {
            try {
                co_await self->save(port, time, value, std::move(std::get<0>(*job)),
                                    std::move(std::get<1>(*job)));
            } catch (const std::exception&) {
                self->fail(SystemTermsError::TermsWriteFailed);
            }
        });
    });
}

// Checks come first, then the header read, then the write, so invalid terms or an unreadable
// header leave the flash as it was.
asio::awaitable<void> FySystemTermsControl::save(std::uint8_t port, sys_seconds time, double value,
                                                 FrequencyPlan plan, corrections::ErrorTerms terms)
{
    if (!m_io) {
        fail(SystemTermsError::MemoryUnavailable);
        co_return;
    }
    IVnaIO* io = m_io;
    const std::vector<double> points = expandFrequencyPlan(plan.segments.empty() ? m_plan : plan);
    const std::size_t n = points.size();
    const int p = port;
    const bool withTransmission = m_termsMode == 1;
    // Points into terms, which stays in this coroutine's frame until the save is over.
    const corrections::TermVector* et = nullptr;
    // The order matters: the port range is tested before the has-checks, and those before each
    // vector is accessed for its length.
    bool valid = n > 0 && p < terms.portCount() && terms.hasErTerm(p) && terms.hasEdTerm(p) &&
                 terms.hasEsTerm(p) && terms.er(p).size() == n && terms.ed(p).size() == n &&
                 terms.es(p).size() == n;
    if (valid && withTransmission) {
        // Takes the first other port that has a term towards p. For p = 1 of three ports (0, 1) is
        // tried, then (2, 1). If the one found has the wrong length the write is refused; later
        // ports are not tried.
        for (int i = 0; i < terms.portCount() && !et; ++i)
            if (i != p && terms.hasEtTerm(i, p))
                et = &terms.et(i, p);
        valid = et && et->size() == n;
    }
    if (!valid) {
        fail(SystemTermsError::InvalidTerms);
        co_return;
    }
    std::vector<std::uint8_t> block1;
    // A record is 72 bytes: 8 for the frequency in MHz and 4 * 16 for the complex terms. The 345
    // points of the default plan take 24840 bytes.
    block1.reserve(n * 72);
    for (std::size_t k = 0; k < n; ++k) {
        appendDouble(block1, points[k] / 1e6);
        appendComplex(block1, terms.er(p)[k]);
        // es is stored ahead of ed, unlike the order in which they are checked above.
        appendComplex(block1, terms.es(p)[k]);
        appendComplex(block1, terms.ed(p)[k]);
        // Zeros fill the place when transmission is off, so records keep their length in both
        // formats.
        appendComplex(block1, withTransmission ? (*et)[k] : std::complex<double>{});
    }

    const std::size_t headerSize = m_fourBlocks ? fy::kFourBlockHeaderSize : fy::kTwoBlockHeaderSize;
    std::vector<std::uint8_t> previous(headerSize);
    VnaBinaryMemory memory(io);
    if (co_await memory.read(0, previous, nullptr)) {
        fail(SystemTermsError::HeaderReadFailed);
        co_return;
    }
    std::vector<std::uint8_t> header = makeFyImageHeader(previous, headerSize);
    stampFyImageHeader(header, time, value);

    // The power table is written back unchanged because the image is replaced as a whole.
    const std::vector<std::uint8_t> powerBlock =
        m_powerModule ? FyPowerModule::serializeTable(m_powerModule->powerTable())
                      : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t> image = packFyImage(header, block1, powerBlock, m_powerModule);
    FyFlashWriteCallbacks callbacks;
    callbacks.started = [this] { notify([](Observer* o) { o->started(); }); };
    callbacks.progress = [this](unsigned done, unsigned total) {
        // Multiplied in 64 bits to avoid overflow and truncated, so 100 appears only when done
        // reaches total.
        const std::uint32_t percent =
            total == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t{done} * 100 / total);
        notify([percent](Observer* o) { o->progressChanged(percent); });
    };
    callbacks.finished = [this] { notify([](Observer* o) { o->finished(); }); };
    if (co_await writeToFyFlash(io, image, 0, std::move(callbacks)))
        fail(SystemTermsError::TermsWriteFailed);
}

} // namespace sdk::service
