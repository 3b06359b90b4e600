// GET /v1/events?after=N[&sets=1,2,3]: server-sent events telling a desktop when to fetch
// PXLM_changes. Events: `change` (data: the head number to fetch up to), `grants` (his grants
// changed: the fetch brings the whole list), `reset` (every run was replaced or archived), `timed`
// (runs of his account sets crossed a mark of the clock: fetch with sTimed 1), `end` (the token
// ended: data is the message; the stream closes). A comment line keeps an idle stream alive. The
// opening carries `id: N`, the number the stream starts from.
#include "runchanges.h"
#include "workerops.h"

#include <QUrlQuery>

namespace netserver {

namespace {

struct TStreamStart
{
    TAuth Auth;
    std::set<qint64> Grants;
    qint64 GrantsMark = 0;
    runchanges::TChangeMarks Marks;
};

constexpr std::size_t kMaxSets = 20000;

// after= (a change number, -1 or absent: from now) and sets= (account set ids); false when
// either is not a number list.
bool ParseQuery(std::string_view target, qint64& after, std::optional<std::set<qint64>>& sets)
{
    const auto q = target.find('?');
    if (q == std::string_view::npos)
        return true;
    const QUrlQuery query(
        QString::fromUtf8(target.data() + q + 1, qsizetype(target.size() - q - 1)));
    if (query.hasQueryItem(QStringLiteral("after"))) {
        bool ok = false;
        after = query.queryItemValue(QStringLiteral("after")).toLongLong(&ok);
        if (!ok || after < -1)
            return false;
    }
    if (query.hasQueryItem(QStringLiteral("sets"))) {
        std::set<qint64> ids;
        const QString text = query.queryItemValue(QStringLiteral("sets"));
        for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 id = part.trimmed().toLongLong(&ok);
            if (!ok || id <= 0 || ids.size() >= kMaxSets)
                return false;
            ids.insert(id);
        }
        sets = std::move(ids);
    }
    return true;
}

TStreamStart StartStream(TPxlmServer& server, const QByteArray& key)
{
    TStreamStart r;
    r.Auth = CheckToken(server.Db(), key);
    if (r.Auth.Status || r.Auth.Session.Kind != serveraccounts::kDesktop)
        return r;
    Serve(server, r.Auth.Session);
    // One snapshot: the grants as of his grants mark, the head that the first events start from.
    TDbConnection& db = server.Db();
    TDbTransaction tx(db, TDbTransactionMode::Read);
    auto stmt = db.Prepare("SELECT l_ztbh FROM grants WHERE l_user = ? AND l_rights <> 0");
    stmt->BindInt(1, r.Auth.Session.UserId);
    while (stmt->Step())
        r.Grants.insert(stmt->ColumnInt(0));
    r.GrantsMark = runchanges::GrantsMark(db, r.Auth.Session.UserId);
    r.Marks = runchanges::Marks(db);
    tx.Commit();
    return r;
}

// What a stream resumed after `after` must hear at once: everything else comes from the hub.
TEventsPending FirstEvents(qint64 after, const TStreamStart& s)
{
    TEventsPending p;
    if (after < 0)
        return p;
    if (s.Marks.Reset > after)
        p.Reset = true;
    if (s.GrantsMark > after)
        p.Grants = true;
    if (s.Marks.Last > after)
        p.Change = s.Marks.Last;
    return p;
}

// The events' text and how many there are.
std::pair<std::string, int> EventText(const TEventsPending& p)
{
    std::string out;
    int count = 0;
    const std::string number = std::to_string(p.Change);
    auto add = [&](const char* name, const std::string& data) {
        out += std::string("event: ") + name + "\ndata: " + data + "\n\n";
        ++count;
    };
    if (p.Reset)
        add("reset", number);
    if (p.Grants)
        add("grants", number);
    if (p.Change)
        add("change", number);
    if (p.Timed)
        add("timed", number);
    if (p.End)
        add("end", Utf8(p.EndMessage));
    return {out, count};
}

std::string OpeningText(qint64 known)
{
    return ": pxlm-server\nid: " + std::to_string(known) + "\n\n";
}

std::vector<std::pair<std::string, std::string>> StreamHeaders()
{
    std::vector<std::pair<std::string, std::string>> h;
    h.emplace_back("Cache-Control", "no-cache");
    h.emplace_back("X-Accel-Buffering", "no"); // nginx passes each event on at once
    return h;
}

std::shared_ptr<TEventSlot> NewSlot(const net::any_io_executor& executor, const QByteArray& key,
                                    const std::optional<std::set<qint64>>& watch)
{
    return std::make_shared<TEventSlot>(executor, key, watch);
}

} // namespace

net::awaitable<void> Events(TNetState& st, TExchange& ex)
{
    ex.Log.Service = "events";
    qint64 after = -1;
    std::optional<std::set<qint64>> watch;
    const bool parsed = ParseQuery(ex.Request.target(), after, watch);
    if (!parsed) {
        co_await Refuse(st, ex, http::status::bad_request, "malformed",
                        QStringLiteral("after 须是变更号，sets 须是以逗号分隔的账套号"));
        co_return;
    }
    const QByteArray key = co_await TokenKeyOf(st, ex);
    if (key.isEmpty())
        co_return;
    const net::any_io_executor executor = co_await net::this_coro::executor;
    // Gathering before the first read: what commits while the stream opens is not lost.
    const std::shared_ptr<TEventSlot> slot = NewSlot(executor, key, watch);
    st.Hub->Add(slot);
    auto openOp = OnWorker<TStreamStart>(
        PoolPoster(st), [key](TPxlmServer& server) { return StartStream(server, key); });
    auto opened = co_await std::move(openOp);
    const bool ran = co_await Ran(st, ex, opened);
    if (!ran) {
        st.Hub->Remove(slot);
        co_return;
    }
    const TStreamStart& start = opened.Value;
    if (start.Auth.Status) {
        st.Hub->Remove(slot);
        co_await Refuse(st, ex, http::status(start.Auth.Status), "token", start.Auth.Message);
        co_return;
    }
    ex.Log.User = Who(start.Auth.Session);
    if (start.Auth.Session.Kind != serveraccounts::kDesktop) {
        st.Hub->Remove(slot);
        co_await Refuse(st, ex, http::status::forbidden, "token",
                        QStringLiteral("引擎连接没有变更推送"));
        co_return;
    }
    // The number the client holds once it has read the first events: the head, or its own.
    const qint64 known = std::max(after, start.Marks.Last);
    st.Hub->Opened(slot, start.Auth.Session.UserId, start.Auth.Session.Expires, start.Grants,
                   start.GrantsMark, known);
    auto headers = StreamHeaders();
    auto beginOp =
        ex.Begin(http::status::ok, "text/event-stream; charset=utf-8", false, std::move(headers));
    const bool begun = co_await std::move(beginOp);
    const std::pair<std::string, int> first = EventText(FirstEvents(after, start));
    // The id tells a client that opened "from now" which number it starts from, for its resume.
    std::string text = OpeningText(known) + first.first;
    int count = first.second;
    bool ended = false;
    bool sent = begun;
    while (sent) {
        sent = co_await ex.Chunk(text);
        st.Metrics.Pushes += std::uint64_t(count);
        if (!sent || ended || st.Stopping)
            break;
        // Waiting for the hub is no write that may time out.
        beast::get_lowest_layer(ex.Stream).expires_never();
        TEventsPending pending = slot->Take();
        if (pending.Empty()) {
            slot->Wake.expires_after(std::chrono::seconds(st.Config.EventsKeepAliveS));
            beast::error_code ec;
            co_await slot->Wake.async_wait(net::redirect_error(net::use_awaitable, ec));
            pending = slot->Take();
        }
        if (pending.Empty()) {
            text = ":\n\n";
            count = 0;
            continue;
        }
        std::tie(text, count) = EventText(pending);
        ended = pending.End;
    }
    st.Hub->Remove(slot);
    ex.KeepAlive = false;
    if (sent && ended)
        co_await ex.End();
}

} // namespace netserver
