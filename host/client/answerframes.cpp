/*
 * Decodes a call's framed answer with a state machine that may be fed in pieces of any size. Feed
 * gathers a nine-byte head, checks it, then routes the payload to the sink or into a buffer that
 * EndFrame splits into result and message. Progress within a head or payload stays in members
 * between calls. Errors go through Fail, which latches the reader so that later calls return false
 * at once.
 */
#include "answerframes.h"

#include "qmxml.h"

#include <algorithm>
#include <cstring>

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

bool TAnswerFrameReader::Fail(const QString& why)
{
    FBroken = true;
    FError = QStringLiteral("服务器的回答格式不对：%1").arg(why);
    return false;
}

bool TAnswerFrameReader::EndFrame()
{
    // Without a newline the whole payload is the number and the message stays empty; "0\nok" gives
    // result 0 and message "ok".
    const qsizetype nl = FEnd.indexOf('\n');
    const QByteArray number = nl < 0 ? FEnd : FEnd.left(nl);
    bool ok = false;
    const int result = number.toInt(&ok);
    if (!ok)
        return Fail(QStringLiteral("结束帧中没有结果"));
    FResult = result;
    FMessage = nl < 0 ? QString() : QString::fromUtf8(FEnd.mid(nl + 1));
    FEnd.clear();
    FEnded = true;
    return true;
}

bool TAnswerFrameReader::Feed(const char* data, qsizetype size)
{
    if (FBroken)
        return false;
    while (size > 0) {
        if (FEnded)
            return Fail(QStringLiteral("结束帧之后还有数据"));
        if (!InPayload) {
            // A head cut after 4 bytes leaves FHeadFill at 4, and the next call takes at most 5
            // more.
            const qsizetype take = std::min<qsizetype>(size, 9 - FHeadFill);
            std::memcpy(FHead + FHeadFill, data, size_t(take));
            FHeadFill += int(take);
            data += take;
            size -= take;
            if (FHeadFill < 9)
                return true;
            FHeadFill = 0;
            FType = FHead[0];
            quint32 length = 0;
            for (int i = 1; i < 9; ++i) {
                const int d = HexDigit(FHead[i]);
                if (d < 0)
                    return Fail(QStringLiteral("帧长度不是十六进制数"));
                // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out;
                // 0000001f gives 31.
                length = (length << 4) | quint32(d);
            }
            switch (FType) {
            case 'D':
                break;
            case 'R':
                if (length != 0)
                    return Fail(QStringLiteral("重来帧带了数据"));
                FSink.Restart();
                FAnswerBytes = 0;
                continue;
            case 'E':
                if (length > kMaxEndBytes)
                    return Fail(QStringLiteral("结束帧太长"));
                FEnd.reserve(qsizetype(length));
                break;
            default:
                return Fail(QStringLiteral("未知的帧类型"));
            }
            FLeft = length;
            InPayload = true;
            // An empty payload is finished here, since no further byte may come to do it.
            if (FLeft == 0 && FType == 'E') {
                InPayload = false;
                if (!EndFrame())
                    return false;
            } else if (FLeft == 0) {
                InPayload = false;
            }
            continue;
        }
        const qsizetype take = std::min<qsizetype>(size, qsizetype(FLeft));
        if (FType == 'D') {
            FSink.Write(data, take);
            FAnswerBytes += take;
        } else {
            FEnd.append(data, take);
        }
        data += take;
        size -= take;
        FLeft -= quint32(take);
        if (FLeft == 0) {
            InPayload = false;
            if (FType == 'E' && !EndFrame())
                return false;
        }
    }
    return true;
}
