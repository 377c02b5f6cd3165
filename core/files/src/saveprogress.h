// Follows a background save's progress on the caller's thread as a percentage and reports 0 when it has ended.
#pragma once

#include <QFuture>
#include <QFutureWatcher>

#include <algorithm>
#include <memory>

namespace dud::core {

// Where `value` lies in the progress range [minimum, maximum], in whole percent from 0 to 100 (rounded down, so
// that 100 means the last step is done); 0 for an empty range.
inline int progressPercent(int value, int minimum, int maximum)
{
    if (maximum <= minimum)
        return 0;
    const long long done = std::clamp<long long>(static_cast<long long>(value) - minimum, 0,
                                                 static_cast<long long>(maximum) - minimum);
    return static_cast<int>(done * 100 / (static_cast<long long>(maximum) - minimum));
}

// `report` runs in `context`'s thread with the save's progress in percent each time the percentage grows (never
// back: the writer's steps only go on), with 100 once the last step is done, and once with 0 at the end; the
// watcher goes when it has reported the end, or with `context` when that goes first.
template <class Report> void followSaveProgress(const QFuture<void>& future, QObject* context, Report report)
{
    auto* watcher = new QFutureWatcher<void>(context);
    auto shown = std::make_shared<int>(0);
    QObject::connect(watcher, &QFutureWatcher<void>::progressValueChanged, context,
                     [watcher, shown, report](int value) {
                         const int percent =
                             progressPercent(value, watcher->progressMinimum(), watcher->progressMaximum());
                         if (percent <= *shown)
                             return;
                         *shown = percent;
                         report(percent);
                     });
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, report] {
        report(0);
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

} // namespace dud::core
