// Two desktops of one user saving the same value at once, on both products: the chunks of a value
// come from one connection, so the value ends whole (one of the two), never a mix.
#include "serverfixture.h"

#include <QMutex>
#include <atomic>
#include <thread>

namespace {

const QString kKey = QStringLiteral("同时保存");

QString Chunk(const QString& key, const QString& value, int id)
{
    return QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\" value=\"%2\" id=\"%3\"/>")
        .arg(key, value)
        .arg(id);
}

class TChunkOwnersTest : public TServerTest
{
protected:
    QString Stored(const QString& key = kKey)
    {
        const auto r = Call("UserDefaultGet",
                            QStringLiteral("<Param module=\"ckyw_1\" key=\"%1\"/>").arg(key));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        return r.Column("vc_value").join(u'|');
    }
};

PXLM_BOTH_BACKENDS(TChunkOwnersTest);

// Every order of A's three chunks and B's two, each on its own connection. Whoever writes chunk
// 1 last owns the value and completes it; the other is refused at its next chunk and stops, as
// the module stops a failed save.
TEST_P(TChunkOwnersTest, InterleavedSavesEndWithOneWholeValueInEveryOrder)
{
    auto a = Session("1");
    auto b = Session("1");
    const QStringList partsA{"1,2", "3,4", "5"};
    const QStringList partsB{"7", "8,9"};
    // Orders as bit masks over 5 steps with exactly two set bits (B's steps): 10 orders.
    int orders = 0;
    for (int mask = 0; mask < 32; ++mask) {
        if (__builtin_popcount(mask) != 2)
            continue;
        ++orders;
        Admin().ExecScript("DELETE FROM user_defaults WHERE vc_key = '同时保存'");
        int nextA = 0, nextB = 0, lastFirst = 0; // 1: A wrote chunk 1 last, 2: B
        bool stoppedA = false, stoppedB = false;
        QString refusal;
        for (int step = 0; step < 5; ++step) {
            const bool isB = mask & (1 << step);
            int& next = isB ? nextB : nextA;
            bool& stopped = isB ? stoppedB : stoppedA;
            const QStringList& parts = isB ? partsB : partsA;
            if (stopped)
                continue;
            if (next == 0)
                lastFirst = isB ? 2 : 1;
            const auto r =
                CallService(isB ? *b : *a, "UserDefaultSetEx", Chunk(kKey, parts[next], next + 1));
            ++next;
            if (!r.Ok()) {
                stopped = true;
                refusal = r.Message;
            }
        }
        const bool aWins = lastFirst == 1;
        EXPECT_EQ(Stored(), (aWins ? partsA : partsB).join(u'|')) << "order " << mask;
        EXPECT_FALSE(aWins ? stoppedA : stoppedB) << "the owner was refused, order " << mask;
        if (!refusal.isEmpty()) {
            EXPECT_TRUE(refusal.contains(QStringLiteral("另一处"))) << refusal.toStdString();
        }
    }
    EXPECT_EQ(orders, 10);

    // Chunk 1 of the seed has no writer: nobody continues it.
    const auto seeded = Call("UserDefaultSetEx", Chunk(QStringLiteral("权益类"), "99", 2));
    EXPECT_FALSE(seeded.Ok());
    EXPECT_EQ(Stored(QStringLiteral("权益类")), "1,4,11,12,17,18,22");
}

// Two desktops save one value again and again at the same time. Every save either completes or
// is refused by the chunk rule (never a busy or a serialization error: those are retried), and
// what is stored at the end is one save whole.
TEST_P(TChunkOwnersTest, ConcurrentSavesNeverMixAndNeverFailOtherwise)
{
    std::atomic<int> ready{0};
    QMutex lock;
    QStringList unexpected;
    std::atomic<int> completed{0};
    auto desktop = [&](const QString& tag) {
        auto server = Connect("1");
        QString message;
        if (!server->LogIn("1", message)) {
            QMutexLocker g(&lock);
            unexpected << message;
            return;
        }
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < 60; ++i) {
            for (int c = 1; c <= 3; ++c) {
                QByteArray xml;
                const QString value = QStringLiteral("%1%2-%3").arg(tag).arg(i).arg(c);
                if (server->Call("UserDefaultSetEx", Chunk(kKey, value, c), xml, message) < 0) {
                    if (!message.contains(QStringLiteral("另一处"))) {
                        QMutexLocker g(&lock);
                        unexpected << message;
                    }
                    break;
                }
                if (c == 3)
                    ++completed;
            }
            // The other services of a desktop go on meanwhile.
            QByteArray xml;
            if (server->Call(
                    "UserDefaultDel",
                    QStringLiteral("<Param module=\"ckyw_1\" exceptKeys=\"'%1'\"/>").arg(kKey), xml,
                    message) < 0) {
                QMutexLocker g(&lock);
                unexpected << message;
            }
        }
    };
    std::thread a(desktop, QStringLiteral("A"));
    std::thread b(desktop, QStringLiteral("B"));
    a.join();
    b.join();
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join('\n').toStdString();
    EXPECT_GT(completed.load(), 0);

    const QStringList parts = Stored().split(u'|');
    ASSERT_EQ(parts.size(), 3) << Stored().toStdString();
    const QString save = parts[0].section(u'-', 0, 0);
    EXPECT_EQ(parts, (QStringList{save + "-1", save + "-2", save + "-3"}));
}

} // namespace
