/*
 * Builds four-field record sets from plain rows and wires a list frame to a data set kept beside
 * it. Load puts a record set in `next` and refreshes the frame, whose handler moves it into the
 * data set, opens that and hands it over. A test that assigns `next` itself must trigger the
 * refresh afterwards. Click turns a record number and column into mouse events on the widget
 * showing that cell, and Selected reads the selection back for comparison with Ids or IdRange.
 */
#pragma once
// A list frame whose owner hands it a data set over a record set built in the test.
#include "baselistframe.h"
#include "columnspec.h"
#include "dbgridmodel.h"

#include <QHeaderView>
#include <QTest>
#include <functional>

struct TRunRow
{
    qint64 id;
    QString code;
    QString name;
    int state;
};

// L_ID is added first, so a frame without a look field takes it as its key. An empty vector still
// gives the four fields, only no rows.
inline std::shared_ptr<TRecordset> MakeRunRecordset(const std::vector<TRunRow>& rows)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int code = b.AddField("VC_CODE", TFieldType::String);
    const int name = b.AddField("VC_NAME", TFieldType::String);
    const int state = b.AddField("L_ZT", TFieldType::Integer);
    b.Reserve(int(rows.size()));
    for (const TRunRow& r : rows) {
        b.AppendRow();
        b.SetInt(id, r.id);
        b.SetText(code, r.code);
        b.SetText(name, r.name);
        b.SetInt(state, r.state);
    }
    return b.Finish();
}

// Rows 1..n with id i, code "C<i % 3>", name "run i", state i % 3.
inline std::vector<TRunRow> RunRows(int n, int firstId = 1)
{
    std::vector<TRunRow> rows;
    for (int i = firstId; i < firstId + n; ++i)
        rows.push_back(
            {i, QStringLiteral("C%1").arg(i % 3), QStringLiteral("run %1").arg(i), i % 3});
    return rows;
}

class TFrameOwner
{
public:
    // Declared before the frame, so it is destroyed after the frame that points to it.
    TDataSet ds;
    TBaseListFrame frame;
    std::shared_ptr<TRecordset> next; // what the next refresh hands over
    int refreshes = 0;

    TFrameOwner()
    {
        frame.OnRefresh = [this](TDataSet*& d) {
            ++refreshes;
            ds.SetRecordset(next);
            ds.Open();
            d = &ds;
        };
        frame.resize(520, 400);
    }
    void Load(const std::vector<TRunRow>& rows)
    {
        next = MakeRunRecordset(rows);
        frame.RefreshList();
    }
    TDBGridEh* Grid() const { return frame.DBGridEh1; }
    // Clicks the cell of a record number and column index with real mouse events; column -1 is
    // the row's indicator.
    void Click(int recNo, int column, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = {})
    {
        TDBGridEh* grid = Grid();
        const QModelIndex index = grid->GridModel()->index(recNo - 1, std::max(column, 0));
        // Scrolling comes first because the positions worked out below are viewport coordinates.
        grid->scrollTo(index);
        if (column < 0) {
            QHeaderView* indicator = grid->verticalHeader();
            const QPoint at(indicator->width() / 2, indicator->sectionViewportPosition(recNo - 1) +
                                                        indicator->sectionSize(recNo - 1) / 2);
            QTest::mouseClick(indicator->viewport(), button, mods, at);
            return;
        }
        QTableView* view = grid;
        // A column shown by the frozen view must be clicked there, on that view's own viewport.
        if (grid->FrozenView()->isVisible() && !grid->FrozenView()->isColumnHidden(column))
            view = grid->FrozenView();
        QTest::mouseClick(view->viewport(), button, mods, view->visualRect(index).center());
    }
    QVariantList Selected() const
    {
        QVariantList ids;
        const TVariantList* s = frame.Selection();
        for (int i = 0; s && i < s->Count(); ++i)
            ids << s->Get(i);
        return ids;
    }
};

inline QVariantList Ids(std::initializer_list<qint64> ids)
{
    QVariantList out;
    for (qint64 id : ids)
        out << QVariant(id);
    return out;
}

// Both ends are included and the direction follows the arguments: (3, 1) gives 3, 2, 1, and equal
// ends give one id.
inline QVariantList IdRange(qint64 from, qint64 to)
{
    QVariantList out;
    for (qint64 id = from; from <= to ? id <= to : id >= to; id += from <= to ? 1 : -1)
        out << QVariant(id);
    return out;
}
