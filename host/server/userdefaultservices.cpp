// The user default settings store: text values per user, module and key, kept in chunks.
//
// A value arrives as one call per chunk. Writing chunk 1, or writing without an id, starts the
// value afresh, so that chunks left from a longer earlier value go in the same transaction;
// writing chunk N (N > 1) replaces that chunk and needs chunk N - 1 to be there, and chunk 1
// written by the same connection (two desktops saving one value at once end with one of the two
// values whole, never a mix; the other's later chunk is refused). Reading answers
// the chunks in chunk order. An empty text is a value like any other (an emptied category).
#include "accountsetaccess.h"
#include "servicecontext.h"
#include "statementxml.h"

#include <QHash>
#include <QMap>

namespace userdefaultservices {

namespace {

const QString kDefaultFund = QStringLiteral("DefaultFund");
const QString kGroupOrder = QStringLiteral("GroupOrder");

QString Limited(const QString& value, const QString& name, qsizetype limit)
{
    if (value.size() > limit)
        throw TServiceError(
            serviceparams::TooLongMessage(QStringLiteral("参数 %1 ").arg(name), value.size(), limit));
    return value;
}

// A module code or key: not empty, and short enough for the index of every product.
QString NonEmpty(const TServiceParams& params, const QString& name)
{
    const QString v = params.Required(name);
    if (v.isEmpty())
        throw TServiceError(QStringLiteral("参数 %1 不能为空").arg(name));
    return Limited(v, name, serviceparams::kMaxSettingKeyLength);
}

QString SettingValue(const TServiceParams& params)
{
    return Limited(params.Required(QStringLiteral("value")), QStringLiteral("value"),
                   serviceparams::kMaxSettingValueLength);
}

qint64 ChunkId(const QString& text)
{
    const qint64 id = serviceparams::ParseInt(text, QStringLiteral("id"));
    if (id < 1 || id > 1000000)
        throw TServiceError(QStringLiteral("参数 id 应为从 1 起的分段序号，而不是“%1”").arg(text));
    return id;
}

bool OnPostgres(TServiceContext& ctx)
{
    return ctx.Db.Product() == QLatin1String("postgresql");
}

// Removes every chunk of one value of the user (the owner's function on PostgreSQL).
void DeleteValue(TServiceContext& ctx, const QString& module, const QString& key)
{
    if (OnPostgres(ctx)) {
        auto drop = ctx.Db.Prepare("SELECT pxlm.user_default_delete(?, ?)");
        drop->BindText(1, module);
        drop->BindText(2, key);
        drop->Exec();
        return;
    }
    auto drop = ctx.Db.Prepare(
        "DELETE FROM user_defaults WHERE l_user = ? AND vc_module = ? AND vc_key = ?");
    drop->BindInt(1, ctx.UserId);
    drop->BindText(2, module);
    drop->BindText(3, key);
    drop->Exec();
}

// Chunk 1 starts the value afresh, a later chunk replaces only itself. On PostgreSQL a desktop
// has no write right on any table (so that it can lock none against the others): the owner's
// function does the same for the user that the session's role belongs to.
void StoreChunk(TServiceContext& ctx, const QString& module, const QString& key, qint64 chunk,
                const QString& value, const QString& writer)
{
    if (OnPostgres(ctx)) {
        auto write = ctx.Db.Prepare("SELECT pxlm.user_default_write(?, ?, ?, ?, ?)");
        write->BindText(1, module);
        write->BindText(2, key);
        write->BindInt(3, chunk);
        write->BindText(4, value);
        write->BindText(5, writer);
        write->Exec();
        return;
    }
    if (chunk == 1) {
        DeleteValue(ctx, module, key);
    } else {
        auto drop = ctx.Db.Prepare("DELETE FROM user_defaults WHERE l_user = ? AND vc_module = ? "
                                   "AND vc_key = ? AND l_chunk = ?");
        drop->BindInt(1, ctx.UserId);
        drop->BindText(2, module);
        drop->BindText(3, key);
        drop->BindInt(4, chunk);
        drop->Exec();
    }
    auto insert = ctx.Db.Prepare("INSERT INTO user_defaults (l_user, vc_module, vc_key, l_chunk, "
                                 "vc_value, vc_writer) VALUES (?, ?, ?, ?, ?, ?)");
    insert->BindInt(1, ctx.UserId);
    insert->BindText(2, module);
    insert->BindText(3, key);
    insert->BindInt(4, chunk);
    insert->BindText(5, value);
    insert->BindText(6, writer);
    insert->Exec();
}

void WriteChunk(TServiceContext& ctx, const QString& module, const QString& key, qint64 chunk,
                const QString& value)
{
    const QString writer = ctx.Db.SessionToken();
    if (chunk > 1) {
        // The chunks of one value come from the connection that wrote its chunk 1: a desktop
        // that started the same value meanwhile has taken it over, and mixing the two would
        // store a value nobody saved.
        auto first = ctx.Db.Prepare("SELECT vc_writer FROM user_defaults WHERE l_user = ? AND "
                                    "vc_module = ? AND vc_key = ? AND l_chunk = 1");
        first->BindInt(1, ctx.UserId);
        first->BindText(2, module);
        first->BindText(3, key);
        if (first->Step() && first->ColumnText(0) != writer)
            throw TServiceError(
                QStringLiteral("“%1”正由另一处同时保存（第 1 段不是本连接写入的），第 %2 段未保存")
                    .arg(key.left(60))
                    .arg(chunk));
        auto before = ctx.Db.Prepare("SELECT COUNT(*) FROM user_defaults WHERE l_user = ? AND "
                                     "vc_module = ? AND vc_key = ? AND l_chunk = ?");
        before->BindInt(1, ctx.UserId);
        before->BindText(2, module);
        before->BindText(3, key);
        before->BindInt(4, chunk - 1);
        if (!before->Step() || before->ColumnInt(0) == 0)
            throw TServiceError(QStringLiteral("“%1”的第 %2 段之前缺少第 %3 段，未保存")
                                    .arg(key.left(60))
                                    .arg(chunk)
                                    .arg(chunk - 1));
    }
    StoreChunk(ctx, module, key, chunk, value, writer);
}

// Stored lists split at commas; blanks and control characters around an entry are no part of
// it, empty entries carry nothing.
QStringList SplitStored(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(u',')) {
        qsizetype b = 0, e = part.size();
        while (b < e && part[b].unicode() <= 0x20)
            ++b;
        while (e > b && part[e - 1].unicode() <= 0x20)
            --e;
        if (e > b)
            out << part.mid(b, e - b);
    }
    return out;
}

// A stored value with its chunks joined by commas, as the module reads a category.
QString JoinedValue(TServiceContext& ctx, const QString& module, const QString& key)
{
    auto stmt = ctx.Db.Prepare("SELECT vc_value FROM user_defaults WHERE l_user = ? AND "
                               "vc_module = ? AND vc_key = ? ORDER BY l_chunk");
    stmt->BindInt(1, ctx.UserId);
    stmt->BindText(2, module);
    stmt->BindText(3, key);
    QString joined;
    while (stmt->Step()) {
        const QString part = stmt->ColumnText(0);
        if (!joined.isEmpty() && !part.isEmpty())
            joined += u',';
        joined += part;
    }
    return joined;
}

} // namespace

QByteArray Get(TServiceContext& ctx, const TServiceParams& params)
{
    const QString module = NonEmpty(params, QStringLiteral("module"));
    const QString key = NonEmpty(params, QStringLiteral("key"));
    auto stmt = ctx.Db.Prepare("SELECT vc_value FROM user_defaults WHERE l_user = ? AND "
                               "vc_module = ? AND vc_key = ? ORDER BY l_chunk");
    stmt->BindInt(1, ctx.UserId);
    stmt->BindText(2, module);
    stmt->BindText(3, key);
    const std::vector<statementxml::TAnswerField> fields{{"vc_value", TFieldType::String}};
    TXmlRowWriter w;
    statementxml::DeclareFields(w, fields);
    statementxml::WriteRows(*stmt, w, fields);
    return w.Finish();
}

QByteArray SetPub(TServiceContext& ctx, const TServiceParams& params)
{
    const QString module = NonEmpty(params, QStringLiteral("module"));
    const QString key = NonEmpty(params, QStringLiteral("key"));
    const QString value = SettingValue(params);
    const auto id = params.Find(QStringLiteral("id"));
    WriteChunk(ctx, module, key, id ? ChunkId(*id) : 1, value);
    return {};
}

QByteArray SetEx(TServiceContext& ctx, const TServiceParams& params)
{
    const QString module = NonEmpty(params, QStringLiteral("module"));
    const QString key = NonEmpty(params, QStringLiteral("key"));
    const QString value = SettingValue(params);
    WriteChunk(ctx, module, key, ChunkId(params.Required(QStringLiteral("id"))), value);
    return {};
}

QByteArray Del(TServiceContext& ctx, const TServiceParams& params)
{
    const QString module = NonEmpty(params, QStringLiteral("module"));
    // Parsed in full before anything is removed: a list that cannot be read deletes nothing.
    const QStringList kept = serviceparams::ParseQuotedList(
        params.Required(QStringLiteral("exceptKeys")), QStringLiteral("exceptKeys"));
    QSet<QString> keep(kept.begin(), kept.end());
    keep.insert(kDefaultFund);
    keep.insert(kGroupOrder);

    QStringList doomed;
    auto keys = ctx.Db.Prepare("SELECT DISTINCT vc_key FROM user_defaults WHERE l_user = ? AND "
                               "vc_module = ? ORDER BY vc_key");
    keys->BindInt(1, ctx.UserId);
    keys->BindText(2, module);
    while (keys->Step()) {
        const QString key = keys->ColumnText(0);
        if (!keep.contains(key))
            doomed << key;
    }
    TXmlRowWriter w;
    w.AddField(QStringLiteral("vc_key"), TFieldType::String);
    for (const QString& key : doomed) {
        DeleteValue(ctx, module, key);
        w.BeginRow();
        w.AddText(key);
        w.EndRow();
    }
    return w.Finish();
}

QByteArray CheckDuplicates(TServiceContext& ctx, const TServiceParams& params)
{
    const QString module = NonEmpty(params, QStringLiteral("module"));

    // Every category of the module with its value, chunks joined in order.
    QMap<QString, QString> values;
    auto stmt = ctx.Db.Prepare("SELECT vc_key, vc_value FROM user_defaults WHERE l_user = ? AND "
                               "vc_module = ? ORDER BY vc_key, l_chunk");
    stmt->BindInt(1, ctx.UserId);
    stmt->BindText(2, module);
    while (stmt->Step()) {
        const QString key = stmt->ColumnText(0);
        if (key == kDefaultFund || key == kGroupOrder)
            continue;
        QString& v = values[key];
        const QString part = stmt->ColumnText(1);
        if (!v.isEmpty() && !part.isEmpty())
            v += u',';
        v += part;
    }

    // Categories in the user's order first, then the rest by caption.
    QStringList order;
    for (const QString& caption : SplitStored(JoinedValue(ctx, module, kGroupOrder)))
        if (values.contains(caption) && !order.contains(caption))
            order << caption;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!order.contains(it.key()))
            order << it.key();

    // Only account sets the user sees are reported, under the names he sees.
    QHash<qint64, QString> names;
    for (const TAccountSetNode& n : accountsetaccess::VisibleTree(ctx.Db, ctx.UserId))
        names.insert(n.Id, n.Name);

    QMap<qint64, QStringList> homes;
    for (const QString& caption : order) {
        for (const QString& entry : SplitStored(values.value(caption))) {
            bool ok = false;
            const qint64 id = entry.toLongLong(&ok);
            if (!ok || !names.contains(id))
                continue;
            QStringList& list = homes[id];
            if (!list.contains(caption))
                list << caption;
        }
    }

    TXmlRowWriter w;
    w.AddField(QStringLiteral("sts"), TFieldType::String);
    for (auto it = homes.cbegin(); it != homes.cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        QStringList quoted;
        for (const QString& c : it.value())
            quoted << QStringLiteral("“%1”").arg(c);
        w.BeginRow();
        w.AddText(QStringLiteral("账套“%1 %2”同时在%3个分类中：%4")
                      .arg(it.key())
                      .arg(names.value(it.key()))
                      .arg(it.value().size())
                      .arg(quoted.join(QStringLiteral("、"))));
        w.EndRow();
    }
    return w.Finish();
}

} // namespace userdefaultservices
