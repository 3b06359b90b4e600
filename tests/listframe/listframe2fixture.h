#pragma once
// A frame over a small run list with the column kinds that find, sort and copy care about: an
// integer key, a text, a coded integer shown through a key/caption list, a date and a date-time.
// Shown and focused, so that keys and clicks go where a user's would.
#include "baselistframe.h"
#include "dbgridmodel.h"
#include "qmfinddialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

struct TListRow
{
    qint64 id;
    QString name;
    qint64 method; // shown through the key list of the "L_ZZFS" column
    QDate date;
    QDateTime start;
};

inline std::shared_ptr<TRecordset> MakeListRecordset(const std::vector<TListRow>& rows)
{
    TRecordsetBuilder b;
    const int id = b.AddField("L_ID", TFieldType::Integer);
    const int name = b.AddField("VC_NAME", TFieldType::String);
    const int method = b.AddField("L_ZZFS", TFieldType::Integer);
    const int date = b.AddField("D_YWRQ", TFieldType::Date);
    const int start = b.AddField("D_KSZXRQ", TFieldType::DateTime);
    for (const TListRow& r : rows) {
        b.AppendRow();
        b.SetInt(id, r.id);
        b.SetText(name, r.name);
        b.SetInt(method, r.method);
        if (r.date.isValid())
            b.SetDate(date, r.date);
        if (r.start.isValid())
            b.SetDateTime(start, r.start);
    }
    return b.Finish();
}

class TListOwner
{
public:
    TDataSet ds;
    TBaseListFrame frame;
    std::shared_ptr<TRecordset> next;

    TListOwner()
    {
        frame.OnRefresh = [this](TDataSet*& d) {
            ds.SetRecordset(next);
            ds.Open();
            d = &ds;
        };
        frame.SetLookField("L_ID");
        frame.resize(700, 400);
    }
    // Columns as a list lays them out: titles, and the coded column's key/caption list.
    void Load(const std::vector<TListRow>& rows)
    {
        next = MakeListRecordset(rows);
        const char* specs[][2] = {{"L_ID", "Title=编号"},
                                  {"VC_NAME", "Title=名称"},
                                  {"L_ZZFS", "Title=做账方式"},
                                  {"D_YWRQ", "Title=业务日期"},
                                  {"D_KSZXRQ", "Title=开始执行时间"}};
        for (const auto& spec : specs)
            frame.ApplyColumnSpec(frame.FindColumn(spec[0], true), QString::fromUtf8(spec[1]));
        TColumnEh* method = frame.FindColumn("L_ZZFS", false);
        method->SetKeyList({"1", "2", "1000"});
        method->SetPickList({"手工做账", "工具做账", "1,000.00"});
        frame.RefreshList();
    }
    void Show()
    {
        frame.show();
        frame.activateWindow();
        QApplication::setActiveWindow(&frame);
        (void)QTest::qWaitForWindowActive(&frame);
        Grid()->setFocus();
    }
    TDBGridEh* Grid() const { return frame.DBGridEh1; }
    int RecNo() const { return ds.RecNo(); }
    // The center of a data cell or of a column's title, in the grid's viewport or title.
    void ClickCell(int recNo, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        const QModelIndex index = Grid()->GridModel()->index(recNo - 1, column);
        Grid()->scrollTo(index);
        QTest::mouseClick(Grid()->viewport(), button, {}, Grid()->visualRect(index).center());
    }
    void ClickTitle(int column)
    {
        QHeaderView* header = Grid()->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};

// Rows 1..n: id i, name "run i", method 1 or 2, date 2024-01-i, start at 08:00 plus i minutes.
inline std::vector<TListRow> ListRows(int n)
{
    std::vector<TListRow> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({i, QStringLiteral("run %1").arg(i), i % 2 ? 1 : 2,
                        QDate(2024, 1, 1).addDays(i - 1),
                        QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(60 * i)});
    return rows;
}
