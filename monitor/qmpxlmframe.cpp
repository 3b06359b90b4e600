#include "qmpxlmframe.h"

#include "columnspec.h"
#include "listframemenuitem.h"
#include "qmmsgbox.h"
#include "runlistquery.h"

#include <QLayout>
#include <QStackedWidget>

const std::vector<TqmPXLMFrame::TRunColumn>& TqmPXLMFrame::RunColumns()
{
    static const std::vector<TRunColumn> columns{
        {"l_ztbh", "width=80;title=账套编号;align=left", nullptr, nullptr},
        {"vc_name", "width=120;title=账套名称;align=left", nullptr, nullptr},
        {"l_zzfs", "Width=80;Title=做账方式;align=center", "1,2", "手工做账,工具做账"},
        {"d_ywrq", "width=80;title=业务日期;align=center", nullptr, nullptr},
        {"d_kszxrq", "width=120;title=开始执行时间;align=left", nullptr, nullptr},
        {"d_jszxrq", "width=120;title=最后执行时间;align=left", nullptr, nullptr},
        {"l_zt", "Width=80;Title=状态;align=center", "0,1,2", "正在执行,执行成功,执行失败"},
        {"vc_zxbz", "width=150;title=执行步骤;align=left", nullptr, nullptr},
        {"vc_zzr", "width=120;title=做账人;align=left", nullptr, nullptr},
    };
    return columns;
}

TqmPXLMFrame::TqmPXLMFrame(QWidget* owner) : TBaseListFrame(owner)
{
    ADODataSet1 = new TDataSet(this);
    ADODataSet1->setObjectName(QStringLiteral("ADODataSet1"));
    ADODataSet1->SetDecimalsAsFloat(true);
    SetLookField(QStringLiteral("l_id"));
    OnRefresh = [this](TDataSet*& ds) { LoadRuns(ds); };

    for (const TRunColumn& c : RunColumns()) {
        TColumnEh* column = FindColumn(QString::fromLatin1(c.field), true);
        ApplyColumnSpec(column, QString::fromUtf8(c.spec));
        if (c.keys)
            SetColumnKeyCaptions(column, QString::fromLatin1(c.keys),
                                 QString::fromUtf8(c.captions));
    }
    DBGridEh1->SetFrozenCols(FrozenColumnCount);

    // The run list offers no add, edit or delete from its popup menu.
    NacAdd->SetItemVisible(false);
    NacEdit->SetItemVisible(false);
    NacDel->SetItemVisible(false);
    Nac_Sep2->SetItemVisible(false);

    // Failed runs stand out in red, running ones in blue, in the state column; the base frame's
    // row colours stay as they are.
    auto previous = DBGridEh1->OnGetCellParams;
    DBGridEh1->OnGetCellParams = [previous](TDBGridEh* sender, TColumnEh* column, QFont& font,
                                            QColor& fontColor, QColor& background,
                                            TGridDrawState state) {
        const QColor text = fontColor;
        if (previous)
            previous(sender, column, font, fontColor, background, state);
        if (fontColor == text && column && column->FieldName() == QLatin1String("l_zt")) {
            const int key = column->KeyIndexAt(sender->DrawRow());
            if (key == 2) {
                fontColor = QColor(0xB0, 0x1E, 0x1E);
                font.setBold(true);
            } else if (key == 0) {
                fontColor = QColor(0x1F, 0x4E, 0x9A);
            }
        }
    };
}

TqmPXLMFrame::~TqmPXLMFrame()
{
    DBGridEh1->OnGetCellParams = nullptr;
}

namespace {
// The same fields without rows: the columns stay bound while the list shows nothing.
std::shared_ptr<TRecordset> EmptyCopy(const TRecordset& rs)
{
    TRecordsetBuilder builder;
    for (int col = 0; col < rs.FieldCount(); ++col) {
        const TFieldDef& f = rs.FieldDef(col);
        builder.AddField(f.Name, f.Type, f.Scale, f.Hidden);
    }
    return builder.Finish();
}
} // namespace

void TqmPXLMFrame::LoadRuns(TDataSet*& ADataSet)
{
    QString params;
    if (!OnGetParams || !OnGetParams(params)) {
        // Nothing chosen: no query, and no runs either. The runs of account sets no longer
        // chosen would pass for the current choice, in the list and in what is printed or
        // exported from it.
        if (ADODataSet1->Active() && ADODataSet1->Recordset() && !ADODataSet1->IsEmpty()) {
            ADODataSet1->SetRecordset(EmptyCopy(*ADODataSet1->Recordset()));
            ADataSet = ADODataSet1;
        }
        return;
    }
    std::shared_ptr<TRecordset> runs;
    QString error;
    if (TRunListQuery::Fetch(params, runs, &error)) {
        ADODataSet1->SetRecordset(runs);
        ADODataSet1->Open();
    } else {
        // A failed query or an answer that cannot be read, shown even when the server gave no
        // text; the previous rows stay.
        qmMsgBox(error, QStringLiteral("获取数据错误"), qmmb::kIconStop);
    }
    ADataSet = ADODataSet1;
}

TBaseListFrame* CreateRunListFrame(QWidget* owner, int, TGetParamsEvent params)
{
    auto* frame = new TqmPXLMFrame(owner);
    frame->setObjectName(QString());
    frame->OnGetParams = std::move(params);
    // The frame fills the owner's client area: a page of its stack, or its whole layout.
    if (auto* stack = qobject_cast<QStackedWidget*>(owner)) {
        stack->addWidget(frame);
    } else if (owner) {
        if (!owner->layout()) {
            auto* layout = new QVBoxLayout(owner);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        owner->layout()->addWidget(frame);
    }
    return frame;
}
