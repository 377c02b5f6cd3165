// The command registry: header patterns with their handlers, and the running of one received
// program message unit against them.
#pragma once

#include <dud/automation/scpi_context.h>
#include <dud/automation/scpi_handler_base.h>

#include <QFuture>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dud::automation {

class IScpiClient;

class ScpiCommands
{
public:
    ScpiCommands();
    ~ScpiCommands();
    ScpiCommands(const ScpiCommands&) = delete;
    ScpiCommands& operator=(const ScpiCommands&) = delete;

    // Adds one command; the registry owns the handler from then on. When a header is registered
    // twice the first registration answers.
    void registerCommand(std::string_view header, std::unique_ptr<details::ScpiHandlerBase> handler);

    std::size_t size() const { return m_entries.size(); }

    // Lets a registered command run as soon as it arrives while the client's command before it still
    // runs, instead of after it (ABORt ends the sweep that the command before waits for). It must
    // complete at once and reply nothing. Set before any client connects.
    void setRunsAhead(std::string_view pattern);

    // Called on the running thread before each registered command runs, with the pattern it
    // matched; the common commands the registry answers itself (*OPC?, *ESR?, ...) pass without.
    // Set before any client connects.
    void setBeforeCommand(std::function<void(const std::string& pattern)> hook) { m_beforeCommand = std::move(hook); }
    // Called on the running thread once a registered command has been invoked, with the pattern
    // it matched and the future of its work; the command completes (its client's next command
    // runs, "*OPC?" answers) when the returned future does, which carries the command's own
    // outcome. Lets the application hold a command until what it set shows where other threads
    // compute it. Set before any client connects.
    using Completion = std::function<QFuture<void>(const std::string& pattern, QFuture<void> work)>;
    void setCompletion(Completion hook) { m_completion = std::move(hook); }

    // The registered pattern that a received header matches (the first registered wins), or
    // null.
    const std::string* findPattern(std::string_view header) const;

    // Runs one program message unit for a client whose context is given: matching, a fresh
    // copy of the handler, suffixes, parameters, invoke. Every failure goes to the context's
    // error queue; nothing is thrown. The future completes when the command's work is done;
    // pass it to finishCommand then.
    QFuture<void> execute(IScpiClient& client, _scpi_t& context, std::string_view header,
                          std::string_view parameters) const;

    // The header path of the program message being run (IEEE 488.2): the keywords of the last
    // unit's header up to, not including, its last, with their numeric suffixes.
    struct MessagePath
    {
        std::string path;
        std::string header; // the prefixed header of the running unit
        void reset() { path.clear(); }
    };
    // Runs one unit of a message: a header that starts with neither ":" nor "*" is tried first
    // under the path of the unit before, then from the root; a common command leaves the path
    // as it was. Call path.reset() before the first unit of each message.
    QFuture<void> execute(IScpiClient& client, _scpi_t& context, std::string_view header,
                          std::string_view parameters, MessagePath& path) const;
    // Records the error stored in a finished command future, if any.
    static void finishCommand(const QFuture<void>& future, _scpi_t& context);
    // Whether the unit with this header, following the units of `path`, is a command that runs ahead.
    bool runsAhead(std::string_view header, const MessagePath& path) const;

private:
    struct Entry
    {
        std::string pattern;
        std::unique_ptr<details::ScpiHandlerBase> handler;
        // The copy of the handler that the last run left, taken by the next: commands of a
        // header run one at a time almost always, and a fresh copy per run costs an allocation
        // and a copy of the callable. A run that finds none (nested or on another thread)
        // makes its own.
        mutable std::atomic<details::ScpiHandlerBase*> spare{nullptr};
        bool runsAhead = false;
        ~Entry() { delete spare.load(); }
    };
    static std::unique_ptr<details::ScpiHandlerBase> takeHandler(const Entry& entry);
    static void giveBack(const Entry& entry, std::unique_ptr<details::ScpiHandlerBase> handler);
    const Entry* find(std::string_view header) const;
    const Entry* match(std::string_view header) const;
    QFuture<void> run(const Entry* entry, IScpiClient& client, _scpi_t& context, std::string_view header,
                      std::string_view parameters) const;
    bool executeCommon(IScpiClient& client, _scpi_t& context, std::string_view header,
                       std::string_view parameters) const;

    std::vector<std::unique_ptr<Entry>> m_entries;
    std::function<void(const std::string& pattern)> m_beforeCommand;
    Completion m_completion;
    // Indices of entries by the first letter of their first keyword (A-Z, then "*", then
    // the rest); patterns that start with an optional keyword are in every bucket.
    std::array<std::vector<std::uint32_t>, 28> m_buckets;
    // Headers as clients sent them, with the entry they matched: programs send the same few
    // headers again and again, and matching walks every pattern of a bucket (hundreds of
    // CALCulate patterns). Bounded; cleared when a command is registered.
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    mutable std::mutex m_matchedMutex;
    mutable std::unordered_map<std::string, const Entry*, TextHash, std::equal_to<>> m_matched;
};

// Records an error of the current command in the context unless the parser has recorded it
// already.
void recordCommandError(_scpi_t& context, short code, std::string_view detail = {});

} // namespace dud::automation
