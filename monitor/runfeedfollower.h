#pragma once
// TRunFeedFollower: follows the server's feed of run changes for the filters of one list and
// hands each batch of changed runs to its owner, who applies them.
//
// A run's shown state also moves with the clock without a change (疑似中断 when its engine is
// lost, 超时 when it runs long): each poll reads how many runs show such a state, and when that
// moved the next fetch takes every run still going with the changes.
//
// It learns of changes from the provider's notices where they come (PostgreSQL), and otherwise
// by asking for the highest change number every two seconds (SQLite, or behind a pooler that
// cannot pass notices on). Where notices come it still asks every 15 seconds: a change that no
// notice told of means that notices do not reach this connection, and every follower polls from
// then on. Where they come pushed (pxlm-server's change stream, which also tells of the runs the
// clock moved and of what changed while it was away) it asks nothing while the list idles. A
// batch is fetched at most once a second, and only while the owner says it may be
// applied (no modal dialog, no search, no command); otherwise it waits and is tried again. A
// failing fetch is told once, not at every try, and tried again.
//
// No widgets: the list frame and the overview use it alike.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TRecordset;

// One batch of the feed, as the service PXLM_changes answers it: the fields of the run list and
// l_change, l_match (0: the run left the filters). The head row (null l_id) carries no run.
struct TRunChangeBatch
{
    std::shared_ptr<TRecordset> Rows;
    // The rows are the whole list (the follower's number was too old, or every run was replaced).
    bool Whole = false;
    // The change number the list holds once the batch is applied.
    qint64 Last = 0;
};

class TRunFeedFollower : public QObject
{
    Q_OBJECT
public:
    // How often it asks where no notices come, unless the host's ini file says otherwise
    // (section PXLM, key PollSeconds, 1 to 60).
    static constexpr int kPollMs = 2000;
    static constexpr int kSafetyPollMs = 15000;
    static constexpr int kMinGapMs = 1000;
    static constexpr int kRetryBusyMs = 250;

    explicit TRunFeedFollower(QObject* parent = nullptr);
    ~TRunFeedFollower() override;

    // The filters, as the run list's parameter string; false: nothing to follow now.
    std::function<bool(QString& params)> OnGetParams;
    // Whether a batch may be fetched and applied now; without a handler always.
    std::function<bool()> CanApply;
    // A batch to apply.
    std::function<void(const TRunChangeBatch& batch)> OnChanges;
    // A fetch failed (said once until one succeeds again), and one succeeded again.
    std::function<void(const QString& message)> OnError;
    std::function<void()> OnRecovered;

    // The highest change number on the server now; false with the service's message. `timed`:
    // how many runs still going show a state the clock gave them (疑似中断, 超时).
    static bool LastChange(qint64& last, QString& message, qint64* timed = nullptr);

    // The owner's list was read afresh at change number `change` (read before the list).
    void ListLoaded(qint64 change);
    qint64 Held() const { return FHeld; }

    void Start();
    void Stop();
    bool Active() const { return FActive; }
    // Whether it learns of changes from notices (else it polls).
    bool UsesNotices() const { return FNotices; }
    // Whether it asks the server on a timer (not where notices come pushed).
    bool Polls() const { return FPollTimer.isActive(); }
    // Tries a waiting batch now, for instance after a dialog closed.
    void Resume();
    // Whether a batch is due but waits (busy owner, the one-second gap, a failed fetch).
    bool Pending() const { return FWanted; }

    int PollMs() const { return FPollMs; }

    // Runs one poll now, for tests and for an owner that knows something changed.
    void Poll();

private:
    void Notice(qint64 accountSet, qint64 change);
    void NoticesLost();
    void Schedule(int delayMs = -1);
    void Fetch();
    void Failed(const QString& message);
    void UpdateMode();
    // Tells the notices which account sets this list shows (the parameters' FundID).
    void WatchSets(const QString& params);

    bool FActive = false;
    bool FNotices = false;
    bool FWanted = false;
    bool FFailing = false;
    int FPollMs = kPollMs;
    qint64 FHeld = -1;
    qint64 FNoticed = -1; // highest number a notice told of
    qint64 FSuspect = -1; // a number the poll found that no notice had told of yet
    // Runs whose shown state the clock moved, as the last poll counted them (-1: not yet); when
    // the count moves, the next fetch asks for every run still going too.
    qint64 FTimed = -1;
    bool FWantTimed = false;
    std::vector<qint64> FWatched;
    QTimer FPollTimer;
    QTimer FFetchTimer;
    QElapsedTimer FSinceFetch;
};
