/*
 * Counts requests and refusals and writes all figures out as Prometheus text. Request and Refused
 * update two maps under FLock. Text holds the same lock throughout, so the maps stand still while
 * it formats them, but the atomic counters are loaded one by one and may move in between.
 */
#include "servermetrics.h"

#include <sstream>

void TServerMetrics::Request(const std::string& name, bool ok, double seconds)
{
    std::lock_guard lock(FLock);
    // The first use of a name creates a zeroed series and nothing removes one, so every distinct
    // name adds lines to the output for good.
    TSeries& s = FSeries[name];
    (ok ? s.Ok : s.Failed)++;
    s.Sum += seconds;
    // Buckets are cumulative, as the format wants: 0.03 s raises the nine from 0.05 to 30, and 40
    // s raises none.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++s.Buckets[i];
}

void TServerMetrics::Refused(const std::string& reason)
{
    std::lock_guard lock(FLock);
    ++FRefused[reason];
}

std::string TServerMetrics::Text(const std::string& gauges) const
{
    std::ostringstream out;
    std::lock_guard lock(FLock);
    // Service names are ours or were checked by the server before they got here; quotes and
    // backslashes could not break the format anyway, but a name is escaped all the same.
    auto label = [](const std::string& v) {
        std::string e;
        // The name a"b comes out as a\"b, and a line break as a backslash and an n, which keeps
        // the sample on one line.
        for (char c : v) {
            if (c == '"' || c == '\\')
                e += '\\';
            if (c == '\n')
                e += "\\n";
            else
                e += c;
        }
        return e;
    };
    out << "# HELP pxlm_requests_total Requests answered, by service or route and result.\n"
           "# TYPE pxlm_requests_total counter\n";
    for (const auto& [name, s] : FSeries) {
        out << "pxlm_requests_total{service=\"" << label(name) << "\",result=\"ok\"} " << s.Ok
            << "\n";
        out << "pxlm_requests_total{service=\"" << label(name) << "\",result=\"failed\"} "
            << s.Failed << "\n";
    }
    out << "# HELP pxlm_request_seconds Time from a request's head to its answer's end.\n"
           "# TYPE pxlm_request_seconds histogram\n";
    // A second pass over the map, since the lines of one metric have to stay together under their
    // TYPE line.
    for (const auto& [name, s] : FSeries) {
        for (size_t i = 0; i < kBuckets.size(); ++i)
            out << "pxlm_request_seconds_bucket{service=\"" << label(name) << "\",le=\""
                << kBuckets[i] << "\"} " << s.Buckets[i] << "\n";
        // The +Inf bucket has to equal the count. With four requests, one of them taking 40 s, the
        // bucket for 30 shows 3 and this one 4.
        out << "pxlm_request_seconds_bucket{service=\"" << label(name) << "\",le=\"+Inf\"} "
            << s.Ok + s.Failed << "\n";
        out << "pxlm_request_seconds_sum{service=\"" << label(name) << "\"} " << s.Sum << "\n";
        out << "pxlm_request_seconds_count{service=\"" << label(name) << "\"} " << s.Ok + s.Failed
            << "\n";
    }
    out << "# HELP pxlm_refused_total Requests and connections refused, by reason.\n"
           "# TYPE pxlm_refused_total counter\n";
    for (const auto& [reason, n] : FRefused)
        out << "pxlm_refused_total{reason=\"" << label(reason) << "\"} " << n << "\n";
    // The caller's `gauges` text is appended unchanged, so it has to be whole lines in the same
    // format.
    out << "# TYPE pxlm_logins_total counter\npxlm_logins_total " << Logins.load() << "\n"
        << "# TYPE pxlm_login_failures_total counter\npxlm_login_failures_total "
        << LoginFailures.load() << "\n"
        << "# TYPE pxlm_logouts_total counter\npxlm_logouts_total " << Logouts.load() << "\n"
        << "# TYPE pxlm_pushes_total counter\npxlm_pushes_total " << Pushes.load() << "\n"
        << "# HELP pxlm_runs_swept_total Runs of lost engines ended by this instance.\n"
        << "# TYPE pxlm_runs_swept_total counter\npxlm_runs_swept_total " << RunsSwept.load()
        << "\n"
        << "# HELP pxlm_sessions_open Sessions not expired, over every instance.\n"
        << "# TYPE pxlm_sessions_open gauge\npxlm_sessions_open " << SessionsOpen.load() << "\n"
        << "# TYPE pxlm_connections_open gauge\npxlm_connections_open " << Connections.load()
        << "\n"
        << gauges;
    return out.str();
}
