#pragma once
// A real SQLite file in a temporary folder with a small account-set hierarchy for user 1, the
// server registered as the host's service provider, and a host ini file of the test's own.
//
// Account sets (id, type, name), as "Account_List_Valuate" gives them to user 1:
//   1  parent  "Fund A"          11 sub "Fund A-1", 12 sub "Fund A-2"
//   2  parent  "Fund "B" & Co"   21 sub "Fund B-1"
//   3  group   "Group"           31 parent "Fund G" > 311 sub "Fund G-1"
//   4  parent  "Fund D"
//   5  parent  "Fund E"
#include "accountsetloading.h"
#include "pxlmserver.h"
#include "qmini.h"
#include "qmservice.h"
#include "qmxml.h"
#include "userdefaultstore.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

inline const QString kModule = QStringLiteral("ckyw_1");

class TAccountSetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FServer = TPxlmServer::OpenSqlite(FDir.filePath(QStringLiteral("pxlm.sqlite")));
        Exec("INSERT INTO users (l_id, vc_code, vc_name) VALUES (1, '1', 'Tester'), "
             "(2, '2', 'Other')");
        Exec("INSERT INTO account_sets (l_id, vc_ztlx, vc_fundcode, d_create, d_destory, l_cplx, "
             "vc_accountdate, vc_name, l_sjzt) VALUES "
             "(1, '1', 'F001', '2020-01-15', '2030-12-31', 1, '2026-06-29', 'Fund A', 0), "
             "(11, '2', 'F001A', '2020-02-01', NULL, 1, NULL, 'Fund A-1', 1), "
             "(12, '2', 'F001B', '2020-03-01', NULL, 1, 'not a date', 'Fund A-2', 1), "
             "(2, '1', NULL, '2021-05-05', NULL, NULL, NULL, 'Fund \"B\" & Co', 0), "
             "(21, '2', 'F002A', '2021-06-06', NULL, 2, '20260630', 'Fund B-1', 2), "
             "(3, '3', NULL, NULL, NULL, NULL, NULL, 'Group', 0), "
             "(31, '1', 'F031', '2019-01-01', NULL, 1, NULL, 'Fund G', 3), "
             "(311, '2', 'F031A', '2019-02-02', NULL, 1, NULL, 'Fund G-1', 31), "
             "(4, '1', 'F004', '2022-01-01', NULL, 3, NULL, 'Fund D', 0), "
             "(5, '1', 'F005', '2022-02-02', NULL, 1, NULL, 'Fund E', 0)");
        Exec("INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 FROM account_sets "
             "WHERE vc_ztlx <> '3'");
        QString message;
        ASSERT_TRUE(FServer->LogIn(QStringLiteral("1"), message)) << message.toStdString();
        FServer->InstallAsProvider();
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
    }

    void TearDown() override
    {
        TPxlmServer::RemoveProvider();
        SetIniFilename({});
    }

    void Exec(const char* sql) { FServer->Db().ExecScript(sql); }

    // Store writes through the module's own request strings.
    void PutEx(const QString& key, const QString& value, int id)
    {
        const TStoreAnswer a =
            StoreCall(QStringLiteral("UserDefaultSetEx"),
                      UserDefaultSetExParams(kModule, key, value, QString::number(id)));
        ASSERT_TRUE(a.Ok) << a.Message.toStdString();
    }
    void PutPub(const QString& key, const QString& value, int id = 0)
    {
        const QString params =
            id ? UserDefaultSetPubParams(kModule, key, value, QString::number(id))
               : UserDefaultSetPubParams(kModule, key, value);
        const TStoreAnswer a = StoreCall(QStringLiteral("UserDefaultSetPub"), params);
        ASSERT_TRUE(a.Ok) << a.Message.toStdString();
    }
    void PutIni(const QString& section, const QString& key, const QString& value)
    {
        ASSERT_TRUE(WriteIniValue(IniFilename(), section, key, value));
    }

    // The account-set hierarchy as the selection dialog asks for it.
    std::shared_ptr<ITreeData> Hierarchy()
    {
        QByteArray xml;
        QString message;
        EXPECT_GE(BussinessMethod(QStringLiteral("Account_List_Valuate"),
                                  QStringLiteral("<Params><ZTLX>1,2,3</ZTLX></Params>"), xml,
                                  message),
                  0)
            << message.toStdString();
        std::shared_ptr<ITreeData> root;
        QString error;
        EXPECT_TRUE(XmlDataToXmlTree(xml, QStringLiteral("L_SJZT"), QStringLiteral("L_ID"), 0, root,
                                     &error))
            << error.toStdString();
        return root;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TPxlmServer> FServer;
};

// The tree's shape: account sets by id, categories by caption, children in parentheses, e.g.
// "A(4,2(21)),1(11,12),3(31(311)),5".
inline QString Describe(const QTreeWidgetItem* item)
{
    QString out;
    const TqmPortNode* node = AsPortNode(item);
    if (node)
        out = node->IsCategory() ? node->Caption() : QString::number(node->PortID);
    if (item->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << Describe(item->child(i));
        out += u'(' + children.join(u',') + u')';
    }
    return out;
}

inline QString Describe(TqmCheckTreeViewEx& tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << Describe(tree.topLevelItem(i));
    return top.join(u',');
}
