#pragma once
// Where a command's password for pxlm-server comes from: PXLM_PASSWORD (for scripts), or else
// the terminal with echo off. Never the command line, which every user of the machine can read.
#include "serverclient.h"

namespace passwordprompt {
// The environment variable that scripts put the password in.
inline constexpr const char* kPasswordVariable = "PXLM_PASSWORD";

// The password from PXLM_PASSWORD when it is set; false otherwise.
bool FromEnvironment(QString& password);
// PXLM_PASSWORD, or else asked for on the terminal (false with a message when there is none).
TPasswordSource Terminal();
} // namespace passwordprompt
