// Account sets as the module and the host's controls ask for them, the dictionaries, the
// database date and the module information behind "CurrentModuleInfo".
#include "accountsetaccess.h"
#include "accountsetfields.h"
#include "qmhostservices.h"
#include "servicecontext.h"
#include "statementxml.h"

#include <QDateTime>

namespace accountservices {

namespace {

// What "CurrentModuleInfo" hands to "Account_List_Valuate": the node types the tree shows.
const char* const kModuleParams = "<Params><ZTLX>1,2,3</ZTLX></Params>";

// Goes through numbers and back to text so that the set holds plain decimal strings, the form
// VisibleTree compares with a node's Ztlx: a list "1,3" gives {"1", "3"}. Without a ZTLX parameter
// the set stays empty, which VisibleTree takes as no filter, not as no types.
QSet<QString> TypesParam(const TServiceParams& params)
{
    QSet<QString> types;
    if (const auto text = params.Find(QStringLiteral("ZTLX")))
        for (qint64 t : serviceparams::ParseIdList(*text, QStringLiteral("ZTLX")))
            types.insert(QString::number(t));
    return types;
}

} // namespace

QByteArray AccountList(TServiceContext& ctx, const TServiceParams& params)
{
    const QSet<QString> types = TypesParam(params);
    const auto nodes = accountsetaccess::VisibleTree(ctx.Db, ctx.UserId, types);
    TXmlRowWriter w;
    w.AddField(accountsetfields::kId, TFieldType::Integer);
    w.AddField(accountsetfields::kType, TFieldType::String);
    w.AddField(accountsetfields::kFundCode, TFieldType::String);
    w.AddField(accountsetfields::kCreated, TFieldType::Date);
    w.AddField(accountsetfields::kDestroyed, TFieldType::Date);
    w.AddField(accountsetfields::kProduct, TFieldType::Integer);
    w.AddField(accountsetfields::kAccountDate, TFieldType::String);
    w.AddField(accountsetfields::kName, TFieldType::String);
    w.AddField(accountsetfields::kParent, TFieldType::Integer);
    for (const TAccountSetNode& n : nodes) {
        w.BeginRow();
        w.AddInt(n.Id);
        w.AddText(n.Ztlx);
        w.AddValue(n.FundCode);
        w.AddValue(n.Create);
        w.AddValue(n.Destroy);
        w.AddValue(n.ProductType);
        w.AddValue(n.AccountDate);
        w.AddText(n.Name);
        w.AddInt(n.Parent);
        w.EndRow();
    }
    return w.Finish();
}

QByteArray UserAccounts(TServiceContext& ctx, const TServiceParams&)
{
    const auto nodes = accountsetaccess::VisibleTree(ctx.Db, ctx.UserId);
    TXmlRowWriter w;
    w.AddField(accountsetfields::kId, TFieldType::Integer);
    w.AddField(accountsetfields::kName, TFieldType::String);
    w.AddField(accountsetfields::kFundCode, TFieldType::String);
    w.AddField(accountsetfields::kType, TFieldType::String);
    w.AddField(accountsetfields::kParent, TFieldType::Integer);
    w.AddField(accountsetfields::kRights, TFieldType::Integer);
    for (const TAccountSetNode& n : nodes) {
        w.BeginRow();
        w.AddInt(n.Id);
        w.AddText(n.Name);
        w.AddValue(n.FundCode);
        w.AddText(n.Ztlx);
        w.AddInt(n.Parent);
        w.AddInt(n.Rights);
        w.EndRow();
    }
    return w.Finish();
}

QByteArray Dictionary(TServiceContext& ctx, const TServiceParams& params)
{
    const QString name = params.Required(QStringLiteral("Name"));
    TXmlRowWriter w;
    w.AddField(qmhost::kFieldCode, TFieldType::String);
    w.AddField(qmhost::kFieldCaption, TFieldType::String);

    if (name == QStringLiteral("用户列表")) {
        // Every user's name: lists show who made or verified a row, whoever is logged in.
        auto stmt = ctx.Db.Prepare("SELECT vc_code, vc_name FROM users ORDER BY l_id");
        statementxml::WriteRows(*stmt, w,
                                {{qmhost::kFieldCode, TFieldType::String},
                                 {qmhost::kFieldCaption, TFieldType::String}});
        return w.Finish();
    }

    // Account-set dictionaries: the account sets (not group nodes) the user holds a grant on;
    // "基金账套" the public funds among them, "管理账套" the managed accounts.
    qint64 productType = 0;
    if (name == QStringLiteral("基金账套"))
        productType = 1;
    else if (name == QStringLiteral("管理账套"))
        productType = 2;
    else if (name != QStringLiteral("用户账套"))
        throw TServiceError(QStringLiteral("没有名为“%1”的字典").arg(name.left(40)));

    for (const TAccountSetNode& n : accountsetaccess::VisibleTree(ctx.Db, ctx.UserId)) {
        if (n.Rights == 0 || n.Ztlx == QLatin1String("3"))
            continue;
        if (productType != 0 && n.ProductType.toLongLong() != productType)
            continue;
        w.BeginRow();
        w.AddText(QString::number(n.Id));
        w.AddText(n.Name);
        w.EndRow();
    }
    return w.Finish();
}

QByteArray DatabaseDate(TServiceContext& ctx, const TServiceParams&)
{
    const QString text = ctx.Db.CurrentDateTimeText();
    const QDateTime now = statementxml::ParseStoredDateTime(text.toStdString());
    if (!now.isValid())
        throw TServiceError(QStringLiteral("数据库给出的时间无法识别：%1").arg(text));
    TXmlRowWriter w;
    w.AddField(qmhost::kFieldNow, TFieldType::DateTime);
    w.BeginRow();
    w.AddDateTime(now);
    w.EndRow();
    return w.Finish();
}

QByteArray ModuleInfo(TServiceContext&, const TServiceParams&)
{
    TXmlRowWriter w;
    w.AddField(qmhost::kFieldParams, TFieldType::String);
    w.BeginRow();
    w.AddTextUtf8(kModuleParams);
    w.EndRow();
    return w.Finish();
}

} // namespace accountservices
