// TPxlmServer as the host's service provider in the process: its calls, transactions and
// notices as the SDK takes them (pxlmserver.h).
#include "pxlmserver.h"

#include "qmservicewait.h"
#include "qmxml.h"

#include <stdexcept>

namespace {

class TCallCancelled : public std::runtime_error
{
public:
    TCallCancelled() : std::runtime_error("cancelled") {}
};

// Hands the answer on to the caller's sink, counting it for the waiter; once the waiter has
// cancelled a read, its next piece stops it (between two statements nothing else would).
class TWaitedSink : public TAnswerSink
{
public:
    TWaitedSink(TAnswerSink& to, TServiceCallProgress& progress, bool stoppable)
        : FTo(to), FProgress(progress), FStoppable(stoppable)
    {
    }
    void Restart() override
    {
        FTo.Restart();
        FProgress.Bytes.store(0);
    }
    void Write(const char* data, qsizetype size) override
    {
        if (FStoppable && FProgress.Cancelled.load())
            throw TCallCancelled();
        FTo.Write(data, size);
        FProgress.Bytes.fetch_add(size);
    }

private:
    TAnswerSink& FTo;
    TServiceCallProgress& FProgress;
    bool FStoppable;
};

// Gives the server's call gate back at the end of a block.
struct TGateRelease
{
    std::binary_semaphore& Gate;
    ~TGateRelease() { Gate.release(); }
};

} // namespace

int TPxlmServer::CallWaited(const QString& service, const QString& params, TAnswerSink& sink,
                            QString& message)
{
    // A call made while another runs (from the window's events during the wait) waits for it
    // here: the connections serve one call at a time.
    FCallGate.acquire();
    if (FInScope) {
        // The scope's calls belong to the transaction its caller holds, and are short.
        const TGateRelease release{FCallGate};
        return Call(service, params, sink, message);
    }
    TServiceCallProgress progress;
    progress.Interrupt = [this] { Interrupt(); };
    TWaitedSink waited(sink, progress, IsReadService(service));
    int rc = -1;
    // The gate goes with the work, wherever it runs: free the moment its call has ended, so that
    // a call waiting for it on the window's thread goes on before the waiter returns.
    WaitForService(
        service,
        [&] {
            const TGateRelease release{FCallGate};
            rc = Call(service, params, waited, message);
        },
        progress);
    if (rc < 0 && progress.Cancelled.load())
        message = QStringLiteral("已取消：没有读完 %1 的回答").arg(service);
    return rc;
}

void TPxlmServer::InstallAsProvider()
{
    // Answers go into the caller's sink as they are written: the run list reaches its record set
    // piece by piece, never whole.
    RegisterServiceStreamProvider(
        [this](const QString& service, const QString& params, TAnswerSink& sink, QString& message) {
            return CallWaited(service, params, sink, message);
        });
    RegisterServiceTransactions(Transactions());
    RegisterServiceNotices(Notices());
}

TServiceNotices TPxlmServer::Notices()
{
    TServiceNotices n;
    n.Listen = [this] {
        FCallGate.acquire();
        const TGateRelease release{FCallGate};
        try {
            return ListenForChanges();
        } catch (const TDbError&) {
            return false;
        }
    };
    n.Socket = [this] {
        FCallGate.acquire();
        const TGateRelease release{FCallGate};
        return ChangeSocket();
    };
    n.Take = [this](std::vector<std::pair<qint64, qint64>>& out, QString& error) {
        FCallGate.acquire();
        const TGateRelease release{FCallGate};
        try {
            for (const TChangeNotice& notice : TakeChanges())
                out.emplace_back(notice.AccountSet, notice.Change);
            return true;
        } catch (const TDbError& e) {
            error = e.Message();
            return false;
        }
    };
    return n;
}

TServiceTransactions TPxlmServer::Transactions()
{
    return {[this](QString& message) {
                FCallGate.acquire();
                const TGateRelease release{FCallGate};
                return BeginScope(message);
            },
            [this](QString& message) {
                FCallGate.acquire();
                const TGateRelease release{FCallGate};
                return CommitScope(message);
            },
            [this] {
                FCallGate.acquire();
                const TGateRelease release{FCallGate};
                RollbackScope();
            },
            [this] { return ScopeLostRace(); }};
}

void TPxlmServer::RemoveProvider()
{
    RegisterServiceNotices({});
    RegisterServiceTransactions({});
    RegisterServiceProvider({});
}
