#pragma once
// The child's side of a bench that runs a program in a process of its own and measures it from
// outside (its peak memory, its end): called after fork(), never returns.
#include <string>
#include <vector>

// Replaces the child with args[0] run with args; ends the child with 127 when it cannot.
[[noreturn]] void ExecChild(const std::vector<std::string>& args);
