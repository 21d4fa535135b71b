// Under Windows: the child command line, split by the system's own
// CommandLineToArgvW, gives back the arguments it was built from, without
// the empty ones. Prints the first mismatch; exit code 0 when all agree.
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "platform/platform.h"
#include "supervision/command_line.h"
#include "tests/unit/random_arguments.h"

static std::string shown(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  out.resize(utf16_to_utf8(text.c_str(), out.data(), out.size()));
  return out;
}

int wmain() {
  std::mt19937 random(1215);
  const int rounds = 20000;
  for (int round = 0; round < rounds; round++) {
    std::vector<std::u16string> arguments = random_arguments(random);
    std::vector<char16_t*> pointers;
    for (std::u16string& argument : arguments)
      pointers.push_back(argument.data());
    build_child_command_line(pointers.data(), (int32_t)pointers.size());
    int32_t split_count = 0;
    char16_t** split =
        os_command_line_to_argv(child_command_line(), &split_count);
    std::vector<std::u16string> expected = without_empty(arguments);
    std::vector<std::u16string> actual(split, split + split_count);
    if (actual != expected) {
      printf("mismatch in round %d for the line [%s]\n", round,
             shown(child_command_line()).c_str());
      for (const std::u16string& argument : actual)
        printf("  got [%s]\n", shown(argument).c_str());
      for (const std::u16string& argument : expected)
        printf("  want [%s]\n", shown(argument).c_str());
      return 1;
    }
  }
  printf("%d command lines split back into their arguments\n", rounds);
  return 0;
}
