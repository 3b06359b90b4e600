#pragma once
// pxlm-server's network side: HTTPS (HTTP/1.1, TLS 1.2 or newer) answering the business
// services to desktops and engines that logged in to it (docs/deployment.md, "The wire").
#include "filelimit.h"
#include "serverconfig.h"

#include <QString>
#include <memory>

class TServerMetrics;

namespace netserver {
struct TNetState;
}

class TNetServer
{
public:
    explicit TNetServer(const TServerConfig& config);
    ~TNetServer();
    TNetServer(const TNetServer&) = delete;
    TNetServer& operator=(const TNetServer&) = delete;

    // Opens the pool and the TLS context and starts listening (a port of 0 takes a free one);
    // false with *error.
    bool Start(QString* error);
    int Port() const;
    // Stops taking connections, ends those open and waits for the threads.
    void Stop();
    TServerMetrics& Metrics();
    // The open files this process may hold, as Start left them (raised for max_connections
    // and the pool as far as the hard limit goes).
    const TFileLimit& FileLimit() const { return FFileLimit; }

private:
    std::unique_ptr<netserver::TNetState> F;
    TFileLimit FFileLimit;
    bool FStarted = false;
};
