#include "cli.h"

#include <algorithm>
#include <map>

namespace onefile {
namespace {

constexpr char kMainHelp[] =
    R"(Usage: onefile-pack <command> [<arguments>]

Builds and inspects the archive that a onefile launcher carries and unpacks.

Commands:
  pack <folder> --main <name> -o <output>   write an archive of a folder
  list <file>                               list the entries of an archive
  verify <file>                             check an archive completely
  extract <file> <folder>                   write an archive's files out

<file> is an archive or an executable carrying one as resource RT_RCDATA 27.
Run 'onefile-pack <command> --help' for the details of a command.
Exit status: 0 on success, 1 when the work failed or was refused, 2 for a
wrong command line.
)";

constexpr char kPackHelp[] =
    R"(Usage: onefile-pack pack <folder> --main <name> -o <output>

Writes every file below <folder> into the archive <output>.

  --main <name>          the main module, relative to <folder> (usually just
                         the DLL's file name): a 64-bit Windows DLL that
                         exports run_code; it becomes the first entry
  -o, --output <output>  the archive to write
  -h, --help             show this help

Order of entries: the main module first; then, depth-first from <folder>,
each folder's files sorted by an ordinal comparison of their UTF-16 names,
then its subfolders in the same order, each in full before the next. The
same folder always gives the same bytes. Empty folders are not stored; names
are stored in UTF-16 with '\' between folder names.

Symbolic links that stay inside <folder> are followed. Nothing is written,
and every reason is reported, when the main module is missing, not a 64-bit
DLL or without a run_code export; when a name could not be unpacked safely
on Windows (absolute, with a drive letter or colon, with "." or ".." or empty
components, longer than 1023 UTF-16 units or a component longer than 255,
with a backslash inside a name, with < > : " | ? * or control characters,
ending in a dot or a space, a device name such as CON or LPT1 with or without
extension, or equal to another name but for letter case); when a link leads
out of the folder or loops; when a file cannot be read; or when <output> lies
inside <folder>. The archive is written under a temporary name beside
<output> and renamed into place when complete.
)";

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
after it. Prints "OK" with the count of files and bytes, or the first fault
and its byte offset in the archive.

  -h, --help   show this help
)";

constexpr char kExtractHelp[] =
    R"(Usage: onefile-pack extract <file> <folder>

Writes the files of the archive in <file> below <folder>, which must be new
or empty, for inspection. The archive is verified first; nothing is written
when any name is unsafe. Links are never followed.

  -h, --help   show this help
)";

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool help = false;
  std::string error;
};

struct OptionDefinition {
  std::string long_name;
  char short_name;  // 0 for none
};

// Options all take a value: "--name value", "--name=value", "-n value" or
// "-nvalue". "--" ends the options.
Arguments parse_arguments(const std::vector<std::string>& args,
                          const std::vector<OptionDefinition>& definitions) {
  Arguments parsed;
  bool options_ended = false;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      continue;
    }
    const bool is_long = arg[1] == '-';
    const size_t value_at = is_long ? std::min(arg.find('='), arg.size()) : 2;
    const bool has_value = value_at < arg.size();
    const OptionDefinition* option = nullptr;
    for (const OptionDefinition& candidate : definitions) {
      const bool matches =
          is_long ? arg.compare(2, value_at - 2, candidate.long_name) == 0 &&
                        value_at - 2 == candidate.long_name.size()
                  : candidate.short_name == arg[1];
      if (matches) option = &candidate;
    }
    if (option == nullptr) {
      parsed.error = "unknown option '" + arg + "'";
      return parsed;
    }
    std::string value;
    if (has_value) {
      value = arg.substr(is_long ? value_at + 1 : value_at);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      parsed.error = "option '" + arg + "' needs a value";
      return parsed;
    }
    if (!parsed.options.emplace(option->long_name, value).second) {
      parsed.error = "option --" + option->long_name + " is given twice";
      return parsed;
    }
  }
  return parsed;
}

int usage_error(Console& console, const std::string& command,
                const std::string& message) {
  console.err << kToolName << " " << command << ": " << message << '\n'
              << "Try '" << kToolName << " " << command << " --help'.\n";
  return kExitUsage;
}

int pack_command(const std::vector<std::string>& args, Console& console) {
  const Arguments parsed =
      parse_arguments(args, {{"output", 'o'}, {"main", 0}});
  if (parsed.help) {
    console.out << kPackHelp;
    return kExitSuccess;
  }
  if (!parsed.error.empty()) return usage_error(console, "pack", parsed.error);
  if (parsed.positional.size() != 1) {
    return usage_error(console, "pack", "expects one folder");
  }
  const auto main_module = parsed.options.find("main");
  const auto output = parsed.options.find("output");
  if (main_module == parsed.options.end()) {
    return usage_error(console, "pack", "--main <name> is required");
  }
  if (output == parsed.options.end()) {
    return usage_error(console, "pack", "-o <output> is required");
  }
  return run_pack(path_from_utf8(parsed.positional[0]), main_module->second,
                  path_from_utf8(output->second), console);
}

int inspect_command(const std::vector<std::string>& args, Console& console) {
  const std::string& command = args[0];
  const Arguments parsed = parse_arguments(args, {});
  if (parsed.help) {
    console.out << (command == "list"     ? kListHelp
                    : command == "verify" ? kVerifyHelp
                                          : kExtractHelp);
    return kExitSuccess;
  }
  if (!parsed.error.empty()) return usage_error(console, command, parsed.error);
  const size_t expected = command == "extract" ? 2 : 1;
  if (parsed.positional.size() != expected) {
    return usage_error(console, command,
                       command == "extract" ? "expects a file and a folder"
                                            : "expects one file");
  }
  const fs::path file = path_from_utf8(parsed.positional[0]);
  if (command == "list") return run_list(file, console);
  if (command == "verify") return run_verify(file, console);
  return run_extract(file, path_from_utf8(parsed.positional[1]), console);
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, Console& console) {
  if (args.empty()) {
    console.err << kMainHelp;
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    console.out << kMainHelp;
    return kExitSuccess;
  }
  if (command == "pack") return pack_command(args, console);
  if (command == "list" || command == "verify" || command == "extract") {
    return inspect_command(args, console);
  }
  console.err << kToolName << ": unknown command '" << command << "'\n"
              << "Try '" << kToolName << " --help'.\n";
  return kExitUsage;
}

}  // namespace onefile
