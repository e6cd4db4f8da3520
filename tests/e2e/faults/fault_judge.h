// What a file may hold after a run in which one system call failed, judged against the same
// run without the fault. Shared by the walks over single writers and over whole process trees.
//   replaced files (temporary and rename): as they were or as the fault-free run left them (a
//   whole program that changes a file in several steps may also leave it after any one step:
//   then it ends with a whole line and keeps every line the old and the new file share);
//   the progress file (written over in place): as it was, or as the fault-free run left it, or
//   empty when it was created by that run (a whole program that the fault sent another way, such
//   as a failed update: any whole progress value);
//   the update log (append only): what it was, followed by the first whole lines of what the
//   fault-free run appended (a whole program: by any whole lines);
// and no file the fault-free run did not leave (a temporary) may be left behind.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace faults {

using Snapshot = std::map<std::string, std::string>;  // relative path -> content

// Every regular file under `dir` (links and the simulated board's ".board" left out, and the
// folders named in `skip`, relative to `dir`).
Snapshot Take(const std::string& dir, const std::set<std::string>& skip = {});

// Empty when `content` of `path` keeps the promise of its kind of file, else what is wrong.
// `old`: the file before the run, `clean`: after the fault-free run (null: no such file);
// `steps`: a whole program, which may stop between two whole steps of a file.
std::string Judge(const std::string& path, const std::string* old, const std::string* clean,
                  const std::string& content, bool steps);

// Every broken promise of a faulted run, one line each ("<path>: <what>", with the content).
std::vector<std::string> Check(const Snapshot& before, const Snapshot& clean_after, const Snapshot& after,
                               bool steps);

}  // namespace faults
