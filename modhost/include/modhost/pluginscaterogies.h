// The names of the two plug-in categories the host acts on, also for QML (one instance).
#pragma once

#include <QObject>
#include <QString>

namespace Modhost {

// The class name is spelled so on purpose: QML code refers to it by this name.
class PluginsCaterogies : public QObject
{
    Q_OBJECT

public:
    ~PluginsCaterogies() override;

    // Made on first use, destroyed at program exit.
    static PluginsCaterogies* instance();

    Q_INVOKABLE static QString corePluginCategoryKey();
    Q_INVOKABLE static QString extensionPluginCategoryKey();

private:
    PluginsCaterogies();
};

} // namespace Modhost
