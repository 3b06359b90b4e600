// Loading the account-set hierarchy from the server into the tree, the categories of both modes,
// and the sorting and chunking of id lists.
#include "accountsetcategories.h"
#include "accountsetids.h"
#include "accountsetsfixture.h"
#include "qmmsgbox.h"

namespace {

// Each test gets a new fixture object and so starts with an empty tree. The lookups read the tree
// as it stands at the call, so a node pointer must be fetched again after a reload.
class TAccountSetLoadingTest : public TAccountSetsTest
{
protected:
    // The account-set nodes with this id in depth-first order.
    std::vector<TqmPortNode*> Nodes(int id)
    {
        std::vector<TqmPortNode*> out;
        for (int i = 0; i < FTree.Count(); ++i)
            if (FTree.PortItems(i)->PortID == id && !FTree.PortItems(i)->IsCategory())
                out.push_back(FTree.PortItems(i));
        return out;
    }
    // With category copies in the tree the first hit can be the copy, because categories stand
    // ahead of the hierarchy. Use Nodes to reach the later ones. An id that is not in the tree
    // gives null.
    TqmPortNode* Node(int id)
    {
        const auto nodes = Nodes(id);
        return nodes.empty() ? nullptr : nodes.front();
    }
    // Looks at top-level nodes only. An account set with the same caption is passed over, and an
    // unknown caption gives null.
    TqmPortNode* Category(const QString& caption)
    {
        for (int i = 0; i < FTree.TopCount(); ++i)
            if (FTree.PortTopItem(i)->IsCategory() && FTree.PortTopItem(i)->Caption() == caption)
                return FTree.PortTopItem(i);
        return nullptr;
    }
    // Stores the order as one comma-separated value and each member list under the category's own
    // caption. A caption named in the order but left out of members therefore has no stored list.
    void Categories(const QString& order,
                    std::initializer_list<std::pair<QString, QString>> members)
    {
        PutPub(QStringLiteral("GroupOrder"), order, 1);
        for (const auto& [caption, ids] : members)
            PutEx(caption, ids, 1);
    }
    static QDate Day(double value) { return TqmPortNode::FloatToDate(value); }

    TqmCheckTreeViewEx FTree;
};

TEST_F(TAccountSetLoadingTest, LoadsTheHierarchyWithEveryField)
{
    const auto root = Hierarchy();
    // Hierarchy records its failures without ending the test, so a null root has to stop it here.
    ASSERT_TRUE(root);
    LoadHierarchy(root, &FTree);
    EXPECT_EQ(Describe(FTree), QStringLiteral("1(11,12),2(21),3(31(311)),4,5"));

    const TqmPortNode* a = Node(1);
    EXPECT_EQ(a->Caption(), QStringLiteral("Fund A"));
    EXPECT_EQ(a->PortType, TqmPortNode::ptParent);
    EXPECT_EQ(a->FundCode, QStringLiteral("F001"));
    EXPECT_EQ(a->ProductType, 1);
    EXPECT_EQ(Day(a->CreateDate), QDate(2020, 1, 15));
    EXPECT_EQ(Day(a->DestroyDate), QDate(2030, 12, 31));
    EXPECT_EQ(Day(a->AccountDate), QDate(2026, 6, 29));
    ASSERT_NE(a->Source, nullptr);
    EXPECT_EQ(a->Source->Value(QStringLiteral("vc_name")).toString(), QStringLiteral("Fund A"));
    EXPECT_EQ(a->CheckState(), 1);

    struct TCase
    {
        int id;
        QDate account; // VC_ACCOUNTDATE null, unreadable or in the compact form
    };
    // 11 has no account date and 12 has an unreadable one, so both take their creation date:
    // 2020-02-01 and 2020-03-01. 21 holds 20260630, which is read as 2026-06-30.
    for (const TCase& c : {TCase{11, QDate(2020, 2, 1)}, TCase{12, QDate(2020, 3, 1)},
                           TCase{21, QDate(2026, 6, 30)}}) {
        const TqmPortNode* n = Node(c.id);
        EXPECT_EQ(n->PortType, TqmPortNode::ptSub) << c.id;
        EXPECT_EQ(n->DestroyDate, 0.0) << c.id;
        EXPECT_EQ(Day(n->AccountDate), c.account) << c.id;
    }

    // Null fields keep the node's defaults; the caption carries its markup as text.
    const TqmPortNode* b = Node(2);
    EXPECT_EQ(b->Caption(), QStringLiteral("Fund \"B\" & Co"));
    EXPECT_EQ(b->FundCode, QString());
    EXPECT_EQ(b->ProductType, 0);
    const TqmPortNode* group = Node(3);
    EXPECT_EQ(group->PortType, TqmPortNode::ptGroup);
    EXPECT_EQ(group->CreateDate, 0.0);
    // The fallback to the creation date finds nothing either, so the date stays at 0.0, the value
    // for no date.
    EXPECT_EQ(group->AccountDate, 0.0);

    // Loading again replaces the nodes.
    LoadHierarchy(Hierarchy(), &FTree);
    // The fixture inserts ten account sets. Had the second load appended, there would be 20 nodes.
    EXPECT_EQ(FTree.Count(), 10);
}

TEST_F(TAccountSetLoadingTest, ManyCategoriesHoldCopiesAheadOfTheWholeHierarchy)
{
    // 12 is a sub-account set, 311 a grandchild (not matched), 999 and "x" match nothing, 1 is
    // listed twice.
    Categories(QStringLiteral("Cat & \"1\",Empty,Cat2"),
               {{QStringLiteral("Cat & \"1\""), QStringLiteral("12, 1,999,x,311,1")},
                {QStringLiteral("Cat2"), QStringLiteral("21,4")}});
    const auto root = Hierarchy();
    // This plain node has id 0 and leads the expected text as "0", which shows that neither of the
    // two calls below clears the tree.
    FTree.AddChild(nullptr, QStringLiteral("already there"));
    TMsgBoxRecorder boxes;
    // The copies are made from the loaded data, not from tree nodes, so this can run before the
    // hierarchy is in the tree. Both calls append, and this order puts the categories first.
    BuildCategoryCopies(&FTree, root, kModule);
    AppendHierarchy(root, &FTree);
    EXPECT_EQ(boxes.Count(), 0);

    // The stored list "12, 1,999,x,311,1" becomes (12,1,1): stored order and repeats are kept, and
    // the copy of 1 comes without its children. Empty has no stored list but still shows.
    EXPECT_EQ(Describe(FTree), QStringLiteral("0,Cat & \"1\"(12,1,1),Empty,Cat2(21,4),"
                                              "1(11,12),2(21),3(31(311)),4,5"));
    const TqmPortNode* cat = Category(QStringLiteral("Cat & \"1\""));
    EXPECT_EQ(cat->PortID, -1);
    EXPECT_EQ(cat->CheckState(), 0);
    // The sub-account set shows twice: as a copy in the category and under its parent.
    const TqmPortNode* copy = cat->PortItem(0);
    EXPECT_EQ(copy->Caption(), QStringLiteral("Fund A-2"));
    EXPECT_EQ(copy->FundCode, QStringLiteral("F001B"));
    const auto twelve = Nodes(12);
    ASSERT_EQ(twelve.size(), 2u);
    // Depth-first order meets the category before the hierarchy, so the copy comes first.
    EXPECT_EQ(twelve[0], copy);
    EXPECT_EQ(twelve[1]->PortParent()->PortID, 1);
    EXPECT_NE(twelve[1]->Source, nullptr);
    EXPECT_TRUE(FTree.isExpanded(FTree.indexFromItem(Node(1))));
}

TEST_F(TAccountSetLoadingTest, OneCategoryMovesEachAccountSetIntoTheFirstCategoryListingIt)
{
    // 2 is in both categories, 11 is no top-level node, 999 and "x" match nothing.
    Categories(QStringLiteral("A,B"), {{QStringLiteral("A"), QStringLiteral("4,2,999,11")},
                                       {QStringLiteral("B"), QStringLiteral("x,2,1")}});
    LoadHierarchy(Hierarchy(), &FTree);
    // Selected before the regrouping, while 4 is still a top-level node, so that its move into A
    // is what the selection has to survive.
    FTree.SetSelected(Node(4));
    TMsgBoxRecorder boxes;
    GroupIntoCategories(&FTree, kModule);
    EXPECT_EQ(boxes.Count(), 0);
    // A takes 4 and 2 in its listed order. B then finds 2 already taken and gets just 1. The
    // unlisted 3 and 5 follow the categories at top level.
    const QString grouped = QStringLiteral("A(4,2(21)),B(1(11,12)),3(31(311)),5");
    EXPECT_EQ(Describe(FTree), grouped);
    EXPECT_EQ(Category(QStringLiteral("A"))->CheckState(), 1);
    EXPECT_EQ(Category(QStringLiteral("A"))->PortType, TqmPortNode::ptCategory);
    EXPECT_EQ(FTree.Selected(), Node(4)) << "the selection survives the regrouping";
    // Ten account sets plus two categories: nodes are moved with their children, not copied.
    EXPECT_EQ(FTree.Count(), 12);

    // Grouping again dissolves the old categories first: the same tree, no node lost.
    PutPub(QStringLiteral("GroupOrder"), QStringLiteral("B,A"), 1);
    GroupIntoCategories(&FTree, kModule);
    // The member lists are unchanged, but B now comes first and so wins 2, leaving A with 4.
    EXPECT_EQ(Describe(FTree), QStringLiteral("B(2(21),1(11,12)),A(4),3(31(311)),5"));
    EXPECT_EQ(FTree.Count(), 12);
}

TEST_F(TAccountSetLoadingTest, CategoriesFromTheIniFileWhenTheServerHasNone)
{
    // Nothing was stored on the server in this test, so the order and the member list both come
    // from the UserGroup section.
    PutIni(QStringLiteral("UserGroup"), QStringLiteral("GroupOrder"), QStringLiteral("本地"));
    PutIni(QStringLiteral("UserGroup"), QStringLiteral("本地"), QStringLiteral("5,1"));
    LoadHierarchy(Hierarchy(), &FTree);
    GroupIntoCategories(&FTree, kModule);
    EXPECT_EQ(Describe(FTree), QStringLiteral("本地(5,1(11,12)),2(21),3(31(311)),4"));
}

TEST_F(TAccountSetLoadingTest, FailedReadsGiveNoCategoriesOrEmptyOnes)
{
    const auto root = Hierarchy();
    {
        // The order cannot be read (the server refuses an empty module code): reported, and no
        // categories in either mode.
        TMsgBoxRecorder boxes;
        BuildCategoryCopies(&FTree, root, QString());
        LoadHierarchy(root, &FTree);
        GroupIntoCategories(&FTree, QString());
        EXPECT_EQ(Describe(FTree), QStringLiteral("1(11,12),2(21),3(31(311)),4,5"));
        // One box from each mode; loading the hierarchy in between adds none.
        ASSERT_EQ(boxes.Count(), 2);
        EXPECT_EQ(boxes.Calls()[1].caption, QStringLiteral("获取默认设置账套"));
        EXPECT_EQ(boxes.Calls()[1].flags, 48);
    }
    // A blank entry, a repeated caption and the keys of other values name no category.
    Categories(QStringLiteral("A,, B ,A,GroupOrder,DefaultFund"),
               {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("2")}});
    TMsgBoxRecorder boxes;
    // The block above left the hierarchy in the tree, and building copies would append to it.
    FTree.Clear();
    EXPECT_TRUE(BuildCategoryCopies(&FTree, root, kModule));
    EXPECT_EQ(Describe(FTree), QStringLiteral("A(1),B(2)"));
    // The order holds " B " with blanks; the stored caption is the trimmed text.
    EXPECT_EQ(Category(QStringLiteral("B"))->StoredCaption, QStringLiteral("B"));
    // Loading replaces the whole tree, so the copies of the first mode are gone before the second
    // mode runs.
    LoadHierarchy(root, &FTree);
    EXPECT_TRUE(GroupIntoCategories(&FTree, kModule));
    EXPECT_EQ(Describe(FTree), QStringLiteral("A(1(11,12)),B(2(21)),3(31(311)),4,5"));
    EXPECT_EQ(Category(QStringLiteral("A"))->StoredCaption, QStringLiteral("A"));
    EXPECT_EQ(boxes.Count(), 0);

    // A member list that cannot be read is said in both modes, and the load counts as
    // incomplete: the empty category is not what the store holds.
    TPxlmServer* server = FServer.get();
    RegisterServiceProvider([server](const QString& service, const QString& params,
                                     QByteArray& result, QString& message) {
        // Refuses the member list of B alone. The order and the list of A still reach the real
        // server, so the category B itself is known and just its members are not.
        if (service == QLatin1String("UserDefaultGet") && params.contains(u"key=\"B\"")) {
            message = QStringLiteral("refused");
            return -1;
        }
        return server->Call(service, params, result, message);
    });
    FTree.Clear();
    EXPECT_FALSE(BuildCategoryCopies(&FTree, root, kModule));
    EXPECT_EQ(Describe(FTree), QStringLiteral("A(1),B"));
    LoadHierarchy(root, &FTree);
    EXPECT_FALSE(GroupIntoCategories(&FTree, kModule));
    // B stays as an empty category, and 2, which it would have held, remains at top level.
    EXPECT_EQ(Describe(FTree), QStringLiteral("A(1(11,12)),B,2(21),3(31(311)),4,5"));
    ASSERT_EQ(boxes.Count(), 2);
    for (const auto& box : boxes.Calls()) {
        EXPECT_EQ(box.text, QStringLiteral("refused"));
        EXPECT_EQ(box.caption, QStringLiteral("获取默认设置账套"));
        EXPECT_EQ(box.flags, 48);
    }
}

TEST(TIdListTest, SortsIntegersAsIntegersAndTheRestByBytes)
{
    struct TCase
    {
        QString text;
        QStringList sorted;
    };
    // 9 comes before 10 by value although its text sorts after it. Letters go by byte value: B
    // (0x42) before a (0x61), and é after both a and b.
    const TCase cases[] = {
        {QStringLiteral("10, 9, a, B"), {"9", "10", "B", "a"}},
        {QStringLiteral("3,-2,3,100"), {"-2", "3", "3", "100"}},
        {QStringLiteral("b,é,a"), {"a", "b", "é"}},
    };
    for (const TCase& c : cases) {
        // The old entry must be gone afterwards: a successful sort replaces the output list.
        QStringList out{QStringLiteral("old")};
        ASSERT_TRUE(SortIds(c.text, out)) << c.text.toStdString();
        EXPECT_EQ(out, c.sorted) << c.text.toStdString();
    }
    QStringList untouched{QStringLiteral("keep")};
    EXPECT_FALSE(SortIds(QString(), untouched));
    EXPECT_EQ(untouched, QStringList{"keep"});

    // Mixed entries that compare in a circle still come out as the same entries.
    QStringList mixed;
    // 2 is below 10 as integers, 10 is below 10a as text, and 10a is below 2 as text. No order
    // satisfies all three, so the test sorts both lists plainly and compares just their entries.
    ASSERT_TRUE(SortIds(QStringLiteral("2,10a,10,2,10a,10,1,x"), mixed));
    QStringList expected = SplitStoredList(QStringLiteral("2,10a,10,2,10a,10,1,x"));
    std::sort(expected.begin(), expected.end());
    std::sort(mixed.begin(), mixed.end());
    EXPECT_EQ(mixed, expected);

    EXPECT_EQ(CompareIds(QStringLiteral("7"), QStringLiteral("7")), 0);
    // Equal as integers, yet not reported as equal: 0 is kept for identical texts. By bytes alone
    // "07" would come first.
    EXPECT_EQ(CompareIds(QStringLiteral("07"), QStringLiteral("7")), 1) << "different texts";
}

TEST(TIdListTest, CutsIntoChunksOf550)
{
    QStringList ids;
    // 1101 is twice 550 plus one, so the last chunk holds a single id.
    for (int i = 1; i <= 1101; ++i)
        ids << QString::number(i);
    QStringList chunks = ids;
    // The list is rewritten in place: ids go in, comma-joined chunks come out. That is why the
    // originals are kept in ids for comparison.
    ASSERT_TRUE(ChunkIds(chunks));
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0], ids.mid(0, 550).join(u','));
    EXPECT_EQ(chunks[1], ids.mid(550, 550).join(u','));
    EXPECT_EQ(chunks[2], QStringLiteral("1101"));

    QStringList exact = ids.mid(0, 550);
    ASSERT_TRUE(ChunkIds(exact));
    // An exact multiple of the limit leaves no empty chunk at the end.
    EXPECT_EQ(exact.size(), 1);
    QStringList empty;
    // With no ids there is nothing to cut: the result is false and the list stays empty, without a
    // blank chunk.
    EXPECT_FALSE(ChunkIds(empty));
    EXPECT_TRUE(empty.isEmpty());
}

} // namespace
