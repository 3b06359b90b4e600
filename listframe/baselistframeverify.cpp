// TBaseListFrame's verify mode (the change-state, maker and reviewer columns and the review
// commands) and the row colours of every mode.
#include "baselistframe.h"
#include "columnspec.h"
#include "listframecolors.h"
#include "qmpubutils.h"

namespace {

const QString StateFieldName = QStringLiteral("L_XGBZ");
const QString MakerFieldName = QStringLiteral("VC_MAKER");
const QString ReviewerFieldName = QStringLiteral("VC_FHR");
// The state column follows the "_Select" column in multi-select mode: the index is appended.
const QString StateColumnSpec = QStringLiteral("Width=30;Title=状态;align=left;Index=");
const QString MakerColumnSpec = QStringLiteral("Width=60;Title=修改人");
const QString ReviewerColumnSpec = QStringLiteral("Width=60;Title=复核人");
// Keys and captions pair up by position: a state of 2 shows as 修改. A key added here needs its
// caption at the same place in the next list.
const QString StateKeys = QStringLiteral("1,2,3");
const QString StateCaptions = QStringLiteral("新增,修改,删除");
const QString UserDictionary = QStringLiteral("用户列表");

// The integer value of a cell; false for null and for text that is no number.
bool CellInteger(const TRecordset& rs, int row, int col, qint64& value)
{
    if (rs.IsNullAt(row, col))
        return false;
    switch (rs.FieldType(col)) {
    case TFieldType::Integer:
        value = rs.IntAt(row, col);
        return true;
    case TFieldType::Float:
    case TFieldType::Decimal:
        // The fraction is cut off toward zero, so 0.5 reads as 0 and counts as no pending change.
        value = qint64(rs.FloatAt(row, col));
        return true;
    case TFieldType::Boolean:
        value = rs.BoolAt(row, col) ? 1 : 0;
        return true;
    case TFieldType::String: {
        bool ok = false;
        // Blanks around the number are dropped, so " 2 " gives 2; "2.0" and an empty text do not
        // convert and give false.
        value = rs.TextViewAt(row, col).trimmed().toLongLong(&ok);
        return ok;
    }
    case TFieldType::Date:
    case TFieldType::DateTime:
        break;
    }
    return false;
}

} // namespace

// Switching on needs at least one verify mode, so the modes have to be set first: with none the
// flag stays false, no column is added, and a later call with true tries again.
void TBaseListFrame::SetVerifyEnabled(bool value)
{
    if (value == FVerifyEnabled)
        return;
    const bool on = value && FVerifyModes != TVerifyModes();
    if (on) {
        TColumnEh* state = FindColumn(StateFieldName, true);
        ApplyColumnSpec(state, StateColumnSpec + (GetMultiSelect() ? u'1' : u'0'));
        TColumnEh* maker = FindColumn(MakerFieldName, true);
        ApplyColumnSpec(maker, MakerColumnSpec);
        TColumnEh* reviewer = FindColumn(ReviewerFieldName, true);
        ApplyColumnSpec(reviewer, ReviewerColumnSpec);
        SetColumnKeyCaptions(state, StateKeys, StateCaptions);
        QStringList codes, names;
        FillDictionaryToLists(UserDictionary, &codes, &names);
        for (TColumnEh* column : {maker, reviewer}) {
            column->SetKeyList(codes);
            column->SetPickList(names);
        }
        // The state column goes in at the left, so the frozen part grows with it: 2 frozen columns
        // become 3. A grid that froze nothing stays that way.
        if (DBGridEh1->FrozenCols() > 0)
            DBGridEh1->SetFrozenCols(DBGridEh1->FrozenCols() + 1);
    } else if (FVerifyEnabled) {
        // Looked up without creating, so a column that is already gone is passed over.
        for (const QString& name : {StateFieldName, MakerFieldName, ReviewerFieldName})
            if (TColumnEh* column = FindColumn(name, false))
                column->Free();
        if (DBGridEh1->FrozenCols() > 0)
            DBGridEh1->SetFrozenCols(DBGridEh1->FrozenCols() - 1);
    }
    FVerifyEnabled = on;
    acVerify->setVisible(on);
    acUndo->setVisible(on && FVerifyModes.testFlag(vmUndo));
    acUnVerify->setVisible(on && FVerifyModes.testFlag(vmUnVerify));
    // DBGridEh1GetCellParams picks the text colour by FVerifyEnabled, so the rows have to be drawn
    // again.
    DBGridEh1->Invalidate();
}

// The modes are stored even while verify mode is off, because SetVerifyEnabled reads them when it
// switches on. Setting them does not switch it on.
void TBaseListFrame::SetVerifyModes(TVerifyModes value)
{
    if (value == FVerifyModes)
        return;
    FVerifyModes = value;
    if (!FVerifyEnabled)
        return;
    if (value == TVerifyModes()) {
        // FVerifyEnabled is still true here, which makes SetVerifyEnabled take the branch that
        // removes the columns.
        SetVerifyEnabled(false);
        return;
    }
    acUndo->setVisible(value.testFlag(vmUndo));
    acUnVerify->setVisible(value.testFlag(vmUnVerify));
}

void TBaseListFrame::DBGridEh1GetCellParams(TDBGridEh* Sender, TColumnEh*, QFont&,
                                            QColor& FontColor, QColor& Background,
                                            TGridDrawState State)
{
    TDataSet* ds = DataSet();
    const bool open = ds && ds->Active() && ds->Recordset();
    const int row = Sender->DrawRow();

    bool highlighted = false;
    // In multi-select mode the selection alone decides: the current row is not highlighted unless
    // it is selected too.
    if (GetMultiSelect()) {
        highlighted = FSelection->IsRowSelected(row);
    } else {
        highlighted = State.testFlag(gdSelected) && open && !ds->IsEmpty();
    }

    // The highlight goes before the stripes: record 4 gets the even-row colour only while it is
    // not highlighted.
    Background = ListFrameColors::RowBackground;
    if (highlighted)
        Background = ListFrameColors::HighlightBackground;
    else if (open && Sender->DrawRecNo() % 2 == 0)
        Background = ListFrameColors::EvenRowBackground;

    FontColor = ListFrameColors::RowText;
    if (FVerifyEnabled && open && row >= 0) {
        // Without the state field nothing is pending: the row stays black.
        const TRecordset& rs = *ds->Recordset();
        const int col = rs.FieldIndex(StateFieldName);
        qint64 state = 0;
        // A null or unreadable state is treated like 0, so such a row keeps the normal text
        // colour.
        if (col >= 0 && CellInteger(rs, row, col, state) && state != 0)
            FontColor = ListFrameColors::PendingChangeText;
    }
}
