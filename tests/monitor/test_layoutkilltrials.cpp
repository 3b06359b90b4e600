// kill -9 at random moments of a desktop that opens the monitor window, lays it out and closes it
// (which stores the layout) again and again: the next window, on SQLite, PostgreSQL and
// PostgreSQL behind PgBouncer, shows the old layout or a new one whole, every column and the
// window's height of one generation, never a mix and never an older one. The random moments come
// from a fixed seed (printed with the counts), so a failing trial can be run again.
#include "serverfixture.h"

#include "layoutgeneration.h"
#include "qmini.h"
#include "qmmoduleinfo.h"
#include "qmpxlmform.h"
#include "qmservice.h"

#include <QProcess>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using namespace layoutgeneration;

constexpr unsigned kSeed = 20261225;

class TLayoutKillTrials : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FServer->InstallAsProvider();
        SetCurrentUserID(int(FServer->UserId()));
        SetIniFilename(FDir.filePath(QStringLiteral("host.ini")));
    }
    void TearDown() override
    {
        TPxlmServer::RemoveProvider();
        SetCurrentUserID(0);
        SetIniFilename({});
    }
    QString Target() const
    {
        return Pg() ? TPgTestDatabase::Get().Desktop(QStringLiteral("1"), Pooled()) : FPath;
    }

    QProcess* StartWriter(int first)
    {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/monitor_layoutwriter"),
                 {Target(), QString::number(first)});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // The writer's next line, empty when it has none within 20 s.
    static QByteArray NextLine(QProcess& p)
    {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(20000))
                return {};
        return p.readLine().trimmed();
    }
    // How long one store of the layout takes the writer here (the median of 9), in µs.
    int StoreMicroseconds()
    {
        std::unique_ptr<QProcess> p(StartWriter(0));
        std::vector<int> took;
        for (QByteArray line = NextLine(*p); !line.isEmpty() && took.size() < 9;
             line = NextLine(*p))
            if (line.startsWith("saved "))
                took.push_back(line.mid(6).toInt());
        p->kill();
        p->waitForFinished(10000);
        EXPECT_EQ(took.size(), 9u);
        std::sort(took.begin(), took.end());
        return took.empty() ? 1000 : std::max(took[took.size() / 2], 1);
    }
    // Starts the writer at generation `first` and kills it with SIGKILL `us` microseconds after
    // its start, or, with `whileStoring`, that long after a window past the first begins to
    // store its layout.
    void RunAndKill(int first, int us, bool whileStoring)
    {
        std::unique_ptr<QProcess> p(StartWriter(first));
        if (whileStoring) {
            bool ready = false;
            for (QByteArray line = NextLine(*p); !line.isEmpty(); line = NextLine(*p)) {
                if (line == "ready")
                    ready = true;
                else if (ready && line == "saving")
                    break;
            }
        }
        QThread::usleep(unsigned(us));
        p->kill();
        p->waitForFinished(10000);
    }

    // The generation the next window shows, from the last one seen (`last`, -1 for none yet):
    // -1 when it shows the defaults, -2 when its columns and height are of no one generation.
    int ShownGeneration(int last)
    {
        std::unique_ptr<TqmPXLMForm> form;
        {
            const TFormModuleInfoScope scope(QStringLiteral("pxlm"), kSection);
            form = std::make_unique<TqmPXLMForm>();
        }
        RegisterFormModuleInfo(form.get(), QStringLiteral("pxlm"), kSection);
        form->resize(999, 549);
        form->show();
        const TDBGridEh* grid = form->CurrentFrame()->DBGridEh1;
        if (form->width() == 999)
            return -1; // the host's size: no stored layout
        const int base = grid->Column(0)->Width() - Width(0, 0);
        const int gen = std::max(last, 0) + ((base - std::max(last, 0) % kCycle) + kCycle) % kCycle;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->Width() != Width(gen, i))
                return -2;
        return form->height() == Height(gen) ? gen : -2;
    }
};

TEST_P(TLayoutKillTrials, TheNextWindowShowsTheOldLayoutOrAWholeNewOne)
{
    const int trials = Pg() ? 30 : 40;
    const int store = StoreMicroseconds();
    // Cleared by the calibration's own layouts: the trials start from nothing stored.
    ASSERT_TRUE(CallService(*FServer, "UserDefaultSetPub",
                            "<Param module=\"ckyw_1.layout\" key=\"PXLM\" value=\"\"/>")
                    .Ok());
    std::mt19937 rng(kSeed + unsigned(GetParam()));
    int last = -1, advanced = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Every other kill while a layout is being stored (within twice the time a store takes
        // from its start); the others anywhere from the writer's start on.
        const bool whileStoring = trial % 2 == 1;
        const int us = int(rng() % unsigned(whileStoring ? 2 * store : 600000));
        RunAndKill(last + 1, us, whileStoring);
        if (HasFatalFailure())
            return;
        const int gen = ShownGeneration(last);
        if (last < 0 && gen == -1)
            continue; // killed before the first layout was stored
        ASSERT_GE(gen, std::max(last, 0)) << "trial " << trial << " (" << us << " µs"
                                          << (whileStoring ? " after a window went" : "") << ")";
        advanced += gen > last;
        last = gen;
    }
    std::printf("layout kill trials (%s, seed %u): a store takes %d µs; %d kills, half of them "
                "while storing, %d after a new layout, %d layouts stored in all, none torn\n",
                BackendName({GetParam(), 0}).c_str(), kSeed + unsigned(GetParam()), store, trials,
                advanced, last + 1);
    EXPECT_GT(advanced, trials / 4); // the kills did land while it was storing
}

PXLM_BOTH_BACKENDS(TLayoutKillTrials);

} // namespace
