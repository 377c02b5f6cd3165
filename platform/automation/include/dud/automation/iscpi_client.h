// One connected remote client as command handlers see it.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/automation/data_format.h>

#include <QFuture>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace dud::automation {

// A reply made in pieces: large data formatted piece by piece, so each piece can go to the
// socket while the next is being made.
class ReplySource
{
public:
    // Appends the next piece, about `size` bytes or more, to `out`; false once the reply is
    // complete with this piece.
    virtual bool appendNext(std::string& out, std::size_t size) = 0;

protected:
    ~ReplySource() = default;
};

class IScpiClient
{
public:
    virtual ~IScpiClient() = default;

    // Sends one complete reply (text or a binary block, which may hold zero bytes); the library
    // adds the terminator. May be called from any thread.
    virtual void reply(std::string_view data) = 0;
    // The same, handing the reply over: a large one can then wait for its terminator and go to
    // the socket with it in one send, without being copied.
    virtual void replyOwned(std::string&& data) { reply(std::string_view(data)); }
    // The same for a reply that `source` makes in pieces. Every piece has been taken when this
    // returns, so the source may refer to the caller's data; a connection sends the pieces
    // while the rest is still being made.
    virtual void replyFrom(ReplySource& source)
    {
        std::string all;
        while (source.appendNext(all, static_cast<std::size_t>(-1))) {
        }
        replyOwned(std::move(all));
    }
    // Removes and returns the oldest queued error; code 0 ("No error") when the queue is empty.
    virtual AutomationError takeError() = 0;
    virtual void clearErrors() = 0;
    // What the client's commands left running (the sweeps a trigger started), that "*OPC?" waits
    // for; a finished future when nothing is.
    virtual QFuture<void> pendingOperation() const = 0;
    virtual void setPendingOperation(QFuture<void> operation) = 0;
    virtual DataFormatState& formatState() = 0;
};

} // namespace dud::automation
