#pragma once
// The body of a service call's answer on the wire: a sequence of frames, each one type byte,
// eight lowercase hex digits of the payload's length, then the payload.
//   D  a piece of the answer XML; the pieces concatenate to the bytes the call answers in
//      process (void when the end frame reports a failure)
//   R  the call was run again (a lost race): drop what the D frames gave so far
//   E  the end, payload "RESULT\nMESSAGE"; always the last frame. A body without one was cut.
// A reader takes bytes cut anywhere and hands on whole frames.
#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace wireframes {

inline constexpr std::size_t kHeadBytes = 9;

// Appends one frame to `out`.
void Append(std::string& out, char type, std::string_view payload);
std::string EndPayload(int result, const QString& message);

// Splits a byte stream into frames. Feed returns false (and stays failed) on a malformed head
// or a frame above the limit.
class TReader
{
public:
    using TFrame = std::function<void(char type, std::string_view payload)>;
    explicit TReader(TFrame onFrame, std::size_t maxPayload = std::size_t(64) << 20)
        : FOnFrame(std::move(onFrame)), FMax(maxPayload)
    {
    }
    bool Feed(std::string_view bytes);
    bool Failed() const { return FFailed; }

private:
    TFrame FOnFrame;
    std::size_t FMax;
    std::string FHead;
    std::string FPayload;
    std::size_t FNeed = 0;
    char FType = 0;
    bool FInPayload = false;
    bool FFailed = false;
};

} // namespace wireframes
