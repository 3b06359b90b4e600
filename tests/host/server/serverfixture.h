#pragma once
// A real SQLite file in a temporary folder with the demo data of a fixed day, and a helper that
// calls a service and reads its answer back through the host's own XML routine.
#include "demodata.h"
#include "pxlmserver.h"
#include "qmxml.h"
#include "recordset.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

struct TCallResult
{
    int Rc = 0;
    QByteArray Xml;
    QString Message;
    std::shared_ptr<TRecordset> Rows; // null when the answer has no rows document

    bool Ok() const { return Rc >= 0; }
    int Count() const { return Rows ? Rows->RecordCount() : 0; }
    // Values of one field over all rows, as text.
    QStringList Column(const char* field) const
    {
        QStringList out;
        if (!Rows)
            return out;
        const int col = Rows->FieldIndex(field);
        for (int row = 0; row < Rows->StorageRowCount(); ++row)
            out << (col < 0 || Rows->IsNullAt(row, col) ? QStringLiteral("<null>")
                                                        : Rows->ValueAt(row, col).toString());
        return out;
    }
};

inline TCallResult CallService(TPxlmServer& server, const QString& service, const QString& params)
{
    TCallResult r;
    r.Rc = server.Call(service, params, r.Xml, r.Message);
    if (r.Ok()) {
        QString error;
        EXPECT_TRUE(XmlToRecordSet(r.Xml, r.Rows, &error)) << error.toStdString();
    } else {
        EXPECT_FALSE(r.Message.isEmpty()) << service.toStdString() << " failed without a message";
        EXPECT_TRUE(r.Xml.isEmpty());
    }
    return r;
}

// The demo day of every test: runs from 2026-06-01 to 2026-06-30.
inline const QDate kDemoToday(2026, 6, 30);

class TServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FPath = FDir.filePath(QStringLiteral("pxlm.sqlite"));
        FServer = TPxlmServer::OpenSqlite(FPath);
        TDemoOptions options;
        options.Today = kDemoToday;
        options.Days = 30;
        options.RunCount = 4000;
        demodata::Seed(FServer->Db(), options);
        QString message;
        ASSERT_TRUE(FServer->LogIn(QStringLiteral("1"), message)) << message.toStdString();
    }

    // Another session on the same file, logged in as the given user.
    std::unique_ptr<TPxlmServer> Session(const QString& userCode)
    {
        auto server = TPxlmServer::OpenSqlite(FPath);
        QString message;
        EXPECT_TRUE(server->LogIn(userCode, message)) << message.toStdString();
        return server;
    }
    TCallResult Call(const QString& service, const QString& params = {})
    {
        return CallService(*FServer, service, params);
    }
    qint64 Scalar(const char* sql)
    {
        auto stmt = FServer->Db().Prepare(sql);
        EXPECT_TRUE(stmt->Step());
        return stmt->ColumnInt(0);
    }

    QTemporaryDir FDir;
    QString FPath;
    std::unique_ptr<TPxlmServer> FServer;
};
