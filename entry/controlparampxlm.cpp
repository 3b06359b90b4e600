#include "pxlmentry.h"

#include "qmpxlmform.h"

QWidget* PXLM_STDCALL ControlParamPXLM(const char16_t* AParam, qint32 AValue, qint32* AResult)
{
    Q_UNUSED(AParam);
    Q_UNUSED(AValue);
    if (AResult)
        *AResult = 0;
    // No parent: a Qt widget cannot belong to the application object. The host puts the window
    // into its own window, which then owns it.
    return new TqmPXLMForm();
}
