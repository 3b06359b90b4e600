#pragma once
// The default-selection dialog over a tree filled by the test, as the driver fills it, with its
// own ini file in a temporary folder and every message box recorded.
//
// Standard tree (many categories: categories hold copies):
//   A (1, 21)   B (4)   1 "Fund A" (11, 12)   2 "Fund B" (21)   3 "Group" (31 (311))   4   5
#include "defaultselfundedtform.h"
#include "defaultselfundform.h"
#include "qmidleupdater.h"
#include "qmini.h"
#include "qmmsgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline TqmPortNode* AddPort(TqmCheckTreeViewEx& tree, TqmPortNode* parent, int type, int id,
                            const QString& caption, int state = 1)
{
    auto* node = static_cast<TqmPortNode*>(tree.AddChild(parent, caption, state));
    node->PortType = quint8(type);
    node->PortID = id;
    return node;
}

inline TqmPortNode* AddCategory(TqmCheckTreeViewEx& tree, const QString& caption)
{
    return AddPort(tree, nullptr, TqmPortNode::ptCategory, TqmPortNode::CategoryId, caption);
}

// The first node with this id / the first category with this caption, in index order.
inline TqmPortNode* NodeById(TqmCheckTreeViewEx& tree, int id, int skip = 0)
{
    for (int i = 0; i < tree.Count(); ++i)
        if (TqmPortNode* node = tree.PortItems(i); node && node->PortID == id && skip-- == 0)
            return node;
    return nullptr;
}

inline TqmPortNode* CategoryNode(TqmCheckTreeViewEx& tree, const QString& caption)
{
    for (int i = 0; i < tree.Count(); ++i)
        if (TqmPortNode* node = tree.PortItems(i);
            node && node->IsCategory() && node->Caption() == caption)
            return node;
    return nullptr;
}

// Shape and states: "A=3(1=2,21=1),1=2(11=2,12=2)"; account sets by id, categories by caption.
inline QString Shape(const QTreeWidgetItem* item)
{
    const TqmPortNode* node = AsPortNode(item);
    QString out = node->IsCategory() ? node->Caption() : QString::number(node->PortID);
    out += u'=' + QString::number(node->CheckState());
    if (item->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << Shape(item->child(i));
        out += u'(' + children.join(u',') + u')';
    }
    return out;
}

inline QString Shape(TqmCheckTreeViewEx& tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << Shape(tree.topLevelItem(i));
    return top.join(u',');
}

// Structure only: "A(1,21),B(4),1(11,12),..."
inline QString Layout(const QTreeWidgetItem* item)
{
    const TqmPortNode* node = AsPortNode(item);
    QString out = node->IsCategory() ? node->Caption() : QString::number(node->PortID);
    if (item->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << Layout(item->child(i));
        out += u'(' + children.join(u',') + u')';
    }
    return out;
}

inline QString Layout(TqmCheckTreeViewEx& tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << Layout(tree.topLevelItem(i));
    return top.join(u',');
}

// Typing into an edit: Latin text key by key; other text as an input method commits it.
inline void TypeText(QLineEdit* edit, const QString& text)
{
    bool latin = true;
    for (QChar ch : text)
        latin = latin && ch.unicode() < 0x80;
    if (latin) {
        QTest::keyClicks(edit, text);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
}

// A user's click on a node's box.
inline void ClickBox(TqmCheckTreeView& tree, TqmCheckTreeNode* node)
{
    ASSERT_NE(node, nullptr);
    tree.scrollToItem(node);
    const QRect box = tree.CheckBoxRect(node);
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
}

// A user's click on a check box's indicator.
inline void ClickCheckBox(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

class TDefaultSelFundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetHostExeIniFilename(FDir.filePath(QStringLiteral("pxlm-host.ini")));
        FSession.ModuleCode = QStringLiteral("ckyw_1");
        FSession.MultiCategory = true;
        FMsg = std::make_unique<TMsgBoxRecorder>();
    }
    void TearDown() override
    {
        TDefaultSelFund_EdtFormPub::OnShown = nullptr;
        TDefaultSelFundForm_Pub::OnShown = nullptr;
        FForm.reset();
        FMsg.reset();
        SetHostExeIniFilename({});
    }

    // The dialog as the driver leaves it before showing: options, mode, a filled tree, handlers.
    TDefaultSelFundForm_Pub& Form(const QString& section = {})
    {
        FForm = std::make_unique<TDefaultSelFundForm_Pub>(FSession);
        FForm->LoadCheckOptions(section);
        return *FForm;
    }

    void FillStandard(bool multi = true)
    {
        FSession.MultiCategory = multi;
        TqmCheckTreeViewEx& t = *FForm->Tree();
        TqmPortNode* a = AddCategory(t, QStringLiteral("A"));
        TqmPortNode* b = AddCategory(t, QStringLiteral("B"));
        if (multi) {
            AddPort(t, a, 1, 1, QStringLiteral("Fund A"));
            AddPort(t, a, 2, 21, QStringLiteral("Fund B-1"));
            AddPort(t, b, 1, 4, QStringLiteral("Fund D"));
        }
        TqmPortNode* p1 = AddPort(t, multi ? nullptr : a, 1, 1, QStringLiteral("Fund A"));
        AddPort(t, p1, 2, 11, QStringLiteral("Fund A-1"));
        AddPort(t, p1, 2, 12, QStringLiteral("Fund A-2"));
        TqmPortNode* p2 = AddPort(t, nullptr, 1, 2, QStringLiteral("Fund B"));
        AddPort(t, p2, 2, 21, QStringLiteral("Fund B-1"));
        TqmPortNode* g = AddPort(t, nullptr, 3, 3, QStringLiteral("Group"));
        TqmPortNode* p31 = AddPort(t, g, 1, 31, QStringLiteral("Fund G"));
        AddPort(t, p31, 2, 311, QStringLiteral("Fund G-1"));
        AddPort(t, multi ? nullptr : b, 1, 4, QStringLiteral("Fund D"));
        AddPort(t, nullptr, 1, 5, QStringLiteral("Fund E"));
        Ready();
    }

    // What the driver does after filling: categories' states, handlers, select-all, shown.
    void Ready()
    {
        UpdateCategoryStates(FForm->Tree());
        FForm->Tree()->expandAll();
        FForm->AttachTreeHandlers();
        FForm->UpdateAllPortCheck();
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }

    TqmCheckTreeViewEx& Tree() { return *FForm->Tree(); }

    void Idle() { TIdleUpdater::Instance()->RunNow(); }

    // A click on the tool button of an action, after the idle update has enabled it.
    void ClickTool(QAction* action)
    {
        Idle();
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
        QWidget* button = FForm->ToolBar1->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TMsgBoxRecorder> FMsg;
    TDefaultSelFundSession FSession; // declared before the dialog, which refers to it
    std::unique_ptr<TDefaultSelFundForm_Pub> FForm;
};
