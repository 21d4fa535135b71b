// The launcher's entry as Windows starts it: a GUI-subsystem program with the
// wide entry, whose four arguments the launcher does not use.
#include <signal.h>
#include <stdlib.h>
#include <windows.h>

#include "launcher/launcher_main.h"

// The runtime of a GUI program may show a dialog on abort and wait for a
// click that never comes; end with the abort status at once instead.
static void end_on_abort(int) { _exit(3); }

#ifdef ONEFILE_TEST_HOOKS
#include <stdio.h>

#include "platform/win32_test_hooks.h"

// Test builds only. A GUI program has no console through which a control
// event could reach it, so a test asks for one by creating the file
// "%TEMP%\onefile-test-ctrl-<this process id>" holding the control type; the
// registered handler then runs on this thread, as the system would run it,
// and the process ends as the system's default handling ends it.
static DWORD WINAPI deliver_requested_control_event(void*) {
  wchar_t request[MAX_PATH + 64];
  DWORD length = GetTempPathW(MAX_PATH, request);
  if (length == 0 || length >= MAX_PATH) return 0;
  swprintf(request + length, 64, L"onefile-test-ctrl-%lu",
           GetCurrentProcessId());
  for (;;) {
    Sleep(20);
    FILE* file = _wfopen(request, L"rb");
    if (file == nullptr) continue;
    unsigned long type = 0;
    if (fscanf(file, "%lu", &type) != 1) type = 0;
    fclose(file);
    _wremove(request);
    if (!deliver_console_event_for_tests(type)) ExitProcess(0xC000013A);
    return 0;
  }
}
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  signal(SIGABRT, end_on_abort);
#ifdef ONEFILE_TEST_HOOKS
  CloseHandle(CreateThread(nullptr, 0, deliver_requested_control_event, nullptr,
                           0, nullptr));
#endif
  return launcher_main();
}
