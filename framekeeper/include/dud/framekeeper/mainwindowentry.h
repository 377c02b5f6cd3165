#pragma once

#include "framekeeper_global.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dud::windows {

// Placed inside the main window: registers that window as the registry's main window.
class FRAMEKEEPER_EXPORT MainWindowEntry : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit MainWindowEntry(QQuickItem* parent = nullptr);

protected:
    void componentComplete() override;
};

} // namespace dud::windows
