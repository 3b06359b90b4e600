#pragma once
// The run list's columns on a bench's list frame: the monitor's nine column specifications and
// the captions of its two coded columns, for the benches that measure what the run list does.
#include "baselistframe.h"
#include "columnspec.h"

namespace BenchRuns {

inline void SetUpRunListColumns(TBaseListFrame& frame)
{
    const char* specs[][2] = {
        {"l_ztbh", "width=80;title=账套编号;align=left"},
        {"vc_name", "width=120;title=账套名称;align=left"},
        {"l_zzfs", "Width=80;Title=做账方式;align=center"},
        {"d_ywrq", "width=80;title=业务日期;align=center"},
        {"d_kszxrq", "width=120;title=开始执行时间;align=left"},
        {"d_jszxrq", "width=120;title=最后执行时间;align=left"},
        {"l_zt", "Width=80;Title=状态;align=center"},
        {"vc_zxbz", "width=150;title=执行步骤;align=left"},
        {"vc_zzr", "width=120;title=做账人;align=left"},
    };
    frame.SetLookField("l_id");
    for (const auto& s : specs)
        frame.ApplyColumnSpec(frame.FindColumn(QString::fromUtf8(s[0]), true),
                              QString::fromUtf8(s[1]));
    SetColumnKeyCaptions(frame.FindColumn("l_zzfs", false), "1,2", "手工做账,工具做账");
    SetColumnKeyCaptions(frame.FindColumn("l_zt", false), "0,1,2", "正在执行,执行成功,执行失败");
}

} // namespace BenchRuns
