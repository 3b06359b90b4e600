#include "runstatelook.h"

#include "columnspec.h"
#include "dbgridcolumn.h"

#include <QStringList>

namespace runstatelook {

const std::vector<TRunStateLook>& All()
{
    static const std::vector<TRunStateLook> looks{
        {0, QStringLiteral("正在执行"), QColor(0x1F, 0x4E, 0x9A), false, QColor(0x8D, 0xB4, 0xE2)},
        {1, QStringLiteral("执行成功"), QColor(), false, QColor(0x9B, 0xD1, 0x8B)},
        {2, QStringLiteral("执行失败"), QColor(0xB0, 0x1E, 0x1E), true, QColor(0xE8, 0x6B, 0x6B)},
        // Still running as stored, but its engine is lost (grey-orange), or it runs longer than
        // its account set's runs usually take (amber).
        {3, QStringLiteral("疑似中断"), QColor(0x9A, 0x6A, 0x40), true, QColor(0xD2, 0xB4, 0x96)},
        {4, QStringLiteral("超时"), QColor(0xC2, 0x6E, 0x00), true, QColor(0xF2, 0xC0, 0x6A)},
        {-1, QStringLiteral("没有做账"), QColor(), false, QColor(0xE6, 0xE6, 0xE6)},
    };
    return looks;
}

const TRunStateLook& Of(int state)
{
    for (const TRunStateLook& look : All())
        if (look.State == state)
            return look;
    return All().back();
}

namespace {
void ApplyLooks(TColumnEh* column, const std::vector<TRunStateLook>& looks)
{
    if (!column)
        return;
    QStringList keys, captions;
    QList<TKeyStyleEh> styles;
    for (const TRunStateLook& look : looks) {
        if (look.State < 0)
            continue; // no run, no row
        keys << QString::number(look.State);
        captions << look.Caption;
        styles.append({look.Text, look.Bold});
    }
    SetColumnKeyCaptions(column, keys.join(QLatin1Char(',')), captions.join(QLatin1Char(',')));
    column->SetKeyStyles(styles);
}
} // namespace

void ApplyTo(TColumnEh* column)
{
    ApplyLooks(column, All());
}

const std::vector<TRunStateLook>& RerunMarks()
{
    // Waiting for an engine (violet, bold, like the states a user acts on), then done (plain).
    static const std::vector<TRunStateLook> marks{
        {1, QStringLiteral("已请求重做"), QColor(0x6A, 0x3D, 0x9A), true, QColor()},
        {2, QStringLiteral("已重做"), QColor(0x4A, 0x4A, 0x4A), false, QColor()},
    };
    return marks;
}

void ApplyRerunTo(TColumnEh* column)
{
    ApplyLooks(column, RerunMarks());
}

} // namespace runstatelook
