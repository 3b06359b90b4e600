#include "runfeedfollower.h"

#include "qmini.h"
#include "qmservice.h"
#include "qmservicenotices.h"
#include "qmxml.h"
#include "recordset.h"
#include "runlistfields.h"
#include "runlistquery.h"

#include <QCoreApplication>
#include <algorithm>

TRunFeedFollower::TRunFeedFollower(QObject* parent) : QObject(parent)
{
    int seconds = 0;
    if (ReadIniValue(IniFilename(), QStringLiteral("PXLM"), QStringLiteral("PollSeconds"), seconds))
        FPollMs = std::clamp(seconds, 1, 60) * 1000;
    FPollTimer.setTimerType(Qt::CoarseTimer);
    connect(&FPollTimer, &QTimer::timeout, this, &TRunFeedFollower::Poll);
    FFetchTimer.setSingleShot(true);
    connect(&FFetchTimer, &QTimer::timeout, this, &TRunFeedFollower::Fetch);
}

TRunFeedFollower::~TRunFeedFollower()
{
    // Its account sets are watched no more (the hub goes with the application).
    if (FActive && QCoreApplication::instance())
        TqmServiceNotices::Instance()->Watch(this, {});
}

bool TRunFeedFollower::LastChange(qint64& last, QString& message, qint64* timed)
{
    std::shared_ptr<TRecordset> rs;
    if (BussinessMethod(QStringLiteral("PXLM_lastchange"), QStringLiteral("<Params/>"), rs,
                        message) < 0)
        return false;
    const int col = rs ? rs->FieldIndex(runfields::kChange) : -1;
    if (col < 0 || rs->StorageRowCount() < 1 || rs->IsNullAt(0, col)) {
        message = QStringLiteral("服务 PXLM_lastchange 的回答中没有变更号");
        return false;
    }
    last = rs->IntAt(0, col);
    if (timed) {
        const int t = rs->FieldIndex("l_timed");
        *timed = t >= 0 && !rs->IsNullAt(0, t) ? rs->IntAt(0, t) : 0;
    }
    return true;
}

void TRunFeedFollower::ListLoaded(qint64 change)
{
    FHeld = change;
    FTimed = -1;
    // The list may show other account sets now: the notices are to tell of those.
    QString params;
    if (FActive && OnGetParams && OnGetParams(params))
        WatchSets(params);
}

void TRunFeedFollower::Start()
{
    if (FActive)
        return;
    FActive = true;
    TqmServiceNotices* hub = TqmServiceNotices::Instance();
    connect(hub, &TqmServiceNotices::changed, this, &TRunFeedFollower::Notice,
            Qt::UniqueConnection);
    connect(hub, &TqmServiceNotices::lost, this, &TRunFeedFollower::NoticesLost,
            Qt::UniqueConnection);
    UpdateMode();
    // What changed while nobody followed comes at once.
    FWanted = true;
    Schedule(0);
}

void TRunFeedFollower::Stop()
{
    if (FActive)
        TqmServiceNotices::Instance()->Watch(this, {});
    FActive = false;
    FWanted = false;
    FPollTimer.stop();
    FFetchTimer.stop();
    disconnect(TqmServiceNotices::Instance(), nullptr, this, nullptr);
}

void TRunFeedFollower::UpdateMode()
{
    TqmServiceNotices* hub = TqmServiceNotices::Instance();
    FNotices = hub->Listening();
    // Pushed notices tell of everything, the clock's states too: an idle list asks nothing.
    if (FNotices && hub->Pushed())
        FPollTimer.stop();
    else
        FPollTimer.start(FNotices ? kSafetyPollMs : FPollMs);
}

void TRunFeedFollower::NoticesLost()
{
    // Changes made around the loss may have had no notice, so a fetch is wanted whatever the
    // numbers say.
    if (!FActive)
        return;
    UpdateMode();
    FWanted = true;
    Schedule();
}

void TRunFeedFollower::Notice(qint64 accountSet, qint64 change)
{
    if (accountSet == kClockNotice) {
        if (!FActive)
            return;
        FWantTimed = true;
        FWanted = true;
        Schedule();
        return;
    }
    // The account set is not checked: the fetch asks only for the list's own, and a change of
    // another costs one small answer.
    FNoticed = std::max(FNoticed, change);
    if (!FActive || change <= FHeld)
        return;
    FWanted = true;
    Schedule();
}

void TRunFeedFollower::Poll()
{
    if (!FActive)
        return;
    if (!FNotices)
        UpdateMode(); // listening may work again (tried once a minute)
    if (CanApply && !CanApply())
        return; // the next tick asks again
    qint64 last = 0, timed = 0;
    QString message;
    if (!LastChange(last, message, &timed)) {
        Failed(message);
        return;
    }
    if (timed != FTimed && (FTimed >= 0 || timed > 0)) {
        FWantTimed = true;
        FWanted = true;
        Schedule();
    }
    FTimed = timed;
    if (FNotices) {
        // A number that no notice told of by the next safety poll: notices do not come here.
        if (FSuspect >= 0 && FNoticed < FSuspect) {
            TqmServiceNotices::Instance()->NoticeMissed();
            FNotices = false;
            FPollTimer.start(FPollMs);
        }
        FSuspect = last > FHeld && last > FNoticed ? last : -1;
    }
    if (last != FHeld) {
        FWanted = true;
        Schedule();
    } else if (FFailing) {
        // Nothing to fetch, and the server answers again.
        FFailing = false;
        if (OnRecovered)
            OnRecovered();
    }
}

void TRunFeedFollower::Resume()
{
    if (FActive && FWanted)
        Schedule();
}

void TRunFeedFollower::Schedule(int delayMs)
{
    if (!FActive)
        return;
    // A negative delay means as soon as the gap allows: 300 ms after the last fetch began, the
    // timer is set to 700 ms.
    if (delayMs < 0) {
        delayMs = 0;
        if (FSinceFetch.isValid())
            delayMs = int(std::max<qint64>(0, kMinGapMs - FSinceFetch.elapsed()));
    }
    // An earlier due time stands, so a burst of notices ends in one fetch and cannot keep pushing
    // it back.
    if (FFetchTimer.isActive() && FFetchTimer.remainingTime() <= delayMs)
        return;
    FFetchTimer.start(delayMs);
}

void TRunFeedFollower::Fetch()
{
    if (!FActive || !FWanted)
        return;
    if (CanApply && !CanApply()) {
        FFetchTimer.start(kRetryBusyMs);
        return;
    }
    if (FSinceFetch.isValid() && FSinceFetch.elapsed() < kMinGapMs) {
        Schedule();
        return;
    }
    QString params;
    if (!OnGetParams || !OnGetParams(params)) {
        // Nothing chosen, nothing shown: there is nothing to follow until the list is loaded.
        FWanted = false;
        return;
    }
    FSinceFetch.start();
    WatchSets(params);
    TRunChangeBatch batch;
    QString message;
    const bool timed = FWantTimed;
    if (timed) {
        TXMLOperator xml(params);
        xml.SetElement(QStringLiteral("sTimed"), QStringLiteral("1"));
        params = xml.XML();
    }
    if (!TRunListQuery::FetchChanges(params, std::max<qint64>(FHeld, 0), batch.Rows, &message)) {
        Failed(message);
        FFetchTimer.start(FPollMs);
        return;
    }
    const int id = batch.Rows ? batch.Rows->FieldIndex(runfields::kId) : -1;
    const int change = batch.Rows ? batch.Rows->FieldIndex(runfields::kChange) : -1;
    const int match = batch.Rows ? batch.Rows->FieldIndex(runfields::kMatch) : -1;
    if (id < 0 || change < 0 || match < 0 || batch.Rows->StorageRowCount() < 1 ||
        !batch.Rows->IsNullAt(0, id)) {
        Failed(QStringLiteral("服务 PXLM_changes 的回答缺少开头的变更号"));
        FFetchTimer.start(FPollMs);
        return;
    }
    batch.Last = batch.Rows->IntAt(0, change);
    batch.Whole = batch.Rows->IntAt(0, match) != 0;
    FWanted = false;
    if (timed)
        FWantTimed = false;
    if (FFailing) {
        FFailing = false;
        if (OnRecovered)
            OnRecovered();
    }
    const qint64 before = FHeld;
    FHeld = batch.Last;
    if (FSuspect >= 0 && FNoticed >= FSuspect)
        FSuspect = -1;
    if (OnChanges && (batch.Whole || batch.Rows->StorageRowCount() > 1 || before < 0))
        OnChanges(batch);
    // A notice of a number above the head the fetch read: any role may notify the channel, so
    // it is no change of ours. Forgotten, so that it costs this one read and nothing after.
    if (FNoticed > FHeld)
        FNoticed = FHeld;
}

void TRunFeedFollower::WatchSets(const QString& params)
{
    std::vector<qint64> sets;
    const QString ids = TXMLOperator(params).GetElement(QStringLiteral("FundID"));
    for (const QString& id : ids.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = id.trimmed().toLongLong(&ok);
        if (ok && n > 0)
            sets.push_back(n);
    }
    std::sort(sets.begin(), sets.end());
    if (sets == FWatched)
        return;
    FWatched = sets;
    TqmServiceNotices::Instance()->Watch(this, std::move(sets));
}

void TRunFeedFollower::Failed(const QString& message)
{
    // No timer is armed here: Fetch sets its own retry, and a failed poll is repeated by the next
    // tick.
    FWanted = true;
    if (FFailing)
        return;
    FFailing = true;
    if (OnError)
        OnError(message);
}
