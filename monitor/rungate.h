#pragma once
// TRunGate: the monitor's operation gate. It decides which rows of a list an operation ("edit",
// "undo", "delete", "verify") may touch, from the user's grants on each row's account set (the
// account-set combo's GetBookGrant, which the server answers) and from the row's change state and
// maker, and gives the selection variant the operation takes: null when no row is allowed,
// otherwise [n, id1, ..., idn], in multi-select mode sized to the number of selected ids with the
// elements after n left empty.
//
// The window holds one gate and hands it to each list frame it makes (Install): as the frame's
// MultiSelectAction, and in verify mode as the update handlers of its acVerify and acUndo.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

class QAction;
class TBaseListFrame;
class TqmComboBook;

// Operations the gate knows; any other name is never allowed.
enum class TRunOperation { None, Edit, Undo, Delete, Verify };

// What the gate reads of one row. A field the row lacks (or a null value) makes every test on it
// fail.
struct TRunRowFacts
{
    bool HasBook = false; // "L_ZTBH", the row's account-set number
    qint64 Book = 0;
    bool HasState = false; // "L_XGBZ": 0 none, 1 added, 2 modified, 3 deleted
    qint64 State = 0;
    bool HasMaker = false; // "VC_MAKER", the maker's user code as text
    QString Maker;
};

// The operation of a name, compared in lower case.
TRunOperation RunOperationOf(const QString& act);

// The rule for one row: `grant` holds the rights bits on the row's account set (1 edit and undo,
// 2 delete, 4 verify), `userId` the current user's id as decimal text.
bool RunRowAllowed(TRunOperation op, const TRunRowFacts& row, int grant, bool verifyMode,
                   const QString& userId);

class TRunGate : public QObject
{
    Q_OBJECT
public:
    // The frame of the navigation tree's selected node; none when nothing is selected.
    using TSelectedFrame = std::function<TBaseListFrame*()>;

    TRunGate(TSelectedFrame selectedFrame, TqmComboBook* books, QObject* owner = nullptr);
    ~TRunGate() override;

    // The frames' MultiSelectAction: `Sender` is the frame asking, `act` the operation's name.
    void RunGate(QObject* Sender, QVariant& ASelects, const QString& act);
    // Update handlers of a frame's acVerify and acUndo: enabled exactly when the gate lets some
    // row through.
    void VerifyUpdate(QAction* Sender);
    void UndoUpdate(QAction* Sender);

    // Makes the gate the frame's MultiSelectAction and, when the frame is in verify mode, the
    // update handler of its acVerify and acUndo. The frame keeps only a guarded reference: after
    // the gate is gone the frame's calls give null and leave the actions as they are.
    void Install(TBaseListFrame* frame);

    // Element 0 of a selection variant (0 for null) and its ids (elements 1..n).
    static int SelectionCount(const QVariant& ASelects);
    static QVariantList SelectionIds(const QVariant& ASelects);

private:
    void UpdateAction(QAction* action, const QString& act);
    int GrantOf(qint64 book);

    TSelectedFrame FSelectedFrame;
    QPointer<TqmComboBook> FBooks;
};
