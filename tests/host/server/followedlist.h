#pragma once
// A client of the feed of changes as the window follows it: it holds the runs of one filter and
// the change number, applies each PXLM_changes answer (a whole list replaces what it holds; a
// partial one updates, adds, and drops the runs that left the filter), and can be compared with
// a fresh PXLM_list of the same filter.
#include "serverfixture.h"

#include <QMap>

class TFollowedList
{
public:
    TFollowedList(QString funds, QString state = QStringLiteral("99"))
        : FFunds(std::move(funds)), FState(std::move(state))
    {
    }

    QString Filter(qint64 since = -1) const
    {
        TXMLOperator op;
        op.SetElement("FundID", FFunds);
        op.SetElement("sBegin", QStringLiteral("2026-06-01"));
        op.SetElement("sEnd", QStringLiteral("2026-06-30"));
        op.SetElement("sZzfs", QStringLiteral("99"));
        op.SetElement("sZT", FState);
        if (since >= 0)
            op.SetElement("sSince", QString::number(since));
        return op.XML();
    }

    // One fetch of the feed after the number held; false (with the message) when it failed.
    bool Follow(TPxlmServer& server, QString* message = nullptr)
    {
        QByteArray xml;
        QString error;
        std::shared_ptr<TRecordset> rs;
        if (server.Call(QStringLiteral("PXLM_changes"), Filter(std::max<qint64>(FHeld, 0)), xml,
                        error) < 0 ||
            !XmlToRecordSet(xml, rs, &error) || !rs || rs->StorageRowCount() < 1) {
            if (message)
                *message = error;
            return false;
        }
        const int id = rs->FieldIndex("l_id"), change = rs->FieldIndex("l_change"),
                  match = rs->FieldIndex("l_match");
        if (rs->IntAt(0, match) != 0) {
            FRuns.clear();
            ++FWholeLists;
        }
        FHeld = rs->IntAt(0, change);
        for (int row = 1; row < rs->StorageRowCount(); ++row) {
            const qint64 run = rs->IntAt(row, id);
            if (rs->IntAt(row, match) != 0)
                FRuns.insert(run, RowText(*rs, row));
            else
                FRuns.remove(run);
        }
        return true;
    }

    // A refresh as the window makes it: the highest change number first, then the whole list,
    // which then holds at least every change up to that number.
    bool Reload(TPxlmServer& server, QString* message = nullptr)
    {
        QByteArray xml;
        QString error;
        std::shared_ptr<TRecordset> rs;
        if (server.Call(QStringLiteral("PXLM_lastchange"), {}, xml, error) < 0 ||
            !XmlToRecordSet(xml, rs, &error) || !rs || rs->StorageRowCount() != 1) {
            if (message)
                *message = error;
            return false;
        }
        const qint64 last = rs->IntAt(0, rs->FieldIndex("l_change"));
        if (server.Call(QStringLiteral("PXLM_list"), Filter(), xml, error) < 0 ||
            !XmlToRecordSet(xml, rs, &error)) {
            if (message)
                *message = error;
            return false;
        }
        FRuns.clear();
        const int id = rs ? rs->FieldIndex("l_id") : -1;
        for (int row = 0; rs && row < rs->StorageRowCount(); ++row)
            FRuns.insert(rs->IntAt(row, id), RowText(*rs, row));
        FHeld = last;
        return true;
    }

    // The runs of a fresh PXLM_list, in the same form.
    QMap<qint64, QString> Fresh(TPxlmServer& server) const
    {
        QByteArray xml;
        QString error;
        std::shared_ptr<TRecordset> rs;
        QMap<qint64, QString> out;
        EXPECT_GE(server.Call(QStringLiteral("PXLM_list"), Filter(), xml, error), 0)
            << error.toStdString();
        EXPECT_TRUE(XmlToRecordSet(xml, rs, &error)) << error.toStdString();
        const int id = rs ? rs->FieldIndex("l_id") : -1;
        for (int row = 0; rs && row < rs->StorageRowCount(); ++row)
            out.insert(rs->IntAt(row, id), RowText(*rs, row));
        return out;
    }

    // What differs from a fresh list, one line a run; empty when they are equal.
    QString Difference(TPxlmServer& server) const
    {
        const QMap<qint64, QString> fresh = Fresh(server);
        QStringList lines;
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            if (!FRuns.contains(it.key()))
                lines << QStringLiteral("missing %1 %2").arg(it.key()).arg(it.value());
            else if (FRuns.value(it.key()) != it.value())
                lines << QStringLiteral("stale %1 %2 (fresh %3)")
                             .arg(it.key())
                             .arg(FRuns.value(it.key()), it.value());
        }
        for (auto it = FRuns.begin(); it != FRuns.end(); ++it)
            if (!fresh.contains(it.key()))
                lines << QStringLiteral("extra %1 %2").arg(it.key()).arg(it.value());
        return lines.join(u'\n');
    }

    const QMap<qint64, QString>& Runs() const { return FRuns; }
    qint64 Held() const { return FHeld; }
    int WholeLists() const { return FWholeLists; }

private:
    static QString RowText(const TRecordset& rs, int row)
    {
        QStringList parts;
        for (const char* field : {"l_ztbh", "l_zt", "vc_zxbz", "d_jszxrq"}) {
            const int col = rs.FieldIndex(field);
            parts << (col < 0 || rs.IsNullAt(row, col) ? QStringLiteral("-")
                                                       : rs.ValueAt(row, col).toString());
        }
        return parts.join(u'|');
    }

    QString FFunds, FState;
    qint64 FHeld = -1;
    int FWholeLists = 0;
    QMap<qint64, QString> FRuns;
};
