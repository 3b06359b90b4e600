#pragma once
// pxlm-host check: looks over an installation and says, one line each in Chinese, what is well
// and what is not; exit 0 when everything is, 1 otherwise. The checks are a list: a new check is
// one more entry of Checks() (a function that gives its lines), nothing else changes.
#include "hostoptions.h"

#include <QString>
#include <functional>
#include <vector>

namespace checkcommand {

struct TCheckLine
{
    bool Ok = false;
    QString Text;
};

struct TCheck
{
    const char* Name; // for tests and for whoever reads the code
    std::function<std::vector<TCheckLine>(const THostOptions&)> Run;
};

// The checks in the order they run.
const std::vector<TCheck>& Checks();

// Runs every check and prints its lines ("正常　…" or "异常　…"); the exit code.
int RunCheck(const THostOptions& options);

} // namespace checkcommand
