// Tells the trace views, which lie below the application settings, that the theme shown switched
// between light and dark; whether it is dark now is asked with isDarkThemeEnabled().
#pragma once

#include <QObject>

namespace dud::core {

class DarkThemeNotifier : public QObject
{
    Q_OBJECT

public:
    // The one notifier of the program.
    static DarkThemeNotifier* instance();

    // Called by the application settings whenever the theme shown turned light or dark.
    void announceChange() { emit darkThemeEnabledChanged(); }

signals:
    void darkThemeEnabledChanged();

private:
    DarkThemeNotifier() = default;
};

} // namespace dud::core
