// Paths in the flash update's shell command lines. Private to the library.
#pragma once

#include <string>
#include <string_view>

namespace flash {

// A path as the command lines have always quoted it, in double quotes, when that keeps it one
// word with its bytes; a path holding a character that double quotes do not protect (", $, `, \)
// is single-quoted instead, so it can never change what the command does.
std::string Quoted(std::string_view path);

// "<patch folder>/b@ckup".
std::string BackupDir();

}  // namespace flash
