// The end-to-end tests' Windows-side runner. Under the compatibility layer a
// Unix exit status keeps only 8 bits and the temporary folder comes from the
// layer's own settings; this program sets TEMP and TMP, starts a program,
// waits for it and writes its whole 32-bit exit code to a file. It also
// tells the short (8.3) form the system gives a path, which the tests
// compare with what the launcher publishes rather than compute it.
//
//   onefile-run <result file> <temp folder> <program> [arguments...]
//   onefile-run <result file> <temp folder> --raw <program> <command line>
//
// With ONEFILE_RUN_END_AFTER_MS the program is ended (exit code 9) when it
// still runs that many milliseconds after it started.
//   onefile-run --short-path <path>     (UTF-8 on standard output)
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "common/utf8.h"
#include "onefile_format.h"
#include "platform/platform.h"
#include "supervision/command_line.h"

static int print_short_path(const char16_t* path) {
  char16_t short_path[32768];
  uint32_t length = os_get_short_path_name(path, short_path, 32768);
  if (length == 0 || length >= 32768) {
    fprintf(stderr, "onefile-run: no short form (error %u)\n",
            os_get_last_error());
    return 65;
  }
  static char utf8[3 * 32768];
  size_t bytes = utf16_to_utf8(short_path, utf8, sizeof utf8);
  fwrite(utf8, 1, bytes, stdout);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::u16string((char16_t*)argv[1]) == u"--short-path") {
    return print_short_path((char16_t*)argv[2]);
  }
  if (argc < 4) {
    fputs("usage: onefile-run <result> <temp> [--raw] <program> [args...]\n",
          stderr);
    return 64;
  }
  char16_t** args = reinterpret_cast<char16_t**>(argv);
  os_set_environment_variable(u"TEMP", args[2]);
  os_set_environment_variable(u"TMP", args[2]);
  // A parent marker that names this process: a live process of another
  // program.
  if (_wgetenv(L"ONEFILE_RUN_MARK_SELF") != nullptr) {
    std::u16string own;
    for (char c : std::to_string(os_get_current_process_id()))
      own += (char16_t)c;
    os_set_environment_variable(u"" ONEFILE_ENV_PARENT, own.c_str());
  }
  const char16_t* program;
  if (std::u16string(args[3]) == u"--raw") {
    if (argc != 6) return 64;
    program = args[4];
    std::u16string line = args[5];
    char16_t* buffer = child_command_line();
    for (size_t i = 0; i <= line.size(); i++) buffer[i] = line.c_str()[i];
  } else {
    program = args[3];
    build_child_command_line(args + 3, argc - 3);
  }
  os_std_handles std_handles = {os_get_std_handle(OS_STD_INPUT),
                                os_get_std_handle(OS_STD_OUTPUT),
                                os_get_std_handle(OS_STD_ERROR)};
  os_process_information started = {};
  if (!os_create_process(program, child_command_line(), &std_handles,
                         &started)) {
    fprintf(stderr, "onefile-run: cannot start the program (error %u)\n",
            os_get_last_error());
    return 65;
  }
  os_close_handle(started.thread);
  // Ended from outside after so many milliseconds, as a user's End task or a
  // CI timeout ends it.
  if (const wchar_t* end_after = _wgetenv(L"ONEFILE_RUN_END_AFTER_MS")) {
    uint32_t milliseconds = (uint32_t)wcstoul(end_after, nullptr, 10);
    if (os_wait_for_single_object(started.process, milliseconds) !=
        OS_WAIT_OBJECT_0) {
      os_terminate_process(started.process, 9);
    }
  }
  os_wait_for_single_object(started.process, OS_INFINITE);
  uint32_t code = 0;
  bool read = os_get_exit_code_process(started.process, &code);
  FILE* result = _wfopen(argv[1], L"wb");
  if (result == nullptr) return 66;
  if (read) {
    fprintf(result, "exit_code=%u\npid=%u\n", code, started.process_id);
  } else {
    fprintf(result, "exit_code=unreadable\n");
  }
  fclose(result);
  return 0;
}
