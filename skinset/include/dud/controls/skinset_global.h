/*
 * Exports marked symbols while the library is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(SKINSET_LIBRARY)
#define SKINSET_EXPORT Q_DECL_EXPORT
#else
#define SKINSET_EXPORT Q_DECL_IMPORT
#endif
