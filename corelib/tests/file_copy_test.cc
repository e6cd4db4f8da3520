// Copying a file over another, and replacing a file by new content, for code outside the library.
#include "corelib/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "file_rewrite.h"
#include "testsupport/sandbox.h"

namespace {

using corelib::files::CopyFileOver;
using corelib::files::ReplaceStep;
using corelib::files::WriteFailure;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Fixture with a fresh temporary directory per test; TearDown clears injected step failures so
// none reaches the next test, and Entries lists the directory's names sorted, to show no temporary
// file is left behind.
class CopyOver : public ::testing::Test {
 protected:
  void TearDown() override { corelib::files::ClearReplaceFaults(); }
  std::string P(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  testsupport::TempDir dir_;
};

TEST_F(CopyOver, ReplacesTheTargetKeepingItsModeOrTakingTheSources) {
  WriteFile(P("src"), "new profile\n");
  chmod(P("src").c_str(), 0755);
  WriteFile(P("old"), "old profile, longer than the new one\n");
  chmod(P("old").c_str(), 0600);
  // An existing target keeps its own mode 0600, not the source's 0755.
  ASSERT_EQ(CopyFileOver(P("src").c_str(), P("old").c_str()), 0);
  EXPECT_EQ(ReadFile(P("old")), "new profile\n");
  struct stat st {};
  ASSERT_EQ(stat(P("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // umask is fixed at 022 for the new file and restored after; a target that did not exist takes
  // the source's 0755.
  const mode_t mask = umask(022);
  ASSERT_EQ(CopyFileOver(P("src").c_str(), P("fresh").c_str()), 0);
  umask(mask);
  ASSERT_EQ(stat(P("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFile(P("fresh")), "new profile\n");
}

TEST_F(CopyOver, ALinkAtTheTargetIsReplacedNeverFollowed) {
  WriteFile(P("src"), "zone");
  WriteFile(P("victim"), "secret");
  ASSERT_EQ(symlink(P("victim").c_str(), P("link").c_str()), 0);
  ASSERT_EQ(symlink(P("nowhere").c_str(), P("dangling").c_str()), 0);
  // Both links are replaced by a regular file: the linked file keeps its text and the dangling
  // link's target is never created.
  ASSERT_EQ(CopyFileOver(P("src").c_str(), P("link").c_str()), 0);
  ASSERT_EQ(CopyFileOver(P("src").c_str(), P("dangling").c_str()), 0);
  EXPECT_EQ(ReadFile(P("victim")), "secret");
  EXPECT_FALSE(testsupport::FileExists(P("nowhere")));
  EXPECT_EQ(ReadFile(P("link")), "zone");
  EXPECT_FALSE(std::filesystem::is_symlink(P("link")));
}

TEST_F(CopyOver, RefusedSourcesAndTargetsChangeNothing) {
  WriteFile(P("src"), "x");
  WriteFile(P("keep"), "old");
  testsupport::MakeDirs(P("dir/inside"));
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  struct Case {
    std::string source, target;
    int code;
  };
  // A missing source, a directory and a FIFO fail at opening; a directory as target fails only at
  // the rename.
  for (const Case& c :
       {Case{P("missing"), P("keep"), NLIBC_ERR_OPEN}, Case{P("dir"), P("keep"), NLIBC_ERR_OPEN},
        Case{P("fifo"), P("keep"), NLIBC_ERR_OPEN},  // would block on open
        Case{P("src"), P("dir"), NLIBC_ERR_RENAME}}) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    EXPECT_EQ(CopyFileOver(c.source.c_str(), c.target.c_str()), -1);
    EXPECT_EQ(NLIBCErrGet(), c.code);
  }
  // The target's text, the directory listing and the inner directory are all as before.
  EXPECT_EQ(ReadFile(P("keep")), "old");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "fifo", "keep", "src"}));
  EXPECT_TRUE(std::filesystem::is_empty(P("dir/inside")));
}

TEST_F(CopyOver, AFailedStepKeepsTheTargetWholeAndSaysWhichStep) {
  WriteFile(P("src"), "new");
  struct Case {
    ReplaceStep step;
    WriteFailure failure;
    int code;
  };
  for (const Case& c : {Case{ReplaceStep::kCreateTemp, WriteFailure::kCreate, NLIBC_ERR_OPEN},
                        Case{ReplaceStep::kWrite, WriteFailure::kWrite, NLIBC_ERR_WRITE},
                        Case{ReplaceStep::kSync, WriteFailure::kSync, NLIBC_ERR_WRITE},
                        Case{ReplaceStep::kChmod, WriteFailure::kClose, NLIBC_ERR_WRITE},
                        Case{ReplaceStep::kClose, WriteFailure::kClose, NLIBC_ERR_WRITE},
                        Case{ReplaceStep::kRename, WriteFailure::kRename, NLIBC_ERR_RENAME}}) {
    // The step's numeric value names the case in failure output.
    SCOPED_TRACE(static_cast<int>(c.step));
    WriteFile(P("target"), "old");
    // Injects a failure at this step: ENOSPC for the write, EIO for the others.
    corelib::files::FailNextReplaceStep(c.step, c.step == ReplaceStep::kWrite ? ENOSPC : EIO);
    WriteFailure failed = WriteFailure::kNone;
    EXPECT_EQ(CopyFileOver(P("src").c_str(), P("target").c_str(), &failed), -1);
    // The third argument reports the kind of failure; a failed chmod is reported as kClose.
    EXPECT_EQ(failed, c.failure);
    EXPECT_EQ(NLIBCErrGet(), c.code);
    EXPECT_EQ(ReadFile(P("target")), "old");
    // After every failure the target is whole and the temporary file is gone.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"src", "target"}));
  }
}

}  // namespace
