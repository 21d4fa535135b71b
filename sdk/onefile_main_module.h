/* The contract between a single-file launcher and the application's main
 * module: the DLL that is the first file of the attached archive.
 *
 * Export one function, run_code, by name:
 *
 *     #include "onefile_main_module.h"
 *     ONEFILE_MAIN_MODULE_ENTRY {
 *       ... argc and argv as the application's own ...
 *       return 0;
 *     }
 *
 * What the main module may rely on when run_code is called:
 * - Every file of the archive has been unpacked into a fresh folder below the
 *   user's temporary folder before this process started; the main module was
 *   loaded from there, that folder is registered as a DLL directory, and the
 *   modules the main module imports are looked for first beside it. Find the
 *   folder as the directory of the main module's own file.
 * - argc and argv are this process's own arguments as the C runtime split its
 *   command line: argv[0] is the launcher's path, the other arguments are
 *   those the user gave, in order, with empty ones dropped. The argv[0] the
 *   user's command line gave is in ONEFILE_ENV_ORIGINAL_ARGV0.
 * - The four variables that onefile_format.h names (ONEFILE_ENV_*) stand in
 *   the environment.
 * - The value run_code returns becomes the exit code of the whole run, all
 *   32 bits of it.
 * - The launcher installs no console control handler in this process. When
 *   this process ends, the launcher that started it removes the unpacked
 *   folder: keep nothing there that must outlive the run. On Ctrl+C or
 *   closing the console, the launcher gives this process 5 seconds to end
 *   before it ends it; at logoff or shutdown, 2 seconds (this process hears
 *   of the session's end for its own windows at the same time).
 */
#ifndef ONEFILE_MAIN_MODULE_H
#define ONEFILE_MAIN_MODULE_H

#include <stdint.h>

#include "onefile_format.h"

#ifdef __cplusplus
#define ONEFILE_EXTERN_C extern "C"
#else
#define ONEFILE_EXTERN_C
#endif

/* The entry's declaration: exported by name, C linkage, the platform's
 * default calling convention on x64. */
#define ONEFILE_MAIN_MODULE_ENTRY                                       \
  ONEFILE_EXTERN_C __declspec(dllexport) int32_t run_code(int32_t argc, \
                                                          wchar_t** argv)

#endif
