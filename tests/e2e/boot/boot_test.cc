// The configuration upgrade runs at four points of every boot. When the version file names the
// running build there is nothing to migrate: apart from the run's own trace (progress file,
// update log), no file of the appliance may be rewritten, so every other file keeps its inode and
// its mtime.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "appliance/builder.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Files the run writes by design at every start (its progress value and the update log), and
// the simulated board, where the sandbox records what the kernel is told (the time zone).
bool IsRunTrace(const std::string& relative) {
  for (const char* prefix : {"/tmp/", "/var/log/", "/.board/"})
    if (relative.rfind(prefix, 0) == 0) return true;
  return false;
}

std::map<std::string, std::pair<ino_t, int64_t>> Stamps(const std::string& root) {
  std::map<std::string, std::pair<ino_t, int64_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string relative = e.path().string().substr(root.size());
    if (IsRunTrace(relative)) continue;
    out[relative] = {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec)};
  }
  return out;
}

TEST(EveryBoot, RewritesNoFile) {
  testsupport::TempDir box;
  appliance::Options o;
  o.missing = {"zImage", "rd.bin", "hda1.tgz", "packages", "indexdb.tgz"};
  o.installed.build = 3828;  // newer than every numbered migration row
  ASSERT_EQ(appliance::Build(box.path(), o), "");
  testsupport::GiveToNobody(box.path());
  const char* const stages[] = {"before_network_start", "before_space_assemble", "before_scemd_start",
                                "before_service_start"};
  testsupport::RunOptions options;
  options.env = {{"UPDATER_ROOT", box.path()}};
  auto boot = [&] {
    for (const char* stage : stages) {
      auto r = testsupport::Run({testsupport::Program("updater"), "-c", stage, "-p", "/etc.defaults/VERSION"},
                                options);
      EXPECT_EQ(r.exit_code, 0) << stage << ": " << r.output;
    }
  };
  boot();  // the first boot of the installed build may still settle files
  // Old mtimes, so that a rewrite shows even within one tick of the file system's clock.
  const timespec old[2] = {{1000000, 0}, {1000000, 0}};
  for (const auto& e : fs::recursive_directory_iterator(box.path()))
    if (e.is_regular_file() && !e.is_symlink()) utimensat(AT_FDCWD, e.path().c_str(), old, 0);
  const auto before = Stamps(box.path());
  boot();
  const auto after = Stamps(box.path());
  for (const auto& [path, stamp] : after) {
    auto it = before.find(path);
    if (it == before.end()) {
      ADD_FAILURE() << "created " << path;
    } else if (it->second != stamp) {
      ADD_FAILURE() << "rewritten " << path;
    }
  }
  for (const auto& [path, stamp] : before)
    if (!after.count(path)) ADD_FAILURE() << "removed " << path;
}

}  // namespace
