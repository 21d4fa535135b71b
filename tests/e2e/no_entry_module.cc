// A main module that forgot its entry: it exports something else.
#include <stdint.h>

extern "C" __declspec(dllexport) int32_t run(int32_t, wchar_t**) { return 0; }
