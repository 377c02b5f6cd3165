/*
 * Exports the library's symbols while FRAMEKEEPER_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(FRAMEKEEPER_LIBRARY)
#define FRAMEKEEPER_EXPORT Q_DECL_EXPORT
#else
#define FRAMEKEEPER_EXPORT Q_DECL_IMPORT
#endif
