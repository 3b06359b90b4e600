#pragma once
// TEventStream: the desktop's end of pxlm-server's change stream (GET /v1/events), read on a
// curl handle and a thread of its own. Each event is handed to the owner's callback on that
// thread. A stream that breaks off is opened again (the next base URL when the server cannot be
// reached), after the highest change number it was told of, so that nothing is missed in between;
// a refused token or an `end` event ends it for good.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct TEventStreamOptions
{
    QStringList Urls; // https://host:port, tried in turn
    QString CaFile;   // empty: the system's certificate store
    // The account sets to hear of; none: every one the user may see.
    std::optional<std::vector<qint64>> Sets;
    int RetryMs = 1000; // the pause before opening again (doubled up to 8 times that)
    // Run on the stream's thread about once a second while it is open.
    std::function<void()> OnTick;
};

class TEventStream
{
public:
    // `name` is change, grants, reset, timed or end; `data` the event's data line.
    using TOnEvent = std::function<void(const std::string& name, const std::string& data)>;
    // The stream ended for good (a refused token, an `end` event, Stop): why, for a notice.
    using TOnEnded = std::function<void(const QString& why)>;

    TEventStream(TEventStreamOptions options, std::function<QByteArray()> token, TOnEvent onEvent,
                 TOnEnded onEnded = {});
    ~TEventStream();
    TEventStream(const TEventStream&) = delete;
    TEventStream& operator=(const TEventStream&) = delete;

    // Opens the stream after change number `after` (-1: from now) and waits until the server
    // holds it (or `waitMs` passed): true when it does, so that no change after this call is
    // missed. It goes on trying in the background either way.
    bool Start(qint64 after, int waitMs = 5000);
    void Stop();
    // Hears of these account sets from now on (none: all): the stream is opened again after its
    // last number, so that nothing between is missed.
    void SetSets(std::optional<std::vector<qint64>> sets);
    bool Ended() const { return FEnded; }
    // The highest change number an event told of.
    qint64 Last() const { return FLast; }
    // How often it was opened (1 after the first open).
    int Opens() const { return FOpens; }

    // Internal: the write callback's parser, and whether the transfer is to stop.
    void Feed(const char* data, std::size_t size);
    bool Breaking();

private:
    void Run();
    bool Stopping() const { return FStop; }

    TEventStreamOptions FOptions;
    std::function<QByteArray()> FToken;
    TOnEvent FOnEvent;
    TOnEnded FOnEnded;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FEnded{false};
    std::atomic<bool> FRestart{false};
    std::optional<std::optional<std::vector<qint64>>> FNewSets; // under FLock
    std::atomic<qint64> FLast{-1};
    std::atomic<int> FOpens{0};
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    int FUrl = 0;
    // The parser's state.
    std::string FLine, FEvent, FData;
    bool FOpenedThisTime = false;
    void* FEasy = nullptr;
    std::chrono::steady_clock::time_point FLastTick;
};
