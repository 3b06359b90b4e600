/*
 * Reads the process's open-file limits, lifts the soft one towards a wanted count, and words a
 * warning when the resulting figure still falls short.
 */
#include "filelimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace filelimit {

TFileLimit Raise(qint64 needed)
{
    TFileLimit r;
    r.Needed = needed;
    rlimit lim{};
    // On failure Soft and Hard stay 0, so any positive need counts as not met.
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return r;
    const auto hard =
        lim.rlim_max == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(lim.rlim_max);
    const auto soft =
        lim.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(lim.rlim_cur);
    r.Hard = hard;
    r.Soft = soft;
    if (soft < needed) {
        rlimit raised = lim;
        // Needing 5000 under a hard limit of 4096 asks for 4096, as a soft limit may not exceed
        // the hard one.
        raised.rlim_cur = rlim_t(std::min(needed, hard));
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            r.Soft = qint64(raised.rlim_cur);
    }
    return r;
}

QString Warning(const TFileLimit& limit, int maxConnections)
{
    if (limit.Enough())
        return {};
    return QStringLiteral(
               "本进程最多只能打开 %1 个文件，max_connections = %2 的连接加数据库连接需要 "
               "%3 个：超出的连接得不到回答。请在服务单元中设 LimitNOFILE=%3 或更大，"
               "或调小 max_connections")
        .arg(limit.Soft)
        .arg(maxConnections)
        .arg(limit.Needed);
}

} // namespace filelimit
