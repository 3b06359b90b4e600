#pragma once
// The monitor window over the real server on a temporary SQLite file, as user 1 meets it: his
// account sets, two runs of each, his stored categories and default selection. Every service
// call is recorded, and calls can be made to fail. The category menu pm1 and the default-selection
// dialog behind it are driven as a user drives them: the menu by mouse clicks, the modal dialog
// from its OnShown hook, message boxes by a recorder.
//
// Account sets of user 1 (id, type, name):
//   1 parent "Fund A" (11, 12), 2 parent "Fund B" (21), 3 group "Group" (31 > 311), 4, 5.
//   6 "Fund F" exists but is granted to user 2 only: an id that user 1's tree never shows.
// Runs: ids 100 * account set + 1 and + 2, on 2026-06-01 and 2026-06-02.
#include "defaultselfundfixture.h" // tree helpers: NodeById, CategoryNode, Shape, ClickBox, ...
#include "defaultselfundform.h"
#include "popuplistobject.h"
#include "pxlmserver.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"
#include "qmidleupdater.h"
#include "qmini.h"
#include "qmmsgbox.h"
#include "qmpxlmform.h"
#include "qmservice.h"
#include "qmxml.h"
#include "userdefaultstore.h"

#include "baselistframe.h"
#include "dataset.h"
#include "recordset.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

inline const QString kMonitorModule = QStringLiteral("ckyw_1");

// One recorded service call.
struct TServiceCall
{
    QString Service;
    QString Params;
    // An attribute of a "<Param .../>" request; null when it has none.
    QString Attr(const char* name) const
    {
        QXmlStreamReader xml(Params);
        while (xml.readNextStartElement()) {
            const auto attrs = xml.attributes();
            if (attrs.hasAttribute(QLatin1StringView(name)))
                return attrs.value(QLatin1StringView(name)).toString();
            return {};
        }
        return {};
    }
};

// --- acting inside the default-selection dialog, as a user does

inline void DialogOk(TDefaultSelFundForm_Pub& dialog)
{
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
}
inline void DialogCancel(TDefaultSelFundForm_Pub& dialog)
{
    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
}
// A click on the box of the account set's (skip + 1)-th node in index order.
inline void ClickNode(TDefaultSelFundForm_Pub& dialog, int id, int skip = 0)
{
    ClickBox(*dialog.Tree(), NodeById(*dialog.Tree(), id, skip));
}
// A click on a tool button of the dialog once the idle update has enabled it.
inline void DialogTool(TDefaultSelFundForm_Pub& dialog, QAction* action)
{
    TIdleUpdater::Instance()->RunNow();
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    QTest::mouseClick(dialog.ToolBar1->widgetForAction(action), Qt::LeftButton);
}

class TMonitorServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
        SetHostExeIniFilename(FDir.filePath(QStringLiteral("pxlm-host.ini")));
        FServer = TPxlmServer::OpenSqlite(FDir.filePath(QStringLiteral("pxlm.sqlite")));
        Exec("INSERT INTO users (l_id, vc_code, vc_name) VALUES (1, '1', 'Tester'), "
             "(2, '2', 'Other')");
        Exec("INSERT INTO account_sets (l_id, vc_ztlx, vc_fundcode, d_create, vc_name, l_sjzt) "
             "VALUES (1, '1', 'F001', '2020-01-15', 'Fund A', 0), "
             "(11, '2', 'F001A', '2020-02-01', 'Fund A-1', 1), "
             "(12, '2', 'F001B', '2020-03-01', 'Fund A-2', 1), "
             "(2, '1', 'F002', '2021-05-05', 'Fund B', 0), "
             "(21, '2', 'F002A', '2021-06-06', 'Fund B-1', 2), "
             "(3, '3', NULL, NULL, 'Group', 0), "
             "(31, '1', 'F031', '2019-01-01', 'Fund G', 3), "
             "(311, '2', 'F031A', '2019-02-02', 'Fund G-1', 31), "
             "(4, '1', 'F004', '2022-01-01', 'Fund D', 0), "
             "(5, '1', 'F005', '2022-02-02', 'Fund E', 0), "
             "(6, '1', 'F006', '2022-03-03', 'Fund F', 0)");
        Exec("INSERT INTO grants (l_user, l_ztbh, l_rights) SELECT 1, l_id, 7 FROM account_sets "
             "WHERE vc_ztlx <> '3' AND l_id <> 6");
        Exec("INSERT INTO grants (l_user, l_ztbh, l_rights) VALUES (2, 6, 7)");
        Exec("INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
             "vc_zzr, l_maker) "
             "SELECT l_id * 100 + 1, l_id, 1, '2026-06-01', '2026-06-01 08:00:00', "
             "'2026-06-01 08:05:00', 1, '生成凭证', 'Tester', 1 FROM account_sets "
             "WHERE vc_ztlx <> '3' "
             "UNION ALL SELECT l_id * 100 + 2, l_id, 2, '2026-06-02', '2026-06-02 08:00:00', "
             "'2026-06-02 08:05:00', 2, '生成凭证', 'Tester', 1 FROM account_sets "
             "WHERE vc_ztlx <> '3'");
        QString message;
        ASSERT_TRUE(FServer->LogIn(QStringLiteral("1"), message)) << message.toStdString();
        SetCurrentUserID(1);
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            FCalls.append({service, params});
            if (FFail && FFail(FCalls.last())) {
                message = kFailMessage;
                return -1;
            }
            return FServer->Call(service, params, result, message);
        });
        RegisterServiceTransactions(FServer->Transactions());
        FMsg = std::make_unique<TMsgBoxRecorder>();
    }

    void TearDown() override
    {
        TDefaultSelFundForm_Pub::OnShown = nullptr;
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        FForm.reset();
        FMsg.reset();
        RegisterServiceTransactions({});
        RegisterServiceProvider({});
        SetCurrentUserID(0);
        SetIniFilename({});
        SetHostExeIniFilename({});
    }

    void Exec(const std::string& sql) { FServer->Db().ExecScript(sql); }

    // --- the store, written and read as the server holds it

    // Writes a value in chunks (1, 2, ...) the way the dialog does.
    void Store(const QString& key, const QStringList& chunks)
    {
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const QString id = QString::number(i + 1);
            const bool ex = key != kDefaultFundKey && key != kGroupOrderKey;
            const TStoreAnswer a =
                ex ? StoreCall(QStringLiteral("UserDefaultSetEx"),
                               UserDefaultSetExParams(kMonitorModule, key, chunks[i], id))
                   : StoreCall(QStringLiteral("UserDefaultSetPub"),
                               UserDefaultSetPubParams(kMonitorModule, key, chunks[i], id));
            ASSERT_TRUE(a.Ok) << a.Message.toStdString();
        }
    }
    void Store(const QString& key, const QString& value) { Store(key, QStringList{value}); }

    // The rows of a key in chunk order; empty when it has none.
    QStringList Rows(const QString& key)
    {
        auto stmt = FServer->Db().Prepare("SELECT vc_value FROM user_defaults WHERE l_user = 1 "
                                          "AND vc_module = ? AND vc_key = ? ORDER BY l_chunk");
        stmt->BindText(1, kMonitorModule);
        stmt->BindText(2, key);
        QStringList rows;
        while (stmt->Step())
            rows << stmt->ColumnText(0);
        return rows;
    }

    // The rows of a key as the settings service answers them (UserDefaultGet), in chunk order.
    QStringList StoredRows(const QString& key)
    {
        const TStoreAnswer a =
            StoreCall(QStringLiteral("UserDefaultGet"), UserDefaultGetParams(kMonitorModule, key));
        EXPECT_TRUE(a.Ok) << a.Message.toStdString();
        return a.Column(QStringLiteral("vc_value"));
    }

    // The category mode the dialog opens in: "1" many categories, "2" one category.
    void SetCategoryMode(const char* mode)
    {
        ASSERT_TRUE(WriteIniValue(HostExeIniFilename(), QStringLiteral("ModalCheck_ckyw_1"),
                                  QStringLiteral("ModalCheck"), QString::fromLatin1(mode)));
    }

    // The recorded calls of a service (and of a key, when given).
    QList<TServiceCall> Calls(const QString& service, const QString& key = {}) const
    {
        QList<TServiceCall> out;
        for (const TServiceCall& c : FCalls)
            if (c.Service == service && (key.isNull() || c.Attr("key") == key))
                out << c;
        return out;
    }
    // The writes and the deletion, in order, as "service key id" ("UserDefaultDel" alone).
    QStringList StoreWrites() const
    {
        QStringList out;
        for (const TServiceCall& c : FCalls) {
            if (c.Service == QLatin1String("UserDefaultDel"))
                out << c.Service;
            else if (c.Service.startsWith(QLatin1String("UserDefaultSet")))
                out << c.Service + u' ' + c.Attr("key") + u' ' + c.Attr("id");
        }
        return out;
    }

    // --- the window

    void OpenMonitor()
    {
        FForm = std::make_unique<TqmPXLMForm>();
        FForm->resize(999, 549);
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->findChild<TqmfDateTimePicker*>(QStringLiteral("dtpBegin"))
            ->SetDate(QDate(2026, 6, 1));
        FForm->findChild<TqmfDateTimePicker*>(QStringLiteral("dtpEnd"))->SetDate(QDate(2026, 6, 2));
    }

    // What the monitor's popup list hands the default-selection dialog and reads back.
    const TDefaultSelFundSession& DialogSession() const
    {
        return FForm->PopupList()->Session();
    }

    TqmComboBook* Combo() const
    {
        return FForm->findChild<TqmComboBook*>(QStringLiteral("cb_ztbh"));
    }
    QMenu* Pm1() const { return FForm->findChild<QMenu*>(QStringLiteral("pm1")); }

    // The captions of pm1's items as shown (an "&" doubled), and their hints.
    QStringList MenuTexts() const
    {
        QStringList out;
        for (const QAction* a : Pm1()->actions())
            out << a->text();
        return out;
    }
    QStringList MenuHints() const
    {
        QStringList out;
        for (const QAction* a : Pm1()->actions())
            out << a->statusTip();
        return out;
    }

    // Opens pm1 with the button beside the combo, as a user does.
    void PopUpMenu()
    {
        QToolButton* button = FForm->findChild<QToolButton*>(QStringLiteral("btnSelect"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(Pm1()->isVisible());
    }

    // Opens pm1 and clicks the item with this hint (the key of its members; "0": 账套分类).
    void PickMenuItem(const QString& hint)
    {
        PopUpMenu();
        QAction* item = nullptr;
        for (QAction* a : Pm1()->actions())
            if (a->statusTip() == hint)
                item = a;
        ASSERT_NE(item, nullptr) << hint.toStdString();
        const QRect area = Pm1()->actionGeometry(item);
        ASSERT_FALSE(area.isEmpty());
        QTest::mouseClick(Pm1(), Qt::LeftButton, {}, area.center());
        EXPECT_FALSE(Pm1()->isVisible());
    }

    // Picks 账套分类 and runs `act` inside the default-selection dialog; `act` closes it
    // (DialogOk, DialogCancel), and when it does not, the dialog is cancelled. False when no dialog
    // showed.
    bool InDialog(std::function<void(TDefaultSelFundForm_Pub&)> act)
    {
        bool shown = false;
        TDefaultSelFundForm_Pub::OnShown = [&shown, act](TDefaultSelFundForm_Pub& dialog) {
            TDefaultSelFundForm_Pub::OnShown = nullptr;
            shown = true;
            TIdleUpdater::Instance()->RunNow();
            act(dialog);
            if (dialog.isVisible())
                QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        };
        PickMenuItem(QStringLiteral("0"));
        TDefaultSelFundForm_Pub::OnShown = nullptr;
        return shown;
    }
    // The account sets of the runs the run list shows, sorted, one entry per run.
    QList<int> RunListAccountSets() const
    {
        QList<int> out;
        TBaseListFrame* frame = FForm->CurrentFrame();
        TDataSet* data = frame ? frame->DataSet() : nullptr;
        const std::shared_ptr<TRecordset> rs = data ? data->Recordset() : nullptr;
        if (!rs)
            return out;
        const int col = rs->FieldIndex(QStringLiteral("l_ztbh"));
        for (int pos = 1; pos <= rs->RecordCount(); ++pos)
            out << rs->ValueAt(rs->RowAt(pos), col).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }

    // Saves a picture of the widget when PXLM_SCREENSHOT_DIR names a folder.
    static void Screenshot(QWidget* widget, const char* name)
    {
        const QString dir = qEnvironmentVariable("PXLM_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            widget->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }

    static inline const QString kFailMessage = QStringLiteral("服务器拒绝了请求");

    QTemporaryDir FDir;
    std::unique_ptr<TPxlmServer> FServer;
    std::unique_ptr<TqmPXLMForm> FForm;
    std::unique_ptr<TMsgBoxRecorder> FMsg;
    QList<TServiceCall> FCalls;
    std::function<bool(const TServiceCall&)> FFail;
};
