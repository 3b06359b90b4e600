// The framed answer of a call read as it comes off the wire: pieces cut anywhere reach the sink
// whole and in order, a restart drops what came before it, and a body that is malformed or stops
// before its end frame never passes for an answer.
#include "answerframes.h"
#include "qmxml.h"

#include <gtest/gtest.h>

namespace {

// Text holds only what came since the last restart, so a test compares it with the answer a caller
// would be left with; Restarts shows whether a restart was really passed on.
class TRecordingSink : public TAnswerSink
{
public:
    void Restart() override
    {
        Text.clear();
        ++Restarts;
    }
    void Write(const char* data, qsizetype size) override { Text.append(data, size); }
    QByteArray Text;
    int Restarts = 0;
};

// One type byte, the payload's size in bytes as eight lower-case hex digits, then the payload:
// Frame('D', "<rows/>") gives "D00000007<rows/>".
QByteArray Frame(char type, const QByteArray& payload)
{
    return type + QByteArray::number(payload.size(), 16).rightJustified(8, '0') + payload;
}

// Feeds `body` in pieces of `step` bytes; false at the first refused piece.
bool FeedInSteps(TAnswerFrameReader& reader, const QByteArray& body, qsizetype step)
{
    // The last piece may be shorter than the others. `step` must be positive, or the loop would
    // not move on.
    for (qsizetype at = 0; at < body.size(); at += step)
        if (!reader.Feed(body.constData() + at, std::min(step, body.size() - at)))
            return false;
    return true;
}

TEST(AnswerFrames, PiecesCutAnywhereGiveTheAnswerAndTheEnd)
{
    const QByteArray answer = QStringLiteral("<rows><r a=\"基金\"/>\n</rows>").toUtf8();
    // The first seven bytes are "<rows><", so the cut between the two D frames falls inside a tag.
    const QByteArray body = Frame('D', answer.left(7)) + Frame('D', answer.mid(7)) +
                            Frame('E', QStringLiteral("3\n已保存：账套 𠀀").toUtf8());
    // A frame's header is nine bytes: step 9 delivers the first header exactly, 10 adds one
    // payload byte to it, 1 and 2 cut inside headers and multi-byte characters, and body.size()
    // gives everything at once.
    for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(9), qsizetype(10), body.size()}) {
        TRecordingSink sink;
        TAnswerFrameReader reader(sink);
        ASSERT_TRUE(FeedInSteps(reader, body, step)) << reader.Error().toStdString();
        EXPECT_TRUE(reader.Ended()) << step;
        EXPECT_EQ(sink.Text, answer) << step;
        EXPECT_EQ(reader.Result(), 3);
        EXPECT_EQ(reader.Message(), QStringLiteral("已保存：账套 𠀀"));
        EXPECT_EQ(reader.AnswerBytes(), answer.size());
    }
}

TEST(AnswerFrames, RestartDropsWhatCameBeforeIt)
{
    const QByteArray body = Frame('D', "<rows><r/>") + Frame('R', {}) + Frame('D', "<rows/>") +
                            Frame('E', "0\n");
    TRecordingSink sink;
    TAnswerFrameReader reader(sink);
    ASSERT_TRUE(FeedInSteps(reader, body, 4));
    EXPECT_EQ(sink.Restarts, 1);
    EXPECT_EQ(sink.Text, "<rows/>");
    EXPECT_EQ(reader.Result(), 0);
    EXPECT_TRUE(reader.Message().isEmpty());
}

TEST(AnswerFrames, NegativeResultKeepsItsMessage)
{
    TRecordingSink sink;
    TAnswerFrameReader reader(sink);
    const QByteArray body = Frame('E', QStringLiteral("-1\n没有名为“X”的业务服务").toUtf8());
    ASSERT_TRUE(reader.Feed(body.constData(), body.size()));
    EXPECT_EQ(reader.Result(), -1);
    EXPECT_EQ(reader.Message(), QStringLiteral("没有名为“X”的业务服务"));
}

TEST(AnswerFrames, BodyWithoutItsEndHasNotEnded)
{
    TRecordingSink sink;
    TAnswerFrameReader reader(sink);
    // left(5) leaves "E0000", not even a full header. Feed still succeeds because more could
    // follow, so only Ended() tells that the answer is incomplete.
    const QByteArray body = Frame('D', "<rows><r/></rows>") + Frame('E', "0\n").left(5);
    ASSERT_TRUE(reader.Feed(body.constData(), body.size()));
    EXPECT_FALSE(reader.Ended());
}

TEST(AnswerFrames, MalformedBodiesAreRefused)
{
    // Each body has a single defect. The upper-case one carries the ten bytes that 0000000A
    // announces, so only the letter's case can refuse it; the too long end is a bare header, so
    // its length alone must be enough.
    const struct
    {
        const char* Name;
        QByteArray Body;
    } cases[] = {
        {"unknown type", Frame('X', "abc")},
        {"length not hex", QByteArray("D0000zz01a")},
        {"upper-case hex", QByteArray("D0000000A") + QByteArray(10, 'a')},
        {"restart with a payload", Frame('R', "x")},
        {"bytes after the end", Frame('E', "0\n") + Frame('D', "x")},
        {"end without a result", Frame('E', "ok\n")},
        {"end too long", QByteArray("Effffffff")},
    };
    for (const auto& c : cases) {
        TRecordingSink sink;
        TAnswerFrameReader reader(sink);
        EXPECT_FALSE(FeedInSteps(reader, c.Body, 3)) << c.Name;
        EXPECT_FALSE(reader.Error().isEmpty()) << c.Name;
        // Once broken it stays broken.
        EXPECT_FALSE(reader.Feed("E00000002", 9)) << c.Name;
    }
}

} // namespace
