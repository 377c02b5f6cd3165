/*
 * Holds the registered remote commands and runs one program unit at a time. A header is looked up
 * in buckets chosen by its first character, then a handler reads its parameters from the context
 * and is invoked. Errors do not leave as exceptions from that step: they are recorded in the
 * context and a finished future is returned, while errors of later work are collected by
 * finishCommand(). The mutex covers only the remembered matches, not the entries or buckets, so
 * registration must not overlap with lookups.
 */
#include <dud/automation/scpi_commands.h>

#include <dud/automation/automation_error.h>
#include <dud/automation/iscpi_client.h>
#include <dud/automation/parameter_type.h>
#include <dud/automation/scpi_rules.h>

#include <QFuture>
#include <QtDebug>

#include <exception>
#include <new>
#include <string>

namespace dud::automation {

namespace {

// Buckets 0 to 25 are the letters in either case, 26 is "*", and 27 takes whatever else a header
// may start with.
constexpr std::size_t otherBucket = 27;

std::size_t bucketOf(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<std::size_t>(c - 'a');
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::size_t>(c - 'A');
    if (c == '*')
        return 26;
    return otherBucket;
}

std::size_t bucketOfHeader(std::string_view header)
{
    // A leading colon only marks the root, so ":FREQ" and "FREQ" must both search bucket 5, the
    // one for "F".
    if (!header.empty() && header.front() == ':')
        header.remove_prefix(1);
    return header.empty() ? otherBucket : bucketOf(header.front());
}

// One finished future serves every command that completes at once.
QFuture<void> ready()
{
    // The static is initialised once, even when threads race for it, and the copies handed out
    // share its finished state.
    static const QFuture<void> done = QtFuture::makeReadyFuture();
    return done;
}

void replyNumber(IScpiClient& client, int value)
{
    client.reply(std::to_string(value));
}

int readRegisterValue(_scpi_t& context)
{
    int value = 0;
    ParameterType<int>::parse(value, &context);
    // These registers are eight bits wide. The check comes before the callers' casts to an
    // unsigned type, which would turn -1 into a large value.
    if (value < 0 || value > 255) {
        recordParserError(&context, -222);
        throw AutomationError(-222);
    }
    return value;
}

} // namespace

void recordCommandError(_scpi_t& context, short code, std::string_view detail)
{
    // Parameter parsing records its error before throwing, and run() then catches the exception
    // with the same code. Without this test one mistake would be queued twice.
    if (context.commandError && context.pendingError == code)
        return; // the parser has queued it already
    recordParserError(&context, code, detail);
}

ScpiCommands::ScpiCommands() = default;
ScpiCommands::~ScpiCommands() = default;

void ScpiCommands::registerCommand(std::string_view header, std::unique_ptr<details::ScpiHandlerBase> handler)
{
    if (!handler)
        return;
    // A second registration is reported but still stored. It has a higher index in the same
    // buckets, so match() reaches the first one before it.
    for (const auto& entry : m_entries) {
        if (entry->pattern == header) {
            qWarning("Remote command \"%.*s\" is registered twice; the first registration answers",
                     static_cast<int>(header.size()), header.data());
            break;
        }
    }
    auto entry = std::make_unique<Entry>();
    entry->pattern.assign(header);
    entry->handler = std::move(handler);
    const auto index = static_cast<std::uint32_t>(m_entries.size());
    // A leading "[" makes the first keyword optional, so the header may begin with the letter of a
    // later keyword. "[SOUR:]FREQ" has to be found under "S" and under "F", hence the index goes
    // into every bucket. Indices are appended in rising order, which keeps registration order
    // within a bucket.
    if (!header.empty() && header.front() == '[') {
        for (auto& bucket : m_buckets)
            bucket.push_back(index);
    } else {
        m_buckets[header.empty() ? otherBucket : bucketOf(header.front())].push_back(index);
    }
    // Each entry is its own allocation, so the Entry pointers given out by find() stay valid when
    // the vector grows.
    m_entries.push_back(std::move(entry));
    const std::lock_guard lock(m_matchedMutex);
    m_matched.clear();
}

void ScpiCommands::setRunsAhead(std::string_view pattern)
{
    // The pattern is compared as text, exactly as registered, not matched like a header. An
    // unknown pattern changes nothing.
    for (const auto& entry : m_entries) {
        if (entry->pattern == pattern) {
            entry->runsAhead = true;
            return;
        }
    }
}

bool ScpiCommands::runsAhead(std::string_view header, const MessagePath& path) const
{
    if (header.empty())
        return false;
    // The entry the unit would run: under the path first, as execute() tries it.
    const Entry* entry = nullptr;
    // The path is only read here, so asking about a unit does not move the position that execute()
    // continues from.
    if (header.front() != ':' && header.front() != '*' && !path.path.empty())
        entry = find(path.path + std::string(header));
    if (!entry)
        entry = find(header);
    return entry && entry->runsAhead;
}

const ScpiCommands::Entry* ScpiCommands::find(std::string_view header) const
{
    // These limits bound the memory that clients' spellings can take up. At 1024 headers the whole
    // map is emptied and fills again with those in use; longer headers are matched afresh each
    // time, and so are headers without a match.
    constexpr std::size_t maxRemembered = 1024;
    constexpr std::size_t maxRememberedLength = 128;
    {
        const std::lock_guard lock(m_matchedMutex);
        if (const auto known = m_matched.find(header); known != m_matched.end())
            return known->second;
    }
    // Matching runs without the lock. Two threads may therefore match the same header at once, but
    // both find the same entry and the second emplace() changes nothing.
    const Entry* entry = match(header);
    if (entry && header.size() <= maxRememberedLength) {
        const std::lock_guard lock(m_matchedMutex);
        if (m_matched.size() >= maxRemembered)
            m_matched.clear();
        m_matched.emplace(header, entry);
    }
    return entry;
}

const ScpiCommands::Entry* ScpiCommands::match(std::string_view header) const
{
    // The first matching pattern in registration order wins. The numbers are scratch space for
    // matchHeader() and are dropped; the handler reads the suffixes itself in parseSuffixes().
    for (const std::uint32_t index : m_buckets[bucketOfHeader(header)]) {
        const Entry& entry = *m_entries[index];
        std::int32_t numbers[16];
        if (matchHeader(entry.pattern, header, numbers, std::size(numbers), 1))
            return &entry;
    }
    return nullptr;
}

const std::string* ScpiCommands::findPattern(std::string_view header) const
{
    const Entry* entry = find(header);
    return entry ? &entry->pattern : nullptr;
}

QFuture<void> ScpiCommands::execute(IScpiClient& client, _scpi_t& context, std::string_view header,
                                    std::string_view parameters) const
{
    return run(find(header), client, context, header, parameters);
}

QFuture<void> ScpiCommands::execute(IScpiClient& client, _scpi_t& context, std::string_view header,
                                    std::string_view parameters, MessagePath& path) const
{
    // Common commands such as *OPC leave the path as it is, so the unit after one continues from
    // the same place.
    if (header.empty() || header.front() == '*')
        return run(find(header), client, context, header, parameters);
    const Entry* entry = nullptr;
    std::string_view effective = header;
    // A header without a leading colon is first tried below the previous unit's path. After
    // "SOUR:FREQ:CENT" the path is "SOUR:FREQ:", so "SPAN" is looked up as "SOUR:FREQ:SPAN". The
    // text is built in path.header because effective is only a view and must outlive this block.
    if (header.front() != ':' && !path.path.empty()) {
        path.header.assign(path.path);
        path.header.append(header);
        entry = find(path.header);
        if (entry)
            effective = path.header;
    }
    // Nothing below the path, or no path at all: the header is tried from the root.
    if (!entry)
        entry = find(header);
    std::string_view keywords = effective;
    if (keywords.front() == ':')
        keywords.remove_prefix(1);
    // The next unit's path is everything up to the last colon: "SOUR:FREQ:CENT" leaves
    // "SOUR:FREQ:", a lone "FREQ" leaves none. This happens for an unknown header too.
    const std::size_t last = keywords.rfind(':');
    if (last == std::string_view::npos)
        path.path.clear();
    else
        path.path.assign(keywords.substr(0, last + 1)); // never aliases path.header
    return run(entry, client, context, effective, parameters);
}

QFuture<void> ScpiCommands::run(const Entry* entry, IScpiClient& client, _scpi_t& context,
                                std::string_view header, std::string_view parameters) const
{
    // Must come before any parsing: the handler and executeCommon() read the header, parameters
    // and read count through this context.
    beginCommand(&context, entry ? entry->pattern.c_str() : nullptr, header.data(), header.size(),
                 parameters.data(), parameters.size(), uncountedParameters);
    try {
        if (!entry) {
            // Reached only without a registered entry, so a group's own handler for a common
            // command takes precedence over the built-in answer.
            if (!executeCommon(client, context, header, parameters))
                recordCommandError(context, -113);
            return ready();
        }
        // The hook runs inside the try block, so an exception from it is recorded as the command's
        // error and the handler is not invoked.
        if (m_beforeCommand)
            m_beforeCommand(entry->pattern);
        // A handler whose parsing throws is dropped with whatever it had read.
        std::unique_ptr<details::ScpiHandlerBase> handler = takeHandler(*entry);
        handler->setClient(&client);
        handler->parseSuffixes(&context);
        handler->parseParameters(&context);
        // Surplus parameters are found before invoke(), so a command with too many has no effect.
        // The handler is reset first, because the next command may get this same object with its
        // fields.
        if (context.paramsRead < parameterCount(&context)) {
            handler->reset();
            giveBack(*entry, std::move(handler));
            // More parameters than the command takes: -108; a further value after the ones read
            // without its comma (two values apart by a space only) is an invalid separator.
            const char* next = context.lexer.position;
            while (next && next < context.lexer.end() && (*next == ' ' || *next == '\t'))
                ++next;
            // After one value has been read, "1,2" stops at the comma and gives -108, while "1 2"
            // stops at the second value and gives -103. A command that read nothing gives -108 in
            // either case.
            const bool separated = next && next < context.lexer.end() && *next == ',';
            recordCommandError(context, context.paramsRead > 0 && !separated ? -103 : -108);
            return ready();
        }
        QFuture<void> future = handler->invoke(); // empties the handler's fields
        // The handler goes back while the future may still be running. Another command may then
        // use or destroy it, so pending work must not depend on it.
        giveBack(*entry, std::move(handler));
        if (m_completion)
            return m_completion(entry->pattern, std::move(future));
        return future;
    } catch (const AutomationError& e) {
        recordCommandError(context, e.code(), e.detail());
    } catch (const std::bad_alloc&) {
        recordCommandError(context, -225);
    } catch (const std::exception& e) {
        qWarning("Remote command \"%.*s\" failed: %s", static_cast<int>(header.size()), header.data(),
                 e.what());
        recordCommandError(context, -200);
    } catch (...) {
        qWarning("Remote command \"%.*s\" failed with an unknown exception", static_cast<int>(header.size()),
                 header.data());
        recordCommandError(context, -200);
    }
    return ready();
}

std::unique_ptr<details::ScpiHandlerBase> ScpiCommands::takeHandler(const Entry& entry)
{
    // The exchange gives the spare to one caller only; others meanwhile get null and clone the
    // prototype. Acquire pairs with the release in giveBack(), so the emptied fields are visible
    // here.
    if (details::ScpiHandlerBase* spare = entry.spare.exchange(nullptr, std::memory_order_acquire))
        return std::unique_ptr<details::ScpiHandlerBase>(spare);
    return entry.handler->clone();
}

void ScpiCommands::giveBack(const Entry& entry, std::unique_ptr<details::ScpiHandlerBase> handler)
{
    details::ScpiHandlerBase* expected = nullptr;
    // An entry keeps at most one spare. Ownership passes to the slot only when the exchange
    // succeeds; otherwise the unique_ptr still owns the handler and deletes it on return.
    if (entry.spare.compare_exchange_strong(expected, handler.get(), std::memory_order_release))
        handler.release();
}

void ScpiCommands::finishCommand(const QFuture<void>& future, _scpi_t& context)
{
    // Only a cancelled future can carry an exception.
    if (!future.isFinished() || !future.isCanceled())
        return;
    // The same mapping from exceptions to codes as in run(), for work that failed after run() had
    // returned. A future cancelled without an exception records nothing.
    try {
        QFuture<void> copy = future;
        copy.waitForFinished(); // finished: only rethrows a stored exception
    } catch (const AutomationError& e) {
        recordCommandError(context, e.code(), e.detail());
    } catch (const std::bad_alloc&) {
        // The memory ran out in the command's work: the work was dropped.
        recordCommandError(context, -225);
    } catch (const std::exception& e) {
        qWarning("Remote command failed: %s", e.what());
        recordCommandError(context, -200);
    } catch (...) {
        qWarning("Remote command failed with an unknown exception");
        recordCommandError(context, -200);
    }
}

// IEEE 488.2 common commands that the library answers itself unless a group registered them.
bool ScpiCommands::executeCommon(IScpiClient& client, _scpi_t& context, std::string_view header,
                                 std::string_view) const
{
    auto is = [header](const char* pattern) { return matchHeader(pattern, header, nullptr, 0, 1); };
    auto noParameters = [&context]() {
        if (parameterCount(&context) > 0)
            throw AutomationError(-108);
    };
    if (is("*ESR?")) {
        noParameters();
        // Reading this register also clears it, so the reply goes first. The status byte is then
        // brought up to date with the cleared register.
        replyNumber(client, context.esr);
        context.esr = 0;
        updateStatusByte(&context);
    } else if (is("*ESE?")) {
        noParameters();
        replyNumber(client, context.ese);
    } else if (is("*ESE")) {
        context.ese = static_cast<std::uint16_t>(readRegisterValue(context));
        updateStatusByte(&context);
    } else if (is("*SRE?")) {
        noParameters();
        replyNumber(client, context.sre);
    } else if (is("*SRE")) {
        // The request-service bit is masked out of any value sent, so it cannot enable itself and
        // *SRE? never shows it after such a write.
        context.sre = static_cast<std::uint16_t>(readRegisterValue(context) & ~status::requestService);
        updateStatusByte(&context);
    } else if (is("*STB?")) {
        noParameters();
        // Refreshed first, so the reply reflects the registers as they are now.
        updateStatusByte(&context);
        replyNumber(client, context.stb);
    } else if (is("*OPC?")) {
        // Without a registered handler: commands of one client run one after another.
        noParameters();
        client.reply("1");
    } else if (is("*OPC")) {
        // Commands of one client run one after another, so every earlier operation is done.
        noParameters();
        setEventStatus(&context, status::operationComplete);
    } else if (is("*WAI")) {
        noParameters();
    } else {
        return false;
    }
    // Only *ESE and *SRE can arrive here with parameters left, as in "*ESE 1,2"; the other
    // branches have refused them already.
    if (context.paramsRead < parameterCount(&context))
        throw AutomationError(-108);
    return true;
}

} // namespace dud::automation
