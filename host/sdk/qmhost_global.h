#pragma once
// Export macro of the host SDK library (qmhost).
#include <QtCore/qglobal.h>

#if defined(QMHOST_LIBRARY)
#define QMHOST_EXPORT Q_DECL_EXPORT
#else
#define QMHOST_EXPORT Q_DECL_IMPORT
#endif
