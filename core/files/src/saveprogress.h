// Follows a background save's progress on the caller's thread and reports 0 when it has ended.
#pragma once

#include <QFuture>
#include <QFutureWatcher>

namespace dud::core {

// `report` runs in `context`'s thread for every progress value and once with 0 at the end; the
// watcher goes when it has reported the end, or with `context` when that goes first.
template <class Report> void followSaveProgress(const QFuture<void>& future, QObject* context, Report report)
{
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::progressValueChanged, context, report);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, report] {
        report(0);
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

} // namespace dud::core
