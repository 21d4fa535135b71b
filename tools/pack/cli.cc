/*
 * Parses the onefile-pack command line and dispatches it. run_command_line picks the command from
 * the first argument. Each command function parses the rest with parse_arguments against its own
 * option table, prints its help text when asked, and turns a wrong command line into a message and
 * kExitUsage through usage_error. Otherwise it hands typed values to run_pack, run_exe, run_list,
 * run_verify or run_extract. Requested help goes to console.out and usage errors to console.err.
 */
#include "cli.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "version_info.h"

namespace onefile {
namespace {

// Printed to console.out for -h, --help or help, and to console.err when no command is given.
// Tests match its first line.
constexpr char kMainHelp[] =
    R"(Usage: onefile-pack <command> [<arguments>]

Builds and inspects the archive that a onefile launcher carries and unpacks,
and makes executables of application folders.

Commands:
  exe <folder> --main <name> -o <output.exe>
                                            make an executable: the folder's
                                            archive in a copy of a launcher
  pack <folder> --main <name> -o <output>   write an archive of a folder
  list <file>                               list the entries of an archive
  verify <file>                             check an archive completely
  extract <file> <folder>                   write an archive's files out

<file> is an archive or an executable carrying one as resource RT_RCDATA 27.
Run 'onefile-pack <command> --help' for the details of a command.
Exit status: 0 on success, 1 when the work failed or was refused, 2 for a
wrong command line.
)";

// Shown by "pack --help". A test looks for "the main module first" and "ordinal comparison of
// their UTF-16" in it, so rewording must keep those phrases.
constexpr char kPackHelp[] =
    R"(Usage: onefile-pack pack <folder> --main <name> -o <output>
                         [--allow-missing-dll <name>]...

Writes every file below <folder> into the archive <output>.

  --main <name>          the main module, relative to <folder> (usually just
                         the DLL's file name): a 64-bit Windows DLL that
                         exports run_code; it becomes the first entry
  -o, --output <output>  the archive to write
  --allow-missing-dll <name>
                         accept that this DLL is missing from the folder
                         (see below); may be given more than once
  -h, --help             show this help

Order of entries: the main module first; then, depth-first from <folder>,
each folder's files sorted by an ordinal comparison of their UTF-16 names,
then its subfolders in the same order, each in full before the next. The
same folder always gives the same bytes. Empty folders are not stored; names
are stored in UTF-16 with '\' between folder names.

Symbolic links that stay inside <folder> are followed, and each real folder
is packed once: a second path to a folder already packed is refused.

DLLs: the imports and delay-load imports of the main module, and of every
64-bit DLL the folder carries, must be found, either as a DLL that Windows
itself provides (kernel32, user32, msvcrt, ucrtbase, the api-ms-win-* sets
and the like) or as a file of that name beside the importing DLL or at the
top of <folder>. A missing DLL is an error, since the application would fail
at run time on every machine that lacks it ("load DLL"): carry it, or link
its code into the module (MinGW's runtime DLLs, libstdc++-6, libgcc_s_seh-1
and libwinpthread-1: link with -static). When the target machines have it
installed elsewhere (a vendor's runtime, say), --allow-missing-dll <name>
turns that one DLL's error into a warning. Delay-loaded DLLs count too: the
call that needs one fails just the same.

Nothing is written, and every reason is reported, when the main module is
missing, not a 64-bit DLL, without a run_code export or with one that only
forwards to another DLL; when a DLL is missing as above; when a name could
not be unpacked safely on Windows (absolute, with a drive letter or colon,
with "." or ".." or empty components, longer than 1023 UTF-16 units or a
component longer than 255, with a backslash inside a name, with
< > : " | ? * or control characters, ending in a dot or a space, a device
name such as CON or LPT1 with or without extension, or equal to another name
but for letter case); when a link leads out of the folder, loops or is a
second path to a folder; when a file cannot be read; when the archive would
be larger than 4294967295 bytes, the most a launcher's resource can hold;
or when <output> lies inside <folder>. The archive is written under a
temporary name beside <output> and renamed into place when complete; an
interruption (SIGINT, SIGTERM) removes the temporary file.
)";

// Shown by "exe --help". The options listed here are the ones in exe_command's option table.
constexpr char kExeHelp[] =
    R"(Usage: onefile-pack exe <folder> --main <name> -o <output.exe>
                        [--launcher <file>] [--cached] [--replace]
                        [--icon <file.ico>] [--company <text>]
                        [--product <text>] [--version <a.b.c.d>]
                        [--original-filename <text>]
                        [--allow-missing-dll <name>]...

Makes a Windows executable of <folder>: a copy of a ready launcher with the
folder's archive (as 'pack' writes it) in resource RT_RCDATA 27, in the
language of the launcher's other resources. No compiler is needed.

  --main <name>          the main module, relative to <folder>, as for pack
  -o, --output <file>    the executable to write
  --launcher <file>      the ready launcher to copy; by default the one
                         installed beside onefile-pack: onefile-launcher.exe,
                         or onefile-launcher-cached.exe with --cached. The
                         executable has the mode its launcher has
  --cached               use the launcher of the cached mode
  --replace              accept a launcher that carries an archive already,
                         and replace that archive
  --icon <file.ico>      replace the launcher's icon group and its icons
  --company <text>       CompanyName of the version resource
  --product <text>       ProductName, FileDescription and InternalName; by
                         default the output's file name without ".exe"
  --version <a.b.c.d>    the file and product versions, numbers and texts
  --original-filename <text>
                         OriginalFilename; by default the output's file name
  --allow-missing-dll <name>
                         as for pack
  -h, --help             show this help

The identity given is the one the executable uses everywhere: its version
resource and, in the cached mode, the names of its cache folder, which the
launcher reads from that resource. Options not given keep the launcher's
values, except the product and the original file name: they follow the
output's name, so that two executables made without options never share a
cache folder.

The archive's section starts on a page in the file, so that Windows maps the
archive instead of copying it. The same inputs give the same bytes.

Nothing is written when pack would refuse the folder, or when the launcher
is not a onefile launcher (it carries the RT_RCDATA "ONEFILE_LAUNCHER"
marker), is of the per-run mode while --cached is given, carries an archive
already (without --replace), is signed (the signature would break: sign the
executable made instead), or has a layout this tool cannot rewrite safely;
when the icon is not an .ico file; or when the executable would pass the
4 GiB that an image's 32-bit sizes can describe. The executable is written
under a temporary name beside <output> and renamed into place when
complete; an interruption (SIGINT, SIGTERM) removes the temporary file.
)";

// inspect_command picks this text, kVerifyHelp or kExtractHelp by the command name.
constexpr char kListHelp[] =
    R"(Usage: onefile-pack list <file>

Prints each entry of the archive in <file> (size in bytes, then name, in
archive order; the first is the main module), then the count of files and
bytes. <file> is an archive or an executable carrying one as RT_RCDATA 27.

  -h, --help   show this help
)";

constexpr char kVerifyHelp[] =
    R"(Usage: onefile-pack verify <file>

Checks the archive in <file> completely: the header, every name (terminated
within the archive, at most 1023 UTF-16 units, and safe to unpack on Windows
as pack requires), every size, the end marker and the trailer, with nothing
after it, and the main module, its first entry: a 64-bit Windows DLL that
exports run_code (defined, not forwarded). Prints "OK" with the count of
files and bytes (and, for an executable, where the archive lies and the
launcher's mode), or the first fault and its byte offset in the archive.

  -h, --help   show this help
)";

constexpr char kExtractHelp[] =
    R"(Usage: onefile-pack extract <file> <folder>

Writes the files of the archive in <file> below <folder>, which must be new
or empty, for inspection. The archive is verified first; nothing is written
when any name is unsafe. Links are never followed.

  -h, --help   show this help
)";

// Result of parse_arguments: positional arguments in order, then single-valued options, list
// options and flags, each keyed by long name.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::map<std::string, std::vector<std::string>> lists;
  std::set<std::string> flags;
  bool help = false;
  // Holds only the first error, since parse_arguments returns as soon as it sets one; fields
  // filled before then stay filled.
  std::string error;
};

enum class OptionKind {
  kValue,  // takes a value, given at most once
  kList,   // takes a value, given any number of times
  kFlag,   // takes no value
};

struct OptionDefinition {
  std::string long_name;
  // A short option is matched only when this is nonzero, so "-x" never matches an option without
  // one.
  char short_name = 0;  // 0 for none
  OptionKind kind = OptionKind::kValue;
};

// Options with a value: "--name value", "--name=value", "-n value" or
// "-nvalue". "--" ends the options.
Arguments parse_arguments(const std::vector<std::string>& args,
                          const std::vector<OptionDefinition>& definitions) {
  Arguments parsed;
  bool options_ended = false;
  // Starts at 1 because args[0] is the command name.
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    // A lone "-" or any argument without a leading dash is positional, as is every argument after
    // "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Help is recorded and parsing goes on. Callers check help before error, so "-h -x" prints
    // help, while "-x -h" stops at the unknown option before -h is seen.
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      continue;
    }
    const bool is_long = arg[1] == '-';
    // A long option's name ends at '=' or at the end of the argument. A short option's value, if
    // any, starts right after the letter, as in "-oout".
    const size_t value_at = is_long ? std::min(arg.find('='), arg.size()) : 2;
    const bool has_value = value_at < arg.size();
    const OptionDefinition* option = nullptr;
    for (const OptionDefinition& candidate : definitions) {
      // The length check stops a prefix from matching: "--mains=a" compares "mains" with "main"
      // and fails.
      const bool matches =
          is_long ? arg.compare(2, value_at - 2, candidate.long_name) == 0 &&
                        value_at - 2 == candidate.long_name.size()
                  : candidate.short_name != 0 && candidate.short_name == arg[1];
      // There is no break; with distinct names at most one candidate can match.
      if (matches) option = &candidate;
    }
    if (option == nullptr) {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    // Flags refuse an attached value such as "--cached=yes".
    if (option->kind == OptionKind::kFlag) {
      if (has_value) {
        parsed.error = "option --" + option->long_name + " takes no value";
        return parsed;
      }
      parsed.flags.insert(option->long_name);
      continue;
    }
    std::string value;
    if (has_value) {
      value = arg.substr(is_long ? value_at + 1 : value_at);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even when it starts with a dash, so "--main -o"
      // sets main to "-o".
      value = args[++i];
    } else {
      parsed.error = "option '" + arg + "' needs a value";
      return parsed;
    }
    if (option->kind == OptionKind::kList) {
      parsed.lists[option->long_name].push_back(value);
    } else if (!parsed.options.emplace(option->long_name, value).second) {
      parsed.error = "option --" + option->long_name + " is given twice";
      return parsed;
    }
  }
  return parsed;
}

// Returns a copy of the value, so callers can keep an optional for each option.
std::optional<std::string> option_value(const Arguments& parsed,
                                        const std::string& name) {
  const auto found = parsed.options.find(name);
  if (found == parsed.options.end()) return std::nullopt;
  return found->second;
}

// Writes the message and a hint to run the command's help to console.err. Callers return the
// kExitUsage result directly.
int usage_error(Console& console, const std::string& command,
                const std::string& message) {
  console.err << kToolName << " " << command << ": " << message << '\n'
              << "Try '" << kToolName << " " << command << " --help'.\n";
  return kExitUsage;
}

int pack_command(const std::vector<std::string>& args, Console& console) {
  // pack takes -o/--output, --main and any number of --allow-missing-dll; -h and --help are
  // handled by the parser itself.
  const Arguments parsed = parse_arguments(
      args,
      {{"output", 'o'}, {"main"}, {"allow-missing-dll", 0, OptionKind::kList}});
  // Help is checked first, so it wins over a parse error and over missing arguments.
  if (parsed.help) {
    console.out << kPackHelp;
    return kExitSuccess;
  }
  if (!parsed.error.empty()) return usage_error(console, "pack", parsed.error);
  // The folder count is checked before the required options, so "pack --main a.dll -o out" reports
  // the missing folder.
  if (parsed.positional.size() != 1) {
    return usage_error(console, "pack", "expects one folder");
  }
  const auto main_module = parsed.options.find("main");
  const auto output = parsed.options.find("output");
  // --main is checked before -o, so a line missing both reports --main.
  if (main_module == parsed.options.end()) {
    return usage_error(console, "pack", "--main <name> is required");
  }
  if (output == parsed.options.end()) {
    return usage_error(console, "pack", "-o <output> is required");
  }
  const auto allowed = parsed.lists.find("allow-missing-dll");
  // An empty list is passed when --allow-missing-dll is never given.
  return run_pack(path_from_utf8(parsed.positional[0]), main_module->second,
                  path_from_utf8(output->second), console,
                  allowed == parsed.lists.end() ? std::vector<std::string>{}
                                                : allowed->second);
}

int exe_command(const std::vector<std::string>& args, Console& console) {
  // --cached and --replace take no value. Each text option takes one value and may not repeat.
  const Arguments parsed =
      parse_arguments(args, {{"output", 'o'},
                             {"main"},
                             {"launcher"},
                             {"cached", 0, OptionKind::kFlag},
                             {"replace", 0, OptionKind::kFlag},
                             {"icon"},
                             {"company"},
                             {"product"},
                             {"version"},
                             {"original-filename"},
                             {"allow-missing-dll", 0, OptionKind::kList}});
  if (parsed.help) {
    console.out << kExeHelp;
    return kExitSuccess;
  }
  if (!parsed.error.empty()) return usage_error(console, "exe", parsed.error);
  if (parsed.positional.size() != 1) {
    return usage_error(console, "exe", "expects one folder");
  }
  ExeOptions options;
  options.folder = path_from_utf8(parsed.positional[0]);
  const std::optional<std::string> main_module = option_value(parsed, "main");
  const std::optional<std::string> output = option_value(parsed, "output");
  if (!main_module) {
    return usage_error(console, "exe", "--main <name> is required");
  }
  if (!output)
    return usage_error(console, "exe", "-o <output.exe> is required");
  options.main_module = *main_module;
  options.output = path_from_utf8(*output);
  // Options not given leave their ExeOptions fields as default-constructed; the text options below
  // stay empty optionals.
  if (const auto launcher = option_value(parsed, "launcher")) {
    options.launcher = path_from_utf8(*launcher);
  }
  if (const auto icon = option_value(parsed, "icon")) {
    options.icon = path_from_utf8(*icon);
  }
  options.cached = parsed.flags.count("cached") != 0;
  options.replace = parsed.flags.count("replace") != 0;
  options.company = option_value(parsed, "company");
  options.product = option_value(parsed, "product");
  options.version = option_value(parsed, "version");
  options.original_filename = option_value(parsed, "original-filename");
  // The version is checked here, so a malformed one is a usage error with kExitUsage rather than a
  // failure inside run_exe. For example, "1.2.3" is refused for having three numbers.
  if (options.version && !parse_version_number(*options.version)) {
    return usage_error(console, "exe",
                       "--version must be four numbers of at most 65535, as "
                       "1.4.0.0");
  }
  const auto allowed = parsed.lists.find("allow-missing-dll");
  if (allowed != parsed.lists.end()) {
    options.allowed_missing_dlls = allowed->second;
  }
  return run_exe(options, console);
}

int inspect_command(const std::vector<std::string>& args, Console& console) {
  const std::string& command = args[0];
  // An empty table makes any option other than -h, --help and "--" unknown, as in "list --output
  // x".
  const Arguments parsed = parse_arguments(args, {});
  if (parsed.help) {
    // Any other command reaching here is extract, because run_command_line sends only list, verify
    // and extract.
    console.out << (command == "list"     ? kListHelp
                    : command == "verify" ? kVerifyHelp
                                          : kExtractHelp);
    return kExitSuccess;
  }
  if (!parsed.error.empty()) return usage_error(console, command, parsed.error);
  // extract needs the archive file and the target folder; list and verify need the file only.
  const size_t expected = command == "extract" ? 2 : 1;
  if (parsed.positional.size() != expected) {
    return usage_error(console, command,
                       command == "extract" ? "expects a file and a folder"
                                            : "expects one file");
  }
  const fs::path file = path_from_utf8(parsed.positional[0]);
  if (command == "list") return run_list(file, console);
  if (command == "verify") return run_verify(file, console);
  // positional[1] exists because the count check above required two arguments for extract.
  return run_extract(file, path_from_utf8(parsed.positional[1]), console);
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, Console& console) {
  // With no command at all, the main help goes to console.err as a usage error, not to
  // console.out.
  if (args.empty()) {
    console.err << kMainHelp;
    return kExitUsage;
  }
  const std::string& command = args[0];
  // The word "help" acts like --help here; "pack --help" and the like are handled inside each
  // command.
  if (command == "-h" || command == "--help" || command == "help") {
    console.out << kMainHelp;
    return kExitSuccess;
  }
  if (command == "pack") return pack_command(args, console);
  if (command == "exe") return exe_command(args, console);
  // The three inspection commands share one parser, which tells them apart by args[0].
  if (command == "list" || command == "verify" || command == "extract") {
    return inspect_command(args, console);
  }
  console.err << kToolName << ": unknown command '" << command << "'\n"
              << "Try '" << kToolName << " --help'.\n";
  return kExitUsage;
}

}  // namespace onefile
