#include "pxlmentry.h"

#include "qmpxlmform.h"
#include "qmtranslations.h"

QWidget* PXLM_STDCALL ControlParamPXLM(const char16_t* AParam, qint32 AValue, qint32* AResult)
{
    Q_UNUSED(AParam);
    Q_UNUSED(AValue);
    if (AResult)
        *AResult = 0;
    // Qt's dialogs, message boxes and calendars in Chinese like the window, under any locale.
    qmUseChineseForQt();
    // No parent: a Qt widget cannot belong to the application object. The host puts the window
    // into its own window, which then owns it.
    return new TqmPXLMForm();
}
