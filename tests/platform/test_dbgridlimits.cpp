// Widths from outside text (column specifications) are bounded, so that the grid's sums of
// widths stay in range. Found by fuzz_columnspec: "Width=2147483647" overflowed the layout's sum.
#include "dbgridcolumn.h"
#include "dbgrideh.h"

#include <climits>
#include <gtest/gtest.h>

TEST(DBGridLimits, HugeWidthsAreBoundedAndTheLayoutSumsThem)
{
    TDBGridEh grid;
    grid.resize(800, 300);
    for (int i = 0; i < 3; ++i)
        grid.AddColumn()->SetFieldName(QStringLiteral("F%1").arg(i));
    grid.Column(0)->SetAutoFitColWidth(true);
    grid.Column(1)->SetWidth(INT_MAX);
    grid.Column(2)->SetWidth(INT_MAX);
    grid.show();
    EXPECT_EQ(grid.Column(1)->Width(), 1 << 16);
    grid.Column(2)->SetWidth(-5);
    EXPECT_EQ(grid.Column(2)->Width(), 0);
}
