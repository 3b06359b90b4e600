#pragma once
// pxlm-server's network side: HTTPS (HTTP/1.1, TLS 1.2 or newer) answering the business
// services to desktops and engines that logged in to it (docs/deployment.md, "The wire").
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

private:
    std::unique_ptr<netserver::TNetState> F;
    bool FStarted = false;
};
