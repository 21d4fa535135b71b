// A main module whose run_code is a forwarder (see forwarder.def): the
// loader would resolve it in kernel32, not in this DLL.
extern "C" __declspec(dllexport) int helper(void) { return 1; }
