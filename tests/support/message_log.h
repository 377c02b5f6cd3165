// Collects the messages the program logs while it lives (a test's expected warnings).
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

namespace dud::test {

// Puts its own Qt message handler in place for its lifetime and restores the previous one at the
// end. The handler keeps type and text in a static list that the queries read, and passes nothing
// on to the previous handler.
class MessageLog
{
public:
    MessageLog()
    {
        // The list outlives each log, so entries of an earlier one must go first.
        messages().clear();
        m_previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog() { qInstallMessageHandler(m_previous); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Case matters; a message counts once however often it holds the part.
    int count(QtMsgType type, const QString& part) const
    {
        return static_cast<int>(std::count_if(messages().begin(), messages().end(), [&](const auto& m) {
            return m.first == type && m.second.contains(part);
        }));
    }
    int size() const { return static_cast<int>(messages().size()); }
    void clear() { messages().clear(); }

private:
    // Static, as Qt's handler is a plain function pointer without an object to store into.
    static std::vector<std::pair<QtMsgType, QString>>& messages()
    {
        static std::vector<std::pair<QtMsgType, QString>> list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        messages().emplace_back(type, message);
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace dud::test
