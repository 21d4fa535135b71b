// Random argument lists for the command-line round trip, shared by the host
// test (against the fake's split) and the Windows-side program (against the
// system's own): spaces, tabs, quotes, runs of backslashes, empty arguments,
// line and vertical tabs, non-ASCII text.
#pragma once

#include <random>
#include <string>
#include <vector>

inline std::vector<std::u16string> random_arguments(std::mt19937& random) {
  static const std::u16string alphabet = u"ab \t\"\\\\\\\u00e9\u6587\n\v";
  std::vector<std::u16string> arguments = {u"C:\\Program Files\\app.exe"};
  int count = (int)(random() % 6);
  for (int i = 0; i < count; i++) {
    std::u16string argument;
    int length = (int)(random() % 8);
    for (int j = 0; j < length; j++) {
      argument += alphabet[random() % alphabet.size()];
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// What the split must give back: the arguments without the empty ones.
inline std::vector<std::u16string> without_empty(
    const std::vector<std::u16string>& arguments) {
  std::vector<std::u16string> kept;
  for (const std::u16string& argument : arguments) {
    if (!argument.empty()) kept.push_back(argument);
  }
  return kept;
}
