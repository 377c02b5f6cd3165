// A remote client without a socket: runs command lines through a registry and keeps replies.
#pragma once

#include <dud/automation/iscpi_client.h>
#include <dud/automation/scpi_commands.h>
#include <dud/automation/scpi_framing.h>
#include <dud/automation/scpi_rules.h>

#include <event_wait.h>
#include <test_env.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

namespace dud::test {

class FakeClient : public automation::IScpiClient
{
public:
    explicit FakeClient(const automation::ScpiCommands& commands) : m_commands(commands) {}

    void reply(std::string_view data) override { replies.emplace_back(data); }
    automation::AutomationError takeError() override
    {
        std::string detail;
        const std::int16_t code = context.errors.pop(&detail);
        return automation::AutomationError(code, detail);
    }
    void clearErrors() override { context.errors.clear(); }
    QFuture<void> pendingOperation() const override { return pending; }
    void setPendingOperation(QFuture<void> operation) override { pending = std::move(operation); }
    automation::DataFormatState& formatState() override { return format; }

    // Runs every unit of one message, waiting for each command's future like the server does.
    void send(std::string_view message)
    {
        std::string text(message);
        automation::ScpiCommands::MessagePath path;
        for (const automation::ProgramUnit& unit : automation::splitProgramMessage(text)) {
            QFuture<void> future = m_commands.execute(*this, context, unit.header, unit.parameters, path);
            // The next unit runs only once this one has finished, however long a busy machine
            // makes it take: the limit only ends a command that would never finish.
            const int limit = scaledWait(commandLimitMs);
            if (!dud::test::runEventsUntil([&] { return future.isFinished(); }, limit)) {
                ADD_FAILURE() << "'" << unit.header << "' did not finish within " << limit << " ms";
                future.cancel();
            }
            automation::ScpiCommands::finishCommand(future, context);
        }
    }

    // Sends one message and gives the replies of its queries joined by ";" as the server sends them
    // ("" without one).
    std::string ask(std::string_view message)
    {
        replies.clear();
        send(message);
        std::string joined;
        for (const std::string& reply : replies)
            joined += (joined.empty() ? "" : ";") + reply;
        return joined;
    }

    // Removes and returns the queued error codes.
    std::vector<int> errors()
    {
        std::vector<int> codes;
        while (!context.errors.empty())
            codes.push_back(context.errors.pop());
        return codes;
    }

    std::string lastReply() const { return replies.empty() ? std::string("<none>") : replies.back(); }

    automation::_scpi_t context;
    automation::DataFormatState format;
    std::vector<std::string> replies;
    QFuture<void> pending;

private:
    static constexpr int commandLimitMs = 180000;
    const automation::ScpiCommands& m_commands;
};

} // namespace dud::test
