#pragma once
// pxlm-host check: looks over an installation and says, one line each in Chinese, what is well
// and what is not; exit 0 when everything is (a 注意 line works today but needs doing soon), 1
// otherwise. The checks are a list: a new check is
// one more entry of Checks() (a function that gives its lines), nothing else changes.
#include "hostoptions.h"
#include "installchecks.h"

#include <QString>
#include <functional>
#include <vector>

namespace checkcommand {

using installchecks::TCheckLine;

struct TCheck
{
    const char* Name; // for tests and for whoever reads the code
    std::function<std::vector<TCheckLine>(const THostOptions&)> Run;
};

// The checks in the order they run.
const std::vector<TCheck>& Checks();

// Runs every check and prints its lines ("正常　…", "注意　…" or "异常　…"); the exit code: 0
// when no line is 异常.
int RunCheck(const THostOptions& options);

} // namespace checkcommand
