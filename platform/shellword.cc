/*
 * Quotes a word for a POSIX shell. A non-empty word made only of the characters Plain lists, and
 * not starting with '-', comes back as it is; any other word is put in single quotes.
 */
#include "platform/shellword.h"

namespace platform {
namespace {

bool Plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '@' || c == '+' || c == ',' || c == ':' || c == '%';
}

}  // namespace

std::string ShellWord(std::string_view word) {
  bool plain = !word.empty() && word.front() != '-';
  for (char c : word) plain = plain && Plain(c);
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    // Each quote inside the word closes the quoting, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'; an empty word becomes ''.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

}  // namespace platform
