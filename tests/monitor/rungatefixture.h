#pragma once
// A list frame over runs with account-set numbers, change states and makers, and a server that
// grants the logged-in user (id 5) rights on a few account sets.
#include "baselistframe.h"
#include "qmcombobook.h"
#include "qmhostservices.h"
#include "qmservice.h"
#include "qmxml.h"
#include "rungate.h"

#include <QTest>
#include <optional>

struct TGateRow
{
    qint64 id;
    std::optional<qint64> book;  // L_ZTBH; none for null
    std::optional<qint64> state; // L_XGBZ; none for null
    QString maker;               // VC_MAKER; empty for null
};

// L_ID, L_ZTBH (when `withBook`), L_XGBZ, VC_MAKER.
inline std::shared_ptr<TRecordset> MakeGateRecordset(const std::vector<TGateRow>& rows,
                                                     bool withBook = true)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int book = withBook ? b.AddField("L_ZTBH", TFieldType::Integer) : -1;
    const int state = b.AddField("L_XGBZ", TFieldType::Integer);
    const int maker = b.AddField("VC_MAKER", TFieldType::String);
    b.Reserve(int(rows.size()));
    for (const TGateRow& r : rows) {
        b.AppendRow();
        b.SetInt(id, r.id);
        if (withBook && r.book)
            b.SetInt(book, *r.book);
        if (r.state)
            b.SetInt(state, *r.state);
        if (!r.maker.isEmpty())
            b.SetText(maker, r.maker);
    }
    return b.Finish();
}

// Answers the user's account sets with their rights: account set n carries the rights bits
// n % 10 (10: none, 11: edit, 12: delete, 14: verify, 17: all); 99 is not granted at all.
class TGrantServer
{
public:
    static constexpr int UserId = 5;
    TGrantServer()
    {
        SetCurrentUserID(UserId);
        RegisterServiceProvider(
            [](const QString& service, const QString&, QByteArray& result, QString& message) {
                if (service != qmhost::kServiceUserAccounts) {
                    message = QStringLiteral("unknown service");
                    return -1;
                }
                TXmlRowWriter w;
                w.AddField(QStringLiteral("L_ID"), TFieldType::Integer);
                w.AddField(QStringLiteral("VC_NAME"), TFieldType::String);
                w.AddField(QStringLiteral("L_SJZT"), TFieldType::Integer);
                w.AddField(QStringLiteral("L_RIGHTS"), TFieldType::Integer);
                for (int book = 10; book <= 17; ++book) {
                    w.BeginRow();
                    w.AddInt(book);
                    w.AddText(QStringLiteral("账套%1").arg(book));
                    w.AddInt(0);
                    w.AddInt(book % 10);
                    w.EndRow();
                }
                result = w.Finish();
                return 0;
            });
    }
    ~TGrantServer()
    {
        RegisterServiceProvider({});
        SetCurrentUserID(0);
    }
    TGrantServer(const TGrantServer&) = delete;
    TGrantServer& operator=(const TGrantServer&) = delete;
};

// The monitor's side: a combo, a frame that is (or is not) the selected node's, and the gate.
class TGateOwner
{
public:
    TGrantServer server;
    TqmComboBook books;
    TDataSet ds;
    TBaseListFrame frame;
    TBaseListFrame* selected = &frame;
    TRunGate gate{[this] { return selected; }, &books};

    TGateOwner()
    {
        frame.SetLookField("L_ID");
        frame.OnRefresh = [this](TDataSet*& d) {
            ds.SetRecordset(next);
            ds.Open();
            d = &ds;
        };
        frame.resize(520, 400);
    }
    void Load(std::shared_ptr<TRecordset> rs)
    {
        next = std::move(rs);
        frame.RefreshList();
    }
    QVariant Run(const QString& act)
    {
        QVariant selects = QStringLiteral("stale");
        gate.RunGate(&frame, selects, act);
        return selects;
    }
    // Toggles a row's selection with a click on its "_Select" cell (column 0).
    void ToggleRow(int recNo)
    {
        TDBGridEh* grid = frame.DBGridEh1;
        const QModelIndex index = grid->model()->index(recNo - 1, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }

    std::shared_ptr<TRecordset> next;
};
