#include "childexec.h"

#include <unistd.h>

void ExecChild(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Only async-signal-safe calls are allowed between fork and exec in a threaded parent.
    _exit(127);
}
