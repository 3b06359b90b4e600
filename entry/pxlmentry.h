#pragma once
// The module's exported entry, ControlParamPXLM, as the host looks it up by name.
//
// The host loads the module library ("PXLM": libPXLM.so, PXLM.dll) by name, resolves
// "ControlParamPXLM" and calls it on its user-interface thread. The entry creates the monitor
// window and hands it back without showing it; the host owns it from then on. It is the only
// symbol the library exports.
#include <QtGlobal>

class QWidget;

// The platform's calling convention for library exports: the callee removes the arguments on
// 32-bit Windows; the one convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define PXLM_STDCALL __stdcall
#else
#define PXLM_STDCALL
#endif

#define PXLM_ENTRY extern "C" Q_DECL_EXPORT

inline constexpr const char* kPXLMLibrary = "PXLM";
inline constexpr const char* kControlParamPXLM = "ControlParamPXLM";

// AParam: a NUL-terminated UTF-16 text (may be null); AParam and AValue are accepted and not
// used. AResult, when not null, is set to 0 before anything else. Returns the new window.
using TControlParamPXLM = QWidget*(PXLM_STDCALL*)(const char16_t* AParam, qint32 AValue,
                                                  qint32* AResult);

PXLM_ENTRY QWidget* PXLM_STDCALL ControlParamPXLM(const char16_t* AParam, qint32 AValue,
                                                  qint32* AResult);
