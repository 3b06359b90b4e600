#pragma once
// Reads the framed body of a service call's answer as it arrives from the server and hands the
// answer on to a sink piece by piece, so that a large answer is never whole on the client.
//
// A frame is one type byte, 8 lowercase hex digits of the payload's length, then the payload:
//   D  a piece of the answer (pieces concatenate to the in-process answer),
//   R  the call was run again: what the D frames gave so far is void,
//   E  the end, "RESULT\nMESSAGE"; always the last frame.
// A body that stops before its E frame is a lost connection: the call failed.
#include <QByteArray>
#include <QString>

class TAnswerSink;

class TAnswerFrameReader
{
public:
    explicit TAnswerFrameReader(TAnswerSink& sink) : FSink(sink) {}

    // Takes the next bytes of the body (cut anywhere). False once the body is malformed (an
    // unknown frame, a bad length, bytes after the end); Error() then says why.
    bool Feed(const char* data, qsizetype size);

    // Whether the E frame has come; Result() and Message() are its contents then.
    bool Ended() const { return FEnded; }
    int Result() const { return FResult; }
    const QString& Message() const { return FMessage; }
    const QString& Error() const { return FError; }
    // Bytes of answer handed to the sink since the last restart.
    qint64 AnswerBytes() const { return FAnswerBytes; }

    // The largest end frame read: a result and a message, never an answer.
    static constexpr quint32 kMaxEndBytes = 1u << 20;

private:
    bool Fail(const QString& why);
    bool EndFrame();

    TAnswerSink& FSink;
    char FHead[9] = {};
    int FHeadFill = 0;
    char FType = 0;
    quint32 FLeft = 0; // payload bytes still to come of the current frame
    bool InPayload = false;
    QByteArray FEnd;
    bool FEnded = false;
    bool FBroken = false;
    int FResult = -1;
    QString FMessage;
    QString FError;
    qint64 FAnswerBytes = 0;
};
