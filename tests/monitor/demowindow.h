#pragma once
// The monitor window as the window tests over the demo data open it: the demo's last thirty days
// and account sets 1, 2 and 3, the list loaded.
#include "serverfixture.h"

#include "baselistframe.h"
#include "dataset.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"
#include "qmmoduleinfo.h"
#include "qmpxlmform.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

inline void OpenDemoWindow(std::unique_ptr<TqmPXLMForm>& form)
{
    {
        const TFormModuleInfoScope scope(QStringLiteral("pxlm"), QStringLiteral("PXLM"));
        form = std::make_unique<TqmPXLMForm>();
    }
    form->resize(999, 549);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->findChild<TqmfDateTimePicker*>(QStringLiteral("dtpBegin"))
        ->SetDate(kDemoToday.addDays(-29));
    form->findChild<TqmfDateTimePicker*>(QStringLiteral("dtpEnd"))->SetDate(kDemoToday);
    form->findChild<TqmComboBook*>(QStringLiteral("cb_ztbh"))
        ->SetSelectText(QStringLiteral("1,2,3"));
    ASSERT_NE(form->CurrentFrame(), nullptr);
    ASSERT_GT(form->CurrentFrame()->DataSet()->RecordCount(), 50);
}
