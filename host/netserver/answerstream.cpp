#include "answerstream.h"

#include "wireframes.h"

#include <future>
#include <stdexcept>

namespace netserver {

namespace {
// Small answers go out in one piece with their end frame; large ones in pieces of about this.
constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr const char* kFramesType = "application/x-pxlm-frames";
} // namespace

TAnswerStream::TAnswerStream(TExchange& ex, net::any_io_executor executor, bool gzip,
                             const std::atomic<bool>& stopping)
    : FEx(ex), FExecutor(std::move(executor)), FGzip(gzip), FStopping(stopping)
{
    // Fastest level: the answers are XML, which shrinks well even so, and the time goes to
    // every byte of a large list.
    if (FGzip &&
        deflateInit2(&FZ, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        FGzip = false;
}

TAnswerStream::~TAnswerStream()
{
    if (FGzip)
        deflateEnd(&FZ);
}

void TAnswerStream::Restart()
{
    wireframes::Append(FPending, 'R', {});
}

void TAnswerStream::Write(const char* data, qsizetype size)
{
    if (FBroken)
        throw std::runtime_error("the client went away");
    wireframes::Append(FPending, 'D', std::string_view(data, size_t(size)));
    if (FPending.size() >= kFlushBytes)
        Flush();
}

std::string TAnswerStream::Pack(std::string_view in, bool last)
{
    if (!FGzip)
        return std::string(in);
    std::string out;
    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    FZ.avail_in = uInt(in.size());
    char buf[64 * 1024];
    do {
        FZ.next_out = reinterpret_cast<Bytef*>(buf);
        FZ.avail_out = sizeof buf;
        // A sync flush after every batch: the client can read what came so far at once.
        deflate(&FZ, last ? Z_FINISH : Z_SYNC_FLUSH);
        out.append(buf, sizeof buf - FZ.avail_out);
    } while (FZ.avail_out == 0);
    return out;
}

net::awaitable<bool> TAnswerStream::Send(bool last)
{
    // Plain statements around each co_await: gcc 12 miscompiles them inside conditions.
    bool ok = true;
    if (!FEx.Begun())
        ok = co_await FEx.Begin(http::status::ok, kFramesType, FGzip);
    if (ok)
        ok = co_await FEx.Chunk(FPacked);
    if (ok && last)
        ok = co_await FEx.End();
    co_return ok;
}

void TAnswerStream::Flush()
{
    FPacked = Pack(FPending, false);
    FPending.clear();
    std::future<bool> sent = net::co_spawn(FExecutor, Send(false), net::use_future);
    bool ok = false;
    // The network threads are gone when the process stops: then nothing will send it.
    while (sent.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
        if (FStopping.load())
            break;
    if (!FStopping.load()) {
        try {
            ok = sent.get();
        } catch (const std::exception&) {
        }
    }
    FPacked.clear();
    if (!ok) {
        FBroken = true;
        throw std::runtime_error("the client went away");
    }
}

net::awaitable<bool> TAnswerStream::Finish(int result, const QString& message)
{
    if (FBroken)
        co_return false;
    wireframes::Append(FPending, 'E', wireframes::EndPayload(result, message));
    FPacked = Pack(FPending, true);
    FPending.clear();
    const bool ok = co_await Send(true);
    FPacked.clear();
    co_return ok;
}

} // namespace netserver
