/*
 * Keeps a server-sent event stream open on a worker thread. Run loops over connection attempts;
 * within each, curl calls Feed with the body's bytes and Breaking to learn whether to abort. Feed
 * cuts the bytes into lines and events, raises FLast and calls the owner, and Run puts FLast into
 * the next attempt's URL. FLock guards FOpen and the pending account sets, the flags shared
 * between threads are atomic, and the parser's state belongs to the worker alone.
 */
#include "eventstream.h"

#include "curlsetup.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

size_t OnData(char* data, size_t size, size_t count, void* self)
{
    static_cast<TEventStream*>(self)->Feed(data, size * count);
    // The full size is returned even for a refusal's body: a smaller one would make curl fail the
    // transfer. Aborting is left to OnProgress.
    return size * count;
}

int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero value makes curl abort the transfer. Curl asks about once a second even on a
    // silent connection, which bounds how long Stop waits for an open stream.
    return static_cast<TEventStream*>(self)->Breaking() ? 1 : 0;
}

} // namespace

TEventStream::TEventStream(TEventStreamOptions options, std::function<QByteArray()> token,
                           TOnEvent onEvent, TOnEnded onEnded)
    : FOptions(std::move(options)), FToken(std::move(token)), FOnEvent(std::move(onEvent)),
      FOnEnded(std::move(onEnded))
{
}

TEventStream::~TEventStream()
{
    Stop();
}

bool TEventStream::Start(qint64 after, int waitMs)
{
    // A second Start never makes a second thread; it only tells whether the running stream has not
    // ended for good, not whether it is open at the moment.
    if (FThread.joinable())
        return !FEnded;
    FLast = after;
    FStop = false;
    FEnded = false;
    FThread = std::thread([this] { Run(); });
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [this] { return FOpen || FEnded.load(); });
    return FOpen;
}

void TEventStream::Stop()
{
    // Must not be called from the stream's own callbacks: they run on the thread joined here, and
    // a thread cannot join itself.
    FStop = true;
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

bool TEventStream::Breaking()
{
    if (FOptions.OnTick) {
        const auto now = std::chrono::steady_clock::now();
        // Curl may ask far more often than once a second while data flows; this thins the calls
        // out for OnTick.
        if (now - FLastTick >= std::chrono::seconds(1)) {
            FLastTick = now;
            FOptions.OnTick();
        }
    }
    return FStop || FRestart;
}

void TEventStream::SetSets(std::optional<std::vector<qint64>> sets)
{
    std::lock_guard lock(FLock);
    // With no thread there is no reader of FOptions to disturb. Otherwise the sets are parked and
    // FRestart makes Breaking abort the transfer, after which Run takes them over.
    if (!FThread.joinable()) {
        FOptions.Sets = std::move(sets);
        return;
    }
    FNewSets = std::move(sets);
    FRestart = true;
    FChanged.notify_all();
}

void TEventStream::Feed(const char* data, std::size_t size)
{
    if (!FOpenedThisTime) {
        long status = 0;
        curl_easy_getinfo(static_cast<CURL*>(FEasy), CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            return; // a refusal's message
        // The first bytes of the body: the server holds the stream from here on.
        FOpenedThisTime = true;
        ++FOpens;
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    // Lines and events may be cut anywhere between two calls, so FLine, FEvent and FData carry the
    // unfinished part over. Carriage returns are dropped, and a line's bytes beyond 64 KiB are
    // ignored. The owner's callback runs here without FLock held.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n') {
            if (c != '\r' && FLine.size() < 64 * 1024)
                FLine += c;
            continue;
        }
        if (FLine.empty()) {
            // An empty line ends an event.
            if (!FEvent.empty()) {
                // FLast only grows: after 45, an event with 41 leaves it at 45. Data that is not
                // wholly a number does not move it, and neither do `end` and `timed`.
                if (FEvent != "end" && FEvent != "timed") {
                    char* end = nullptr;
                    const long long n = std::strtoll(FData.c_str(), &end, 10);
                    if (end && *end == 0 && n > FLast)
                        FLast = n;
                }
                if (FEvent == "end")
                    FEnded = true;
                if (FOnEvent)
                    FOnEvent(FEvent, FData);
            }
            FEvent.clear();
            FData.clear();
        } else if (FLine[0] != ':') {
            // "data: 42" gives field "data" and value "42", as one space after the colon is
            // dropped. Several data lines are joined with newlines.
            const auto colon = FLine.find(':');
            const std::string field = FLine.substr(0, colon);
            std::string value =
                colon == std::string::npos ? std::string() : FLine.substr(colon + 1);
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            if (field == "event") {
                FEvent = value;
            } else if (field == "id") {
                // Where the stream starts: the number to go on from after a break.
                char* end = nullptr;
                const long long n = std::strtoll(value.c_str(), &end, 10);
                if (end && *end == 0 && !value.empty() && n > FLast)
                    FLast = n;
            }
            if (field == "data")
                FData = FData.empty() ? value : FData + "\n" + value;
        }
        FLine.clear();
    }
}

void TEventStream::Run()
{
    CURL* e = curl_easy_init();
    FEasy = e;
    int pauseMs = FOptions.RetryMs;
    QString why;
    while (!FStop && !FEnded) {
        {
            // The sets and the flag change under one lock, so a SetSets call is either taken in
            // whole here or leaves FRestart set for another round.
            std::lock_guard lock(FLock);
            if (FNewSets) {
                FOptions.Sets = std::move(*FNewSets);
                FNewSets.reset();
            }
            FRestart = false;
        }
        FOpenedThisTime = false;
        // Half a line left by a broken connection must not be joined to the first line of the next
        // one.
        FLine.clear();
        FEvent.clear();
        FData.clear();
        const int index = FUrl % std::max<int>(1, int(FOptions.Urls.size()));
        QByteArray url = FOptions.Urls.value(index).toUtf8() +
                         "/v1/events?after=" + QByteArray::number(FLast.load());
        // Sets 3 and 7 give "&sets=3,7"; without a choice the parameter is left out.
        if (FOptions.Sets) {
            url += "&sets=";
            for (std::size_t i = 0; i < FOptions.Sets->size(); ++i)
                url += (i ? "," : "") + QByteArray::number((*FOptions.Sets)[i]);
        }
        curl_easy_reset(e);
        const QByteArray ca = FOptions.CaFile.toLocal8Bit();
        // The server sends a keep-alive comment every 25 s by default: silence for longer than
        // a few of them means the connection is gone.
        SetUpSecureRequest(e, url, ca, 90L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        QByteArray auth = "Authorization: Bearer " + (FToken ? FToken() : QByteArray());
        curl_slist* headers = curl_slist_append(nullptr, auth.constData());
        headers = curl_slist_append(headers, "Accept: text/event-stream");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        const CURLcode code = curl_easy_perform(e);
        // The handle is reused in the next round, so it must not keep a pointer to the list freed
        // below.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        auth.fill(0);
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        {
            std::lock_guard lock(FLock);
            FOpen = false;
        }
        if (FStop || FEnded)
            break;
        if (FRestart)
            continue; // other account sets: at once, after the same number
        if (status == 401 || status == 403) {
            why = QStringLiteral("登录已结束，变更推送停止");
            FEnded = true;
            break;
        }
        if (!FOpenedThisTime) {
            // Not reached, or refused for a while (busy, down): the next server, more slowly.
            if (code != CURLE_OK || status >= 500)
                ++FUrl;
            // With RetryMs at 1000, failed attempts in a row pause 2000, 4000, then 8000 ms each;
            // an attempt that opened brings it back to 1000.
            pauseMs = std::min(pauseMs * 2, FOptions.RetryMs * 8);
        } else {
            pauseMs = FOptions.RetryMs;
        }
        std::unique_lock lock(FLock);
        FChanged.wait_for(lock, std::chrono::milliseconds(pauseMs),
                          [this] { return FStop.load(); });
    }
    curl_easy_cleanup(e);
    {
        // Taking the lock after FEnded was set also keeps Start from missing the wake-up between
        // its check and its wait.
        std::lock_guard lock(FLock);
        FOpen = false;
    }
    // Stop alone does not set FEnded, so a stream that was merely stopped leaves without calling
    // FOnEnded.
    if (FEnded) {
        FChanged.notify_all();
        if (FOnEnded)
            FOnEnded(why.isEmpty() ? QStringLiteral("变更推送已结束") : why);
    }
}
