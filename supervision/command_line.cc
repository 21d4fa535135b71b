/*
 * Builds the child's command line in one static buffer that child_command_line hands out, so each
 * build overwrites the last: arguments go in order with one space between, bare unless one holds a
 * space, tab, newline, vertical tab or double quote, in which case it is written between quotes.
 */
#include "supervision/command_line.h"

#include "common/text.h"

static char16_t command_line[CHILD_COMMAND_LINE_CAPACITY];

char16_t* child_command_line() { return command_line; }

static void append(const char16_t* text) {
  append_bounded(command_line, text, CHILD_COMMAND_LINE_CAPACITY);
}

static void append_unit(char16_t unit) {
  append_unit_bounded(command_line, unit, CHILD_COMMAND_LINE_CAPACITY);
}

static void append_backslashes(size_t count) {
  for (size_t i = 0; i < count; i++) append_unit(u'\\');
}

// An empty argument needs no quotes and so adds nothing; with its separator it leaves two spaces
// in a row, which the split reads as no argument at all.
static bool needs_quotes(const char16_t* argument) {
  static const char16_t quoting_set[] = {u' ', u'\t', u'\n', u'\v', u'"'};
  for (char16_t special : quoting_set) {
    for (const char16_t* at = argument; *at != 0; at++) {
      if (*at == special) return true;
    }
  }
  return false;
}

// Backslashes are doubled only where a double quote follows them, inside the
// argument or as the closing quote; everywhere else they stand as they are.
void append_quoted_argument(const char16_t* argument) {
  append_unit(u'"');
  const char16_t* at = argument;
  for (;;) {
    size_t backslashes = 0;
    while (*at == u'\\') {
      backslashes++;
      at++;
    }
    if (*at == 0) {
      append_backslashes(2 * backslashes);
      append_unit(u'"');
      return;
    }
    // Example: a\"b gives "a\\\"b": the one backslash before the quote becomes three, two standing
    // for itself and one making the quote literal.
    if (*at == u'"') {
      append_backslashes(2 * backslashes + 1);
    } else {
      append_backslashes(backslashes);
    }
    append_unit(*at);
    at++;
  }
}

void build_child_command_line(char16_t* const* arguments, int32_t count) {
  command_line[0] = 0;
  for (int32_t i = 0; i < count; i++) {
    if (i >= 1) append(u" ");
    if (needs_quotes(arguments[i])) {
      append_quoted_argument(arguments[i]);
    } else {
      append(arguments[i]);
    }
  }
}
