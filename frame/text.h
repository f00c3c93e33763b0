#pragma once
// Text of string elements, formatted by the Windows formatter the host
// platform provides (the modules carry no C runtime).
#include "frame/abi.h"

extern "C" __attribute__((dllimport)) int __cdecl wsprintfA(char* buffer, const char* format, ...);
