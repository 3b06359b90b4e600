// qmCommon's entries, found by name and answered by a service provider registered here.
#include "hostservicestandin.h"
#include "qmcommonapi.h"
#include "qmhostservices.h"
#include "qmlibrary.h"
#include "qmservice.h"
#include "qmutils.h"
#include "qmxml.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
// The host's services with two users in the user dictionary.
struct HostServices : THostServiceStandIn
{
    HostServices()
    {
        Dictionaries.insert(QStringLiteral("用户列表"),
                            {{QStringLiteral("1"), QStringLiteral("张三")},
                             {QStringLiteral("2"), QStringLiteral("李四")}});
    }
};

// Looks the export up by name and casts it unchecked, so T must match the export's real signature;
// each test checks for null before calling.
template <typename T> T entry(const char* name)
{
    return reinterpret_cast<T>(GetLibProcAddress(QString::fromLatin1(qmcommon::kLibrary), name));
}
} // namespace

TEST(QmCommon, FillDictionaryToItemsReplacesBothListsInStep)
{
    HostServices host;
    const auto fill = entry<TFillDictionaryToItems>(qmcommon::kFillDictionaryToItems);
    ASSERT_NE(fill, nullptr);
    // Both lists start with a stale item, so a fill that appended would leave three entries
    // instead of two.
    QStringList codes{QStringLiteral("old")}, captions{QStringLiteral("old")};
    EXPECT_EQ(fill(u"用户列表", &codes, &captions), 2);
    EXPECT_EQ(codes, (QStringList{"1", "2"}));
    EXPECT_EQ(captions, (QStringList{QStringLiteral("张三"), QStringLiteral("李四")}));
    // One recorded call shows that codes and captions come from the same request.
    EXPECT_EQ(host.Calls, QStringList{QString(qmhost::kServiceDictionary)});

    // One list alone, an unknown dictionary, no name.
    QStringList only;
    EXPECT_EQ(fill(u"用户列表", nullptr, &only), 2);
    EXPECT_EQ(only.size(), 2);
    // codes still holds 1 and 2 from the first fill, so finding it empty shows that an unknown
    // dictionary clears the list.
    EXPECT_EQ(fill(u"没有的字典", &codes, &captions), 0);
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_EQ(fill(nullptr, &codes, nullptr), 0);

    host.Fail = true;
    // Filled again because the calls above left it empty, which would let the check below pass
    // without any clearing.
    codes = {QStringLiteral("old")};
    EXPECT_EQ(fill(u"用户列表", &codes, &captions), 0);
    EXPECT_TRUE(codes.isEmpty());
}

TEST(QmCommon, GetDatabaseDateGivesTheServersTimeAsAFloatingDate)
{
    HostServices host;
    const auto getDate = entry<TGetDatabaseDate>(qmcommon::kGetDatabaseDate);
    ASSERT_NE(getDate, nullptr);
    EXPECT_EQ(qmFloatToDateTime(getDate()), host.Now);
    // The half second must survive the trip through the floating value.
    host.Now = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500));
    EXPECT_EQ(qmFloatToDateTime(getDate()), host.Now); // asked again, not remembered

    host.Fail = true; // falls back to the desktop's clock
    const QDateTime local = qmFloatToDateTime(getDate());
    // Five seconds allow for the time between the two clock readings; a remembered 2001 server
    // time would be far outside.
    EXPECT_LE(qAbs(local.secsTo(QDateTime::currentDateTime())), 5);
}

TEST(QmCommon, CurrentModuleInfoGivesTheParameterString)
{
    HostServices host;
    const auto info = entry<TCurrentModuleInfo>(qmcommon::kCurrentModuleInfo);
    ASSERT_NE(info, nullptr);
    QVariant result;
    QString message = QStringLiteral("stale");
    EXPECT_GE(info(u"", 0, &result, &message), 0);
    EXPECT_EQ(result.toString(), host.ModuleParams);
    EXPECT_TRUE(message.isEmpty());

    host.Fail = true;
    EXPECT_LT(info(u"", 0, &result, &message), 0);
    EXPECT_EQ(message, QStringLiteral("服务器不可用"));
    // result held the parameter string from the successful call, so a failure must reset it.
    EXPECT_FALSE(result.isValid());
}
