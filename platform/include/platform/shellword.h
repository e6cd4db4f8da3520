// Safe words for shell command lines.
//
// The system runs several of its commands through the shell with paths in them. A path that
// comes from the command line, a package folder or configuration must stay one word and never
// change what the command does. ShellWord leaves an ordinary path as it is (so command lines
// stay byte for byte as the system has always built them) and single-quotes anything else.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string ShellWord(std::string_view word);

}  // namespace platform
