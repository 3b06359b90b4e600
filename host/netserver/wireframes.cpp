/*
 * Writes and reads length-prefixed frames. TReader::Feed undoes what Append does for input cut at
 * any byte: FInPayload tells whether a head or a payload is being gathered, and FHead and FPayload
 * keep the unfinished part between calls.
 */
#include "wireframes.h"

#include <cstdio>

namespace wireframes {

void Append(std::string& out, char type, std::string_view payload)
{
    // One byte more for snprintf's terminator, which is not appended. Type D with 300 bytes gives
    // "D0000012c".
    char head[kHeadBytes + 1];
    std::snprintf(head, sizeof head, "%c%08zx", type, payload.size());
    out.append(head, kHeadBytes);
    out.append(payload);
}

std::string EndPayload(int result, const QString& message)
{
    // The number holds no line feed, so the first one ends it even if the message has more.
    return std::to_string(result) + "\n" + message.toStdString();
}

bool TReader::Feed(std::string_view bytes)
{
    while (!FFailed && !bytes.empty()) {
        if (!FInPayload) {
            const std::size_t take = std::min(kHeadBytes - FHead.size(), bytes.size());
            FHead.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (FHead.size() < kHeadBytes)
                break;
            std::size_t n = 0;
            for (std::size_t i = 1; i < kHeadBytes; ++i) {
                const char c = FHead[i];
                const int v = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
                if (v < 0) {
                    FFailed = true;
                    return false;
                }
                n = n * 16 + std::size_t(v);
            }
            FType = FHead[0];
            if ((FType != 'D' && FType != 'R' && FType != 'E') || n > FMax) {
                FFailed = true;
                return false;
            }
            FHead.clear();
            FNeed = n;
            FInPayload = true;
            FPayload.clear();
        }
        // An empty payload is complete at once (0 of 0 bytes), even when the head ended the input.
        const std::size_t take = std::min(FNeed - FPayload.size(), bytes.size());
        // A whole frame in the input goes on without a copy.
        if (FPayload.empty() && take == FNeed) {
            FInPayload = false;
            FOnFrame(FType, bytes.substr(0, take));
            bytes.remove_prefix(take);
            continue;
        }
        FPayload.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (FPayload.size() == FNeed) {
            FInPayload = false;
            // The view points into FPayload, which is cleared next: a callback must copy what it
            // keeps.
            FOnFrame(FType, FPayload);
            FPayload.clear();
        }
    }
    return !FFailed;
}

} // namespace wireframes
