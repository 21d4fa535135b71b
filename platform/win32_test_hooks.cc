// Test builds only. A GUI program has no console through which a control
// event could reach it, so a test asks for one by creating the file
// "%TEMP%\onefile-test-ctrl-<this process id>" holding the control type; the
// registered handler then runs on the hooks' thread, as the system would run
// it, and the process ends as the system's default handling ends it.
#include <windows.h>

#include <stdio.h>

#include "platform/win32_console.h"
#include "platform/win32_test_hooks.h"

// How the system ends a process whose handlers all leave the event to it.
enum : DWORD { ENDED_BY_CONTROL_EVENT = 0xC000013A };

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
    os_console_handler handler = shared_console_handler.load();
    if (handler == nullptr || handler(type) == 0) {
      ExitProcess(ENDED_BY_CONTROL_EVENT);
    }
    return 0;
  }
}

void start_test_hooks() {
  CloseHandle(CreateThread(nullptr, 0, deliver_requested_control_event, nullptr,
                           0, nullptr));
}
