#pragma once
// Export macro of the platform library (pxlmplatform): record set, data set, data-aware grid.
#include <QtCore/qglobal.h>

#if defined(PXLM_PLATFORM_LIBRARY)
#define PXLM_PLATFORM_EXPORT Q_DECL_EXPORT
#else
#define PXLM_PLATFORM_EXPORT Q_DECL_IMPORT
#endif
