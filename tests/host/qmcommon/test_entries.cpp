// qmCommon's entries, found by name and answered by a service provider registered here.
#include "qmcommonapi.h"
#include "qmhostservices.h"
#include "qmlibrary.h"
#include "qmservice.h"
#include "qmutils.h"
#include "qmxml.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
// Answers the host's own services from a few fields that each test sets.
struct HostServices
{
    QList<std::pair<QString, QString>> users{{QStringLiteral("1"), QStringLiteral("张三")},
                                             {QStringLiteral("2"), QStringLiteral("李四")}};
    QDateTime now{QDate(2024, 3, 5), QTime(14, 30, 0)};
    QString moduleParams = QStringLiteral("<Params><UserID>7</UserID></Params>");
    bool fail = false;
    QStringList calls;

    HostServices()
    {
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            calls.append(service);
            if (fail) {
                message = QStringLiteral("服务器不可用");
                return -1;
            }
            TXmlRowWriter w;
            if (service == qmhost::kServiceDictionary) {
                const QString name = TXMLOperator(params).GetElement(QStringLiteral("Name"));
                w.AddField(QStringLiteral("VC_CODE"), TFieldType::String);
                w.AddField(QStringLiteral("VC_CAPTION"), TFieldType::String);
                if (name == QStringLiteral("用户列表")) {
                    for (const auto& [code, caption] : users) {
                        w.BeginRow();
                        w.AddText(code);
                        w.AddText(caption);
                        w.EndRow();
                    }
                }
            } else if (service == qmhost::kServiceDatabaseDate) {
                w.AddField(QStringLiteral("D_NOW"), TFieldType::DateTime);
                w.BeginRow();
                w.AddDateTime(now);
                w.EndRow();
            } else if (service == qmhost::kServiceModuleInfo) {
                w.AddField(QStringLiteral("VC_PARAMS"), TFieldType::String);
                w.BeginRow();
                w.AddText(moduleParams);
                w.EndRow();
            } else {
                message = QStringLiteral("unknown service");
                return -1;
            }
            result = w.Finish();
            return 0;
        });
    }
    ~HostServices() { RegisterServiceProvider({}); }
};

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
    QStringList codes{QStringLiteral("old")}, captions{QStringLiteral("old")};
    EXPECT_EQ(fill(u"用户列表", &codes, &captions), 2);
    EXPECT_EQ(codes, (QStringList{"1", "2"}));
    EXPECT_EQ(captions, (QStringList{QStringLiteral("张三"), QStringLiteral("李四")}));
    EXPECT_EQ(host.calls, QStringList{QString(qmhost::kServiceDictionary)});

    // One list alone, an unknown dictionary, no name.
    QStringList only;
    EXPECT_EQ(fill(u"用户列表", nullptr, &only), 2);
    EXPECT_EQ(only.size(), 2);
    EXPECT_EQ(fill(u"没有的字典", &codes, &captions), 0);
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_EQ(fill(nullptr, &codes, nullptr), 0);

    host.fail = true;
    codes = {QStringLiteral("old")};
    EXPECT_EQ(fill(u"用户列表", &codes, &captions), 0);
    EXPECT_TRUE(codes.isEmpty());
}

TEST(QmCommon, GetDatabaseDateGivesTheServersTimeAsAFloatingDate)
{
    HostServices host;
    const auto getDate = entry<TGetDatabaseDate>(qmcommon::kGetDatabaseDate);
    ASSERT_NE(getDate, nullptr);
    EXPECT_EQ(qmFloatToDateTime(getDate()), host.now);
    host.now = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500));
    EXPECT_EQ(qmFloatToDateTime(getDate()), host.now); // asked again, not remembered

    host.fail = true; // falls back to the desktop's clock
    const QDateTime local = qmFloatToDateTime(getDate());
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
    EXPECT_EQ(result.toString(), host.moduleParams);
    EXPECT_TRUE(message.isEmpty());

    host.fail = true;
    EXPECT_LT(info(u"", 0, &result, &message), 0);
    EXPECT_EQ(message, QStringLiteral("服务器不可用"));
    EXPECT_FALSE(result.isValid());
}
