// The launcher's entry as Windows starts it: a GUI-subsystem program with the
// wide entry, whose four arguments the launcher does not use.
#include <signal.h>
#include <stdlib.h>
#include <windows.h>

#include "platform/platform.h"
#ifdef ONEFILE_TEST_HOOKS
#include "platform/win32_test_hooks.h"
#endif

// The runtime of a GUI program may show a dialog on abort and wait for a
// click that never comes; end with the abort status at once instead.
static void end_on_abort(int) { _exit(3); }

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  signal(SIGABRT, end_on_abort);
#ifdef ONEFILE_TEST_HOOKS
  start_test_hooks();
#endif
  return launcher_main();
}
