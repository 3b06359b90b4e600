#pragma once
// A service's answer on its way to the wire: the sink the server's call writes into on a pool
// worker, which frames the pieces (wireframes.h), compresses them when the client asked, and
// hands each batch to the connection's strand to send, waiting for it to leave (so a slow reader
// holds back the query instead of piling the answer up in memory). A piece that cannot be sent
// throws: the call then stops and rolls back.
#include "netserverimpl.h"
#include "qmxml.h"

#include <zlib.h>

namespace netserver {

class TAnswerStream : public TAnswerSink
{
public:
    TAnswerStream(TExchange& ex, net::any_io_executor executor, bool gzip,
                  const std::atomic<bool>& stopping);
    ~TAnswerStream() override;
    void Restart() override;
    void Write(const char* data, qsizetype size) override;

    // Back on the strand after the call: the end frame and the end of the body.
    net::awaitable<bool> Finish(int result, const QString& message);
    bool Broken() const { return FBroken; }

private:
    // Worker side: sends what is pending and waits for it.
    void Flush();
    net::awaitable<bool> Send(bool last);
    std::string Pack(std::string_view in, bool last);

    TExchange& FEx;
    net::any_io_executor FExecutor;
    bool FGzip;
    z_stream FZ{};
    std::string FPending;
    std::string FPacked;
    bool FBroken = false;
    const std::atomic<bool>& FStopping;
};

} // namespace netserver
