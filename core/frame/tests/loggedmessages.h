#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The messages Qt logs while it lives that `matches` picks, each passed on to the handler before it.
// One at a time: Qt has one message handler.
class LoggedMessages
{
public:
    using Match = bool (*)(const QString& message);

    explicit LoggedMessages(Match matches)
    {
        QMutexLocker lock(&state().mutex);
        state().seen.clear();
        state().matches = matches;
        state().previous = qInstallMessageHandler(&LoggedMessages::record);
    }
    ~LoggedMessages()
    {
        // (Taken out only while it is the handler: a window closed meanwhile puts back the handler
        // before the window's own, and with it before this one.)
        const QtMessageHandler now = qInstallMessageHandler(state().previous);
        if (now != &LoggedMessages::record)
            qInstallMessageHandler(now);
    }
    LoggedMessages(const LoggedMessages&) = delete;
    LoggedMessages& operator=(const LoggedMessages&) = delete;

    QStringList seen() const
    {
        QMutexLocker lock(&state().mutex);
        return state().seen;
    }

private:
    struct State
    {
        QMutex mutex;
        QStringList seen;
        Match matches = nullptr;
        QtMessageHandler previous = nullptr;
    };

    static State& state()
    {
        static State held;
        return held;
    }

    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler forward = nullptr;
        {
            QMutexLocker lock(&state().mutex);
            if (state().matches && state().matches(message))
                state().seen << message;
            forward = state().previous;
        }
        if (forward)
            forward(type, context, message);
    }
};
