/*
 * Registers the window holding this item as the main window once QML has finished building the
 * item.
 */
#include "mainwindowentry.h"

#include "framekeeper.h"

namespace dud::windows {

MainWindowEntry::MainWindowEntry(QQuickItem* parent) : QQuickItem(parent) {}

void MainWindowEntry::componentComplete()
{
    QQuickItem::componentComplete();
    if (QQuickWindow* w = window())
        Framekeeper::instance().registerMainWindow(w);
}

} // namespace dud::windows
