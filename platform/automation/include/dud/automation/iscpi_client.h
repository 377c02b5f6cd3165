// One connected remote client as command handlers see it.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/automation/data_format.h>

#include <string>
#include <string_view>

namespace dud::automation {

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
    // Removes and returns the oldest queued error; code 0 ("No error") when the queue is empty.
    virtual AutomationError takeError() = 0;
    virtual void clearErrors() = 0;
    virtual bool isOperationPending() const = 0;
    virtual void setOperationPending(bool pending) = 0;
    virtual DataFormatState& formatState() = 0;
};

} // namespace dud::automation
