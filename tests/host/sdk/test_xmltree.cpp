// Record hierarchies from parent and key fields, and the parameter-string operator.
#include "qmxml.h"

#include <gtest/gtest.h>

namespace {

// Rows of (L_ID, L_SJZT, VC_NAME); a null parent is written as -1 here.
QByteArray Accounts(const std::vector<std::tuple<int, int, const char*>>& rows)
{
    // Values are added without a field name, so the Add calls in the loop have to follow the order
    // of these AddField calls, one for each field.
    TXmlRowWriter w;
    w.AddField("L_ID", TFieldType::Integer);
    w.AddField("L_SJZT", TFieldType::Integer);
    w.AddField("VC_NAME", TFieldType::String);
    for (const auto& [id, parent, name] : rows) {
        w.BeginRow();
        w.AddInt(id);
        // Any negative number turns into a null, so a negative id can't be used as a real parent
        // in these tests.
        if (parent < 0)
            w.AddNull();
        else
            w.AddInt(parent);
        w.AddTextUtf8(name);
        w.EndRow();
    }
    return w.Finish();
}

// The tree as text: "name(child,child)" in child order.
QString Shape(const ITreeData* node)
{
    // The root stands for no record and so has no name to print; the star marks it. The function
    // calls itself once per level, which rules it out for the very deep tree further down.
    QString text = node->IsRoot() ? QStringLiteral("*") : node->Value("vc_name").toString();
    if (node->Count() == 0)
        return text;
    QStringList children;
    for (int i = 0; i < node->Count(); ++i)
        children << Shape(node->Item(i));
    return text + u'(' + children.join(u',') + u')';
}

// The root argument is the parent value that marks a top-level record. A failed build is recorded
// without ending the test, so a caller has to assert the pointer if it wants to stop there.
std::shared_ptr<ITreeData> Tree(const QByteArray& xml, const QVariant& root = 0)
{
    std::shared_ptr<ITreeData> tree;
    QString error;
    EXPECT_TRUE(
        XmlDataToXmlTree(xml, QStringLiteral("L_SJZT"), QStringLiteral("L_ID"), root, tree, &error))
        << error.toStdString();
    return tree;
}

} // namespace

TEST(XmlTree, BuildsTheHierarchyInAnswerOrder)
{
    // Children may come before their parents in the answer.
    auto tree = Tree(Accounts(
        {{11, 1, "a1"}, {1, 0, "a"}, {2, 0, "b"}, {12, 1, "a2"}, {111, 11, "a11"}, {21, 2, "b1"}}));
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->IsRoot());
    EXPECT_EQ(tree->RecordIndex(), -1);
    EXPECT_FALSE(tree->Value("l_id").isValid());
    // Row 11 comes before its parent 1 and still lands under it. Siblings keep their row order: 11
    // before 12, and 1 before 2.
    EXPECT_EQ(Shape(tree.get()), QStringLiteral("*(a(a1(a11),a2),b(b1))"));
    const ITreeData* a11 = tree->Item(0)->Item(0)->Item(0);
    EXPECT_EQ(a11->Level(), 3);
    EXPECT_EQ(a11->Value("L_ID").toLongLong(), 111);
    // Field names match in either case: the field was written as VC_NAME and is read as vc_name.
    EXPECT_EQ(a11->Parent()->Parent()->Value("vc_name").toString(), QStringLiteral("a"));
    EXPECT_EQ(a11->Parent()->Parent()->Parent(), tree.get());
    // The root has two children, so 5 is past the end and must give null.
    EXPECT_EQ(tree->Item(5), nullptr);
    // A node reaches the whole record set, all six rows, and not just its own branch.
    EXPECT_EQ(a11->Recordset()->RecordCount(), 6);
}

TEST(XmlTree, OrphansAndNullParentsGoToTheTopLevel)
{
    // No record has the id 99, so 5 moves to the top but keeps its own child 7. Moved records take
    // their place by row order among the real top-level ones.
    auto tree = Tree(
        Accounts({{1, 0, "a"}, {5, 99, "orphan"}, {6, -1, "null parent"}, {7, 5, "under orphan"}}));
    EXPECT_EQ(Shape(tree.get()), QStringLiteral("*(a,orphan(under orphan),null parent)"));
}

TEST(XmlTree, CyclesAreCutAndEveryRecordAppearsOnce)
{
    // 1 -> 3 -> 2 -> 1, and 4 its own parent, and 5 under the cycle. Walking from the first
    // record, b's link back to a closes the cycle, so b goes to the top.
    auto tree =
        Tree(Accounts({{1, 3, "a"}, {2, 1, "b"}, {3, 2, "c"}, {4, 4, "self"}, {5, 2, "d"}}));
    ASSERT_TRUE(tree);
    // Only the link from 2 to 1 is dropped. Record 2 keeps its children 3 and 5, and 3 keeps 1, so
    // all five records are still there, each once.
    EXPECT_EQ(Shape(tree.get()), QStringLiteral("*(b(c(a),d),self)"));
}

TEST(XmlTree, ADeepChainNeedsNoRecursion)
{
    // One nested call per level would exhaust the stack at this depth. That goes for building the
    // tree and also for freeing it when the test ends.
    const int depth = 200000;
    std::vector<std::tuple<int, int, const char*>> rows;
    // Row 1 gets the parent 0, the default root value; each later row hangs under the one before
    // it.
    for (int i = 1; i <= depth; ++i)
        rows.emplace_back(i, i - 1, "n");
    auto tree = Tree(Accounts(rows));
    ASSERT_TRUE(tree);
    const ITreeData* node = tree.get();
    int levels = 0;
    // The walk stops at the first node that hasn't exactly one child. A branch or a break in the
    // chain would therefore show up as too few levels.
    while (node->Count() == 1) {
        node = node->Item(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(node->Level(), depth);
}

TEST(XmlTree, RootValueAndKeysCompareAcrossTypes)
{
    // The root value as text, parents as text in a string field.
    TXmlRowWriter w;
    // The key is a decimal and the parent a string, so 1 has to equal "1" across the types. If it
    // did not, b would count as an orphan and the shape would be *(a,b).
    w.AddField("l_id", TFieldType::Decimal, 2);
    w.AddField("l_sjzt", TFieldType::String);
    w.AddField("vc_name", TFieldType::String);
    for (auto [id, parent, name] : {std::tuple{"1", "0", "a"}, {"2", "1", "b"}}) {
        w.BeginRow();
        w.AddDecimalText(id);
        w.AddTextUtf8(parent);
        w.AddTextUtf8(name);
        w.EndRow();
    }
    auto tree = Tree(w.Finish(), QStringLiteral("0"));
    EXPECT_EQ(Shape(tree.get()), QStringLiteral("*(a(b))"));
}

TEST(XmlTree, EmptyAnswerGivesAnEmptyRootAndBadInputAnError)
{
    // No bytes at all counts as an answer without rows, not as broken XML.
    auto tree = Tree(QByteArray());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->Count(), 0);

    std::shared_ptr<ITreeData> bad;
    QString error;
    // The element is never closed. The call must fail, leave the tree pointer null and fill in the
    // error text.
    EXPECT_FALSE(XmlDataToXmlTree(QByteArray("<Data>"), QStringLiteral("L_SJZT"),
                                  QStringLiteral("L_ID"), 0, bad, &error));
    EXPECT_FALSE(bad);
    EXPECT_FALSE(error.isEmpty());
    // This document is well formed but lacks the parent field, and the message has to name that
    // field.
    EXPECT_FALSE(XmlDataToXmlTree(Accounts({{1, 0, "a"}}), QStringLiteral("L_PARENT"),
                                  QStringLiteral("L_ID"), 0, bad, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("L_PARENT")));
}

TEST(XmlOperator, SetsAndReadsElementsWithAwkwardValues)
{
    // The braces matter: with round brackets this line would declare a function. A null string
    // starts an empty, valid document.
    TXMLOperator op{QString()};
    EXPECT_TRUE(op.IsValid());
    EXPECT_EQ(op.XML(), QStringLiteral("<Params/>"));
    // The values hold what XML treats specially. A parser turns a plain \r\n into \n, for example,
    // so the carriage return survives only if it is written as a character reference. The null
    // string at the end compares equal to an empty one.
    const QString values[] = {
        QStringLiteral("1,2,3"),           QStringLiteral("a & b < c > d \"q\" 'a'"),
        QStringLiteral("基金甲,基金乙"),   QStringLiteral("line1\nline2\r\nline3\ttab"),
        QStringLiteral("]]> <![CDATA[ x"), QString(),
    };
    int i = 0;
    for (const QString& value : values) {
        const QString name = QStringLiteral("V%1").arg(i++);
        ASSERT_TRUE(op.SetElement(QString(), name, value));
        EXPECT_EQ(op.GetElement(name), value);
        // The text read back into a new operator gives the same value.
        TXMLOperator again(op.XML());
        ASSERT_TRUE(again.IsValid()) << again.ErrorString().toStdString();
        EXPECT_EQ(again.GetElement(name), value) << op.XML().toStdString();
    }
    // Setting again replaces, it does not add.
    ASSERT_TRUE(op.SetElement("V0", "4"));
    EXPECT_EQ(op.XML().count(QStringLiteral("<V0>")), 1);
    EXPECT_EQ(op.GetElement("V0"), QStringLiteral("4"));
    // The replaced element keeps its place at the front instead of moving behind V5.
    EXPECT_TRUE(op.XML().startsWith(QStringLiteral("<Params><V0>4</V0>")));
}

TEST(XmlOperator, PathsNamesAndBadDocuments)
{
    TXMLOperator op(QStringLiteral("<Params><FundID>1</FundID></Params>"));
    EXPECT_EQ(op.GetElement("FundID"), QStringLiteral("1"));
    // Neither Dates nor Range exists yet; setting a value creates the elements along the path.
    EXPECT_TRUE(op.SetElement("Dates/Range", "Begin", "2024-01-01"));
    EXPECT_EQ(op.GetElement("Dates/Range", "Begin"), QStringLiteral("2024-01-01"));
    EXPECT_TRUE(op.HasElement("Dates", "Range"));
    // A missing element reads as an empty string, just like an empty one; HasElement is the call
    // that tells presence.
    EXPECT_EQ(op.GetElement("Missing"), QString());
    // Text that can't be an element name is refused, both as the name and as a step of the path.
    EXPECT_FALSE(op.SetElement("", "bad name", "x"));
    EXPECT_FALSE(op.SetElement("", "<x>", "x"));
    EXPECT_FALSE(op.SetElement("a b", "x", "x"));

    for (const char* bad :
         {"<Params>", "<!DOCTYPE p [<!ENTITY e \"e\">]><Params>&e;</Params>", "text only"}) {
        // In turn: an unclosed element, a document type with an entity, and text without a root
        // element. After a failed parse the operator holds an empty document, not a part of the
        // input.
        TXMLOperator broken{QString::fromUtf8(bad)};
        EXPECT_FALSE(broken.IsValid()) << bad;
        EXPECT_FALSE(broken.ErrorString().isEmpty());
        EXPECT_EQ(broken.XML(), QStringLiteral("<Params/>"));
    }
}
