/*
 * Provides one notifier shared by all callers, built on the first instance() call.
 */
#include <dud/core/traceviews/darkthemenotifier.h>

namespace dud::core {

DarkThemeNotifier* DarkThemeNotifier::instance()
{
    static DarkThemeNotifier notifier;
    return &notifier;
}

} // namespace dud::core

#include <dud/core/traceviews/moc_darkthemenotifier.cpp>
