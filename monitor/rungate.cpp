/*
 * Decides which rows an operation may touch and packs their ids into a selection variant. RunGate
 * first rejects whole requests by frame, mode and data set, then reads each candidate row into
 * TRunRowFacts, asks the combo for the grant on its account set and lets RunRowAllowed judge. The
 * same path serves the enabled state of the verify and undo actions: UpdateAction runs the gate
 * and looks only at whether the result is null. Install connects a frame to both uses.
 */
#include "rungate.h"

#include "baselistframe.h"
#include "qmcombobook.h"
#include "qmpsadodata.h"
#include "qmservice.h"

#include <QAction>
#include <limits>

namespace {

const QString BookField = QStringLiteral("L_ZTBH");
const QString StateField = QStringLiteral("L_XGBZ");
const QString MakerField = QStringLiteral("VC_MAKER");

constexpr int GrantEdit = 1; // edit and undo
constexpr int GrantDelete = 2;
constexpr int GrantVerify = 4;

// The integer of a field value: numbers (truncated), Booleans, and texts that hold a number
// (decimals come as their exact text). False for null and anything else.
bool VariantInteger(const QVariant& value, qint64& out)
{
    if (value.isNull())
        return false;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        out = text.toLongLong(&ok);
        // A text that is no whole number gets a second try as a decimal: "12" is taken exactly by
        // the first parse, "12.7" fails it and becomes 12 here.
        if (!ok) {
            const double d = text.toDouble(&ok);
            out = ok ? qint64(d) : 0;
        }
        return ok;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        out = qint64(value.toDouble(&ok));
        return ok;
    case QMetaType::Bool:
        out = value.toBool() ? 1 : 0;
        return true;
    default:
        out = value.toLongLong(&ok);
        return ok;
    }
}

// Fills the facts of a row from a field reader (name -> value, null when missing).
template <typename TRead> TRunRowFacts ReadFacts(TRead read)
{
    TRunRowFacts row;
    row.HasBook = VariantInteger(read(BookField), row.Book);
    row.HasState = VariantInteger(read(StateField), row.State);
    const QVariant maker = read(MakerField);
    row.Maker = maker.toString().trimmed();
    // A change without a known maker may be the user's own: nobody verifies it.
    row.HasMaker = !maker.isNull() && !row.Maker.isEmpty();
    return row;
}

// Climbs the parent chain from the action to the nearest list frame. The result is null for a null
// action or one with no such ancestor, and RunGate then refuses.
TBaseListFrame* FrameOfAction(const QAction* action)
{
    for (QObject* o = action ? action->parent() : nullptr; o; o = o->parent())
        if (auto* frame = qobject_cast<TBaseListFrame*>(o))
            return frame;
    return nullptr;
}

} // namespace

TRunOperation RunOperationOf(const QString& act)
{
    const QString name = act.toLower();
    if (name == QLatin1String("edit"))
        return TRunOperation::Edit;
    if (name == QLatin1String("undo"))
        return TRunOperation::Undo;
    if (name == QLatin1String("delete"))
        return TRunOperation::Delete;
    if (name == QLatin1String("verify"))
        return TRunOperation::Verify;
    return TRunOperation::None;
}

// The grant is tested bit by bit: 5 (1 + 4) allows edit, undo and verify but not delete. Outside
// verify mode edit and delete ignore the row's state; in it, edit refuses state 3 and delete
// accepts only state 0, and a row without a state fails both. Verify also needs a known maker who
// differs from the current user.
bool RunRowAllowed(TRunOperation op, const TRunRowFacts& row, int grant, bool verifyMode,
                   const QString& userId)
{
    if (!row.HasBook)
        return false;
    switch (op) {
    case TRunOperation::Edit:
        return (grant & GrantEdit) && (!verifyMode || (row.HasState && row.State != 3));
    case TRunOperation::Undo:
        return (grant & GrantEdit) && row.HasState && row.State > 0;
    case TRunOperation::Delete:
        return (grant & GrantDelete) && (!verifyMode || (row.HasState && row.State == 0));
    case TRunOperation::Verify:
        return (grant & GrantVerify) && row.HasState && row.State > 0 && row.HasMaker &&
               row.Maker != userId;
    case TRunOperation::None:
        break;
    }
    return false;
}

TRunGate::TRunGate(TSelectedFrame selectedFrame, TqmComboBook* books, QObject* owner)
    : QObject(owner), FSelectedFrame(std::move(selectedFrame)), FBooks(books)
{
}

TRunGate::~TRunGate() = default;

int TRunGate::GrantOf(qint64 book)
{
    // The range test comes before the narrowing cast, which could otherwise turn a large number
    // into that of another account set. No combo or a number out of range means no rights at all.
    if (!FBooks || book < std::numeric_limits<int>::min() || book > std::numeric_limits<int>::max())
        return 0;
    return FBooks->GetBookGrant(int(book));
}

void TRunGate::RunGate(QObject* Sender, QVariant& ASelects, const QString& act)
{
    // Cleared before any test, so every early return below leaves null, which callers read as "not
    // allowed".
    ASelects = QVariant();
    const QString name = act.toLower();
    auto* frame = qobject_cast<TBaseListFrame*>(Sender);
    // Only the frame of the selected node is served; a request from another frame gets null even
    // if its rows would pass.
    if (!frame || !FSelectedFrame || FSelectedFrame() != frame)
        return;
    const TRunOperation op = RunOperationOf(name);
    const bool verifyMode = frame->VerifyEnabled();
    if (!verifyMode && (op == TRunOperation::Undo || op == TRunOperation::Verify))
        return;
    TDataSet* ds = frame->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || !ds->Recordset())
        return;
    const TVariantList* selection = frame->Selection();
    if (frame->GetMultiSelect() && (!selection || selection->Count() == 0))
        return;
    if (op == TRunOperation::None)
        return; // never allowed; nothing to read
    const QString userId = QString::number(CurrentUserID());

    if (!frame->GetMultiSelect()) {
        const QVariant id = frame->GetNodeID();
        if (id.isNull())
            return; // a row without a key cannot be handed to an operation
        const TRunRowFacts row = ReadFacts([ds](const QString& field) {
            const TField f = ds->FieldByName(field);
            return f.IsValid() ? f.Value() : QVariant();
        });
        // The grant is asked for only when the row has an account set; the single result has the
        // same [n, ids] form as the multi-select one, with n = 1.
        if (RunRowAllowed(op, row, row.HasBook ? GrantOf(row.Book) : 0, verifyMode, userId))
            ASelects = QVariantList{1, id};
        return;
    }

    // Each selected id is found through the clone's hash index (built once per record set and
    // shared by its clones), so the pass is linear in the number of ids; the grid's own cursor
    // stays where it is.
    TpsADOData rows(nullptr);
    // The index covers the frame's key fields, the ones the selected ids are looked up by below.
    // If it cannot be set, no row is allowed.
    if (!rows.SetIndexFields(frame->KeyFields().join(QLatin1Char(';'))))
        return;
    rows.SetRecordset(ds->Recordset()->Clone());
    const int selected = selection->Count();
    QVariantList result;
    int allowed = 0;
    for (int i = 0; i < selected; ++i) {
        const QVariant id = selection->Get(i);
        // An id no longer found in the record set is skipped and not counted, so it never reaches
        // the operation.
        if (!rows.Locate(id, TpsADOData::stCaseInsensitive))
            continue;
        const TRunRowFacts row =
            ReadFacts([&rows](const QString& field) { return rows.GetFieldValue(field); });
        if (!RunRowAllowed(op, row, row.HasBook ? GrantOf(row.Book) : 0, verifyMode, userId))
            continue;
        // Sized once, at the first allowed row, with element 0 kept for the count. With four ids
        // selected of which the second and fourth pass, the list has five elements and ends as [2,
        // id2, id4, null, null].
        if (result.isEmpty())
            result.resize(selected + 1);
        result[++allowed] = id;
    }
    if (allowed > 0) {
        result[0] = allowed;
        ASelects = result;
    }
}

void TRunGate::UpdateAction(QAction* action, const QString& act)
{
    if (!action)
        return;
    QVariant selects;
    // This runs the full gate, including a pass over the selected ids in multi-select mode, each
    // time the action's state is updated.
    RunGate(FrameOfAction(action), selects, act);
    action->setEnabled(!selects.isNull());
}

void TRunGate::VerifyUpdate(QAction* Sender)
{
    UpdateAction(Sender, QStringLiteral("verify"));
}

void TRunGate::UndoUpdate(QAction* Sender)
{
    UpdateAction(Sender, QStringLiteral("undo"));
}

void TRunGate::Install(TBaseListFrame* frame)
{
    if (!frame)
        return;
    // The lambdas hold this guarded pointer instead of `this`, because the frame may outlive the
    // gate and still call them.
    const QPointer<TRunGate> gate(this);
    frame->MultiSelectAction = [gate](QObject* sender, QVariant& selects, const QString& act) {
        if (gate)
            gate->RunGate(sender, selects, act);
        else
            selects = QVariant();
    };
    // Verify mode is read once, here: a frame switched to it after Install gets no update handlers
    // from this call.
    if (!frame->VerifyEnabled())
        return;
    frame->SetUpdateHandler(frame->acVerify, [gate](QAction* sender) {
        if (gate)
            gate->VerifyUpdate(sender);
    });
    frame->SetUpdateHandler(frame->acUndo, [gate](QAction* sender) {
        if (gate)
            gate->UndoUpdate(sender);
    });
}

int TRunGate::SelectionCount(const QVariant& ASelects)
{
    const QVariantList list = ASelects.toList();
    return list.isEmpty() ? 0 : list.first().toInt();
}

QVariantList TRunGate::SelectionIds(const QVariant& ASelects)
{
    const QVariantList list = ASelects.toList();
    const int n = SelectionCount(ASelects);
    // Cuts off the empty tail: [2, a, b, null] gives a and b. A count that is zero, negative or
    // larger than the ids present gives an empty list instead of a partial one.
    return n > 0 && n < list.size() ? list.mid(1, n) : QVariantList();
}
