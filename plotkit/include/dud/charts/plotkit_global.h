// Export macro of the chart library.
#pragma once

#include <QtCore/qglobal.h>

#if defined(PLOTKIT_LIBRARY)
#define PLOTKIT_EXPORT Q_DECL_EXPORT
#else
#define PLOTKIT_EXPORT Q_DECL_IMPORT
#endif
