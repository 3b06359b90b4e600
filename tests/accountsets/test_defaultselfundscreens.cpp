// Both dialogs over the demo data of the server, as a user sees them: every tool button and
// button fits, the tree shows the categories first. With PXLM_SCREENSHOT_DIR set, the dialogs
// are saved there as PNG files for a look.
#include "accountsetcategories.h"
#include "accountsetloading.h"
#include "defaultselfundfixture.h"
#include "demodata.h"
#include "pxlmserver.h"
#include "qmservice.h"
#include "qmxml.h"

#include <QDir>
#include <QPushButton>
#include <QToolButton>

namespace {
// An unset variable reads as an empty string, so an ordinary run writes no files. When set, it
// names the folder to which the file name is appended.
void Save(QWidget& widget, const char* name)
{
    const QString dir = qEnvironmentVariable("PXLM_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget.grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// Every visible child button lies inside the window.
void ExpectInside(QWidget& window)
{
    const QRect area = window.rect();
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // isVisibleTo() asks about visibility relative to the window, so buttons hidden on
        // purpose, with their panel or alone, are not measured.
        if (!button->isVisibleTo(&window))
            continue;
        // A button can sit inside nested panels, where its own position is relative to its parent.
        // mapTo() brings it into the window's coordinates, the same ones that rect() uses.
        const QRect r(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(r)) << button->text().toStdString();
    }
}
} // namespace

class TDialogScreens : public TDefaultSelFundTest
{
protected:
    void SetUp() override
    {
        TDefaultSelFundTest::SetUp();
        FServer = TPxlmServer::OpenSqlite(FDir.filePath(QStringLiteral("demo.sqlite")));
        TDemoOptions demo;
        demo.RunCount = 10;
        demodata::Seed(FServer->Db(), demo);
        QString message;
        ASSERT_TRUE(FServer->LogIn(QString(), message)) << message.toStdString();
        // The handler outlives SetUp(), so it captures the plain pointer by value. FServer keeps
        // ownership and must stay alive as long as the handler is registered.
        TPxlmServer* server = FServer.get();
        RegisterServiceProvider(
            [server](const QString& service, const QString& params, QByteArray& result,
                     QString& message) { return server->Call(service, params, result, message); });
    }
    void TearDown() override
    {
        TDefaultSelFundTest::TearDown();
        // The registered handler points into FServer. Dropping it here, before the fixture's
        // members are destroyed, keeps later calls from reaching a dead server.
        RegisterServiceProvider({});
    }

    // The tree as the driver builds it in many-categories mode.
    void LoadDemo()
    {
        // Fetches the account sets through the registered service, turns the XML into a tree and
        // fills the dialog from it. Any failed step ends the helper through its ASSERT.
        QByteArray xml;
        QString message;
        ASSERT_GE(BussinessMethod(QStringLiteral("Account_List_Valuate"),
                                  QStringLiteral("<Params><ZTLX>1,2,3</ZTLX></Params>"), xml,
                                  message),
                  0)
            << message.toStdString();
        std::shared_ptr<ITreeData> root;
        ASSERT_TRUE(
            XmlDataToXmlTree(xml, QStringLiteral("L_SJZT"), QStringLiteral("L_ID"), 0, root));
        Form(QStringLiteral("Demo"));
        FForm->InitCategoryMode(QStringLiteral("1"));
        // The copies under the categories are built before the hierarchy is appended; this order
        // of calls is what puts the categories at the top.
        BuildCategoryCopies(FForm->Tree(), root, FSession.ModuleCode);
        AppendHierarchy(root, FForm->Tree());
        // Account sets still at state 0 are set to 1, the unchecked state. Categories are skipped
        // and keep the state they have.
        for (int i = 0; i < Tree().Count(); ++i)
            if (Tree().Items(i)->CheckState() == 0 && !Tree().PortItems(i)->IsCategory())
                Tree().SetCheckState(i, 1);
        Ready();
        Tree().SetSelected(Tree().Items(0));
    }

    std::unique_ptr<TPxlmServer> FServer;
};

TEST_F(TDialogScreens, BothDialogsOverDemoAccountSets)
{
    LoadDemo();
    // The clicks below use the nodes at index 1 and 3, so the tree has to hold at least that many.
    ASSERT_GT(Tree().Count(), 5);
    // A few checks, as a user leaves them.
    ClickBox(Tree(), Tree().Items(1));
    ClickBox(Tree(), Tree().Items(3));
    Idle();
    ExpectInside(*FForm);
    EXPECT_TRUE(FForm->btnSetting->isVisible());
    Save(*FForm, "defaultselfund.png");

    bool shown = false;
    // The hook has to be in place before the click on actAdd: the dialog is operated and closed
    // from inside it, and the flag proves that it ran.
    TDefaultSelFund_EdtFormPub::OnShown = [&](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        shown = true;
        TypeText(dialog.edtFlmc, QStringLiteral("重点基金"));
        ClickBox(*dialog.Tree(), dialog.Tree()->Items(0));
        ExpectInside(dialog);
        Save(dialog, "defaultselfund_edit.png");
        // BitBtn2 cancels, so the typed name and the checked box create no category and the move
        // dialog below starts from the demo tree.
        QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    };
    ClickTool(FForm->actAdd);
    EXPECT_TRUE(shown);

    Tree().SetSelected(Tree().Items(1));
    TDefaultSelFund_EdtFormPub::OnShown = [&](TDefaultSelFund_EdtFormPub& dialog) {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        ExpectInside(dialog);
        Save(dialog, "defaultselfund_move.png");
        QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    };
    ClickTool(FForm->actMove);
}
