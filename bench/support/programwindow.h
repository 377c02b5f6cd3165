// What the window benchmarks share: the program's plug-in started on the simulated "hb6382" analyzer,
// up to its main window.
#pragma once

#include <dud/core/frame/zadudoplugin.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <QMap>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>

#include <memory>

#include "guithread.h"

// The plug-in of a window benchmark and its main window; `window` stays null, with `error` saying
// why, when the start failed.
struct ProgramWindow
{
    Modhost::ObjectPool pool;
    std::unique_ptr<ZadUdoPlugin> plugin = std::make_unique<ZadUdoPlugin>();
    QQuickWindow* window = nullptr;
    QString error;

    // Starts the plug-in on the simulated analyzer with `extra` arguments besides it and waits for its
    // start-up to finish; the main window is found, not shown.
    explicit ProgramWindow(const QMap<QString, QString>& extra = {})
    {
        QMap<QString, QString> arguments{{QStringLiteral("model-name"), QStringLiteral("hb6382")},
                                         {QStringLiteral("simulate"), QString()}};
        arguments.insert(extra);
        if (!plugin->initialize({&pool, nullptr}, arguments, &error))
            return;
        QFuture<void> startup = plugin->startupFinished();
        if (!runEventsUntil([&] { return startup.isFinished(); }, 30000)) {
            error = QStringLiteral("the start-up did not finish");
            return;
        }
        for (QObject* root : plugin->engine()->rootObjects()) {
            if ((window = qobject_cast<QQuickWindow*>(root)) != nullptr)
                break;
        }
        if (window == nullptr)
            error = QStringLiteral("no main window");
    }
};
