// pxlm-server's memory per idle desktop connection, the server a process of its own (a fresh
// one for each row) on the database "pxlm" of scripts/with-pg.sh's cluster, as its role
// pxlm_server, with its default threads and pool. Each connection does its work, then stays
// open and idle, as a window between its polls; the figure is the server's resident memory
// after all of them, less before, over their number.
//
//   TLS + /health            the transport's own cost, no database work (the baseline)
//   a window's opening calls  Host_UserAccounts, Get_PXLM_Ztz, UserDefaultGet, PXLM_lastchange
//                            and a month's PXLM_list of three account sets, on one login's token
//   the same, MALLOC_ARENA_MAX=2  glibc held to two heaps, against one a network thread
//   the same, then the change stream  GET /v1/events on the same connection, left open (an idle
//                            window through the server holds this one connection)
//
// Usage (through with-pg.sh, which names the program, certificate and password):
//   bash scripts/with-pg.sh build/bin/bench_netidle [CONNECTIONS] [PXLM-SERVER]
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using TStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct TServer
{
    pid_t Pid = 0;
    int Port = 0;
};

// Starts pxlm-server on a free port; its log tells the port.
TServer Start(const std::string& program, const std::string& dir, const char* arenas)
{
    const std::string config = dir + "/server.conf", log = dir + "/server.log";
    std::string cluster = Env("PXLM_TEST_PG");
    {
        std::ofstream out(config);
        out << "listen = 127.0.0.1:0\ndatabase = " << cluster
            << " user=pxlm_server dbname=pxlm\ntls_cert = " << Env("PXLM_SERVER_CERT")
            << "\ntls_key = " << Env("PXLM_SERVER_KEY")
            << "\nhash_mem_kib = 8192\nhash_ops = 1\nlog_file = " << dir << "/requests.log\n";
    }
    std::remove(log.c_str());
    TServer s;
    s.Pid = fork();
    if (s.Pid == 0) {
        if (arenas)
            setenv("MALLOC_ARENA_MAX", arenas, 1);
        freopen(log.c_str(), "w", stderr);
        execl(program.c_str(), program.c_str(), "--config", config.c_str(), nullptr);
        _exit(127);
    }
    const std::regex port(R"(\(port (\d+)\))");
    for (int i = 0; i < 400 && !s.Port; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::smatch m;
        if (std::regex_search(text, m, port))
            s.Port = std::stoi(m[1]);
    }
    return s;
}

class TClient
{
public:
    TClient(net::io_context& io, int port) : FIo(io), FPort(port)
    {
        FCtx.load_verify_file(Env("PXLM_SERVER_CA"));
        FCtx.set_verify_mode(ssl::verify_peer);
    }
    std::unique_ptr<TStream> Connect()
    {
        auto s = std::make_unique<TStream>(FIo, FCtx);
        beast::get_lowest_layer(*s).connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(FPort)));
        s->handshake(ssl::stream_base::client);
        return s;
    }
    // One request; the answer's status (its body read and dropped unless `body` is given).
    static int Send(TStream& s, http::verb verb, const std::string& target, const std::string& body,
                    const std::string& token, std::string* answer = nullptr)
    {
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1");
        if (!token.empty())
            req.set(http::field::authorization, "Bearer " + token);
        if (verb == http::verb::post) {
            req.body() = body;
            req.prepare_payload();
        }
        http::write(s, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::uint64_t(1) << 32);
        http::read(s, buffer, parser);
        if (answer)
            *answer = parser.get().body();
        return int(parser.get().result_int());
    }

private:
    net::io_context& FIo;
    ssl::context FCtx{ssl::context::tls_client};
    int FPort;
};

const char* kList = "<Params><FundID>1,2,3</FundID><sBegin>2026-12-01</sBegin>"
                    "<sEnd>2026-12-31</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>";

// Opens the change stream on the connection and reads its head; false when the server has none.
bool OpenStream(TStream& s, const std::string& token)
{
    http::request<http::empty_body> req{http::verb::get, "/v1/events?after=-1&sets=1,2,3", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token);
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    http::read_header(s, buffer, parser);
    return parser.get().result_int() == 200;
}

void WindowCalls(TStream& s, const std::string& token)
{
    const std::pair<const char*, const char*> calls[] = {
        {"Host_UserAccounts", "<Params/>"},
        {"Get_PXLM_Ztz", "<Params/>"},
        {"UserDefaultGet", "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>"},
        {"PXLM_lastchange", "<Params/>"},
        {"PXLM_list", kList},
    };
    for (const auto& [service, params] : calls)
        TClient::Send(s, http::verb::post, std::string("/v1/call/") + service, params, token);
}

// KB per idle connection after `connections` of them did `work`.
double Measure(const std::string& program, const std::string& dir, int connections, bool window,
               const char* arenas, bool stream = false)
{
    TServer server = Start(program, dir, arenas);
    if (!server.Port) {
        std::fprintf(stderr, "pxlm-server did not start (see %s/server.log)\n", dir.c_str());
        return -1;
    }
    net::io_context io;
    TClient client(io, server.Port);
    std::string token;
    {
        auto s = client.Connect();
        std::string answer;
        const int status =
            TClient::Send(*s, http::verb::post, "/v1/login",
                          "{\"user\":\"1\",\"password\":\"" + Env("PXLM_SERVER_PASSWORD") +
                              "\",\"kind\":\"desktop\"}",
                          {}, &answer);
        std::smatch m;
        if (status == 200 && std::regex_search(answer, m, std::regex("\"token\":\"([^\"]+)\"")))
            token = m[1];
        // One connection's work first, so that what every process makes once is not counted.
        if (window)
            WindowCalls(*s, token);
        TClient::Send(*s, http::verb::get, "/health", {}, {});
        if (stream && !OpenStream(*s, token)) {
            kill(server.Pid, SIGKILL);
            waitpid(server.Pid, nullptr, 0);
            return -1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = RssKb(server.Pid);
    std::vector<std::unique_ptr<TStream>> idle;
    for (int i = 0; i < connections; ++i) {
        idle.push_back(client.Connect());
        if (window)
            WindowCalls(*idle.back(), token);
        else
            TClient::Send(*idle.back(), http::verb::get, "/health", {}, {});
        if (stream)
            OpenStream(*idle.back(), token);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = RssKb(server.Pid);
    kill(server.Pid, SIGKILL);
    waitpid(server.Pid, nullptr, 0);
    return double(after - before) / connections;
}

} // namespace

int main(int argc, char** argv)
{
    const int connections = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::string program = argc > 2 ? argv[2] : Env("PXLM_SERVER_PROGRAM");
    if (program.empty() || Env("PXLM_TEST_PG").empty() || Env("PXLM_SERVER_CA").empty()) {
        std::fprintf(stderr, "run through scripts/with-pg.sh with pxlm-server built\n");
        return 2;
    }
    char dir[] = "/tmp/bench_netidle.XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::printf("| %d idle connections | KB each |\n|---|---:|\n", connections);
    const double base = Measure(program, dir, connections, false, nullptr);
    std::printf("| TLS + /health (baseline) | %.1f |\n", base);
    std::fflush(stdout);
    const double window = Measure(program, dir, connections, true, nullptr);
    std::printf("| a window's opening calls | %.1f |\n", window);
    std::fflush(stdout);
    const double two = Measure(program, dir, connections, true, "2");
    std::printf("| the same, MALLOC_ARENA_MAX=2 | %.1f |\n", two);
    std::fflush(stdout);
    const double streams = Measure(program, dir, connections, true, nullptr, true);
    if (streams < 0)
        std::printf("| the same, then the change stream | (no change stream on this server) |\n");
    else
        std::printf("| the same, then the change stream | %.1f |\n", streams);
    std::printf("window / baseline: %.2fx\n", window / base);
    return 0;
}
