// Key/value files: reading, setting and removing keys, and what a failed rewrite leaves.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "file_rewrite.h"
#include "testsupport/sandbox.h"

namespace {

using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Every test gets a fresh directory holding at most the file "conf", plus helpers to list the
// directory and to read the file's inode.
class KvFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "conf";

  // Lists every name except "." and ".."; tests use it to show that no temporary file is left next
  // to "conf". opendir is not checked, so the directory must exist.
  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }
  // A rewrite that renames a new file over path changes this value, so an unchanged inode shows
  // the file was left in place. The stat result is not checked, and a missing file gives 0 from
  // the zeroed struct.
  ino_t Inode() const {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }
};

// ---- reading

struct ReadCase {
  const char* name;
  std::string content;
  const char* key;
  int flags;
  int result;        // expected return
  const char* value; // expected value when result > 0
};

class KvRead : public KvFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(KvRead, Reads) {
  const ReadCase& c = GetParam();
  WriteFile(path, c.content);
  char value[256] = "untouched";
  // A positive return is the value length plus its NUL, for example 4 for "a b".
  int result = NLIBCFileGetKeyValue(path.c_str(), c.key, value, sizeof value, c.flags);
  EXPECT_EQ(result, c.result);
  if (c.result > 0) {
    EXPECT_STREQ(value, c.value);
  } else {
    // Every non-positive expected result in the table is a not-found, including a key whose value
    // is empty.
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  }
}

// Blanks around key and value are trimmed and one quote pair is removed. The first line with the
// key decides, so "key=" returns 0 and hides a later value, while "\"\"" or a blank value counts
// as found with length 1. A line without '=' has no value. '#' and ';' comment lines are skipped,
// but an indented '#' is part of a key. Keys are case-sensitive, and a NUL ends only its own line.
INSTANTIATE_TEST_SUITE_P(
    Grammar, KvRead,
    ::testing::Values(
        ReadCase{"BlanksAndQuotes", "key = \"a b\" \n", "key", 0, 4, "a b"},
        ReadCase{"EmptyValueHidesLaterValue", "key=\nkey=x\n", "key", 0, 0, ""},
        ReadCase{"EmptyQuotesAreEmptyValue", "key=\"\"\nkey=x\n", "key", 0, 1, ""},
        ReadCase{"BlankIsEmptyValue", "key= \n", "key", 0, 1, ""},
        ReadCase{"LineWithoutEqualsHasNoValue", "key\nkey=x\n", "key", 0, 0, ""},
        ReadCase{"CommentNeverMatches", "#key=1\n", "#key", 0, 0, ""},
        ReadCase{"SemicolonComment", ";key=1\nkey=2\n", "key", 0, 2, "2"},
        ReadCase{"IndentedHashIsAKey", " #key=1\n", "#key", 0, 2, "1"},
        ReadCase{"LeadingEqualsSkipped", "=a=b\n", "a", 0, 2, "b"},
        ReadCase{"EqualsInValue", "url=http://x/?a=b\n", "url", 0, 14, "http://x/?a=b"},
        ReadCase{"InnerQuotesKept", "k=\"a\"b\"\n", "k", 0, 4, "a\"b"},
        ReadCase{"QuotedKey", "\"k\"=v\n", "k", 0, 2, "v"},
        ReadCase{"KeysAreCaseSensitive", "Key=1\n", "key", 0, 0, ""},
        ReadCase{"CrLfLineEnds", "a=1\r\nk=v w\r\n", "k", 0, 4, "v w"},
        ReadCase{"LastLineWithoutNewline", "a=1\nk=v", "k", 0, 2, "v"},
        ReadCase{"FirstOccurrenceWins", "k=1\nk=2\n", "k", 0, 2, "1"},
        ReadCase{"LastOccurrenceOnRequest", "k=1\nk=2\n", "k", NLIBC_KEY_LAST, 2, "2"},
        ReadCase{"LastOccurrenceWithoutValue", "k=1\nk=\n", "k", NLIBC_KEY_LAST, 0, ""},
        ReadCase{"NulEndsTheLineText", "k=ab\0cd\nz=1\n"s, "k", 0, 3, "ab"},
        ReadCase{"LineAfterNulLineStillRead", "k=ab\0cd\nz=1\n"s, "z", 0, 2,
                 "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 70000-byte line before the key and the 300000-byte value show that line length has no fixed
// limit; the return is the value size plus 1.
TEST_F(KvFile, ReadsLinesOfAnyLength) {
  std::string big(300000, 'v');
  WriteFile(path, "pad=" + std::string(70000, 'p') + "\nk=" + big + "\n");
  std::vector<char> value(big.size() + 1);
  ASSERT_EQ(NLIBCFileGetKeyValue(path.c_str(), "k", value.data(), static_cast<int>(value.size()), 0),
            static_cast<int>(big.size() + 1));
  EXPECT_EQ(std::string(value.data()), big);
}

TEST_F(KvFile, BufferSizes) {
  WriteFile(path, "k=abc\n");
  // A null buffer with size 0 asks only for the needed size, here 3 characters plus NUL. A null
  // buffer with a nonzero size is refused in the failure test below.
  EXPECT_EQ(NLIBCFileGetKeyValue(path.c_str(), "k", nullptr, 0, 0), 4);
  char value[4] = "xyz";
  // A size of 3 cannot hold "abc" with its NUL, so the call fails with NLIBC_ERR_BUFFER_SMALL.
  EXPECT_EQ(NLIBCFileGetKeyValue(path.c_str(), "k", value, 3, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BUFFER_SMALL);
  EXPECT_EQ(NLIBCFileGetKeyValue(path.c_str(), "k", value, 4, 0), 4);
  EXPECT_STREQ(value, "abc");
}

// Each row makes the call fail with -1, and the row gives the error code expected. The flag values
// 2 and -1 are refused like the null and negative arguments.
TEST_F(KvFile, ReadFailures) {
  WriteFile(path, "k=v\n");
  char value[16];
  struct Case {
    const char* path;
    const char* key;
    char* buf;
    int size;
    int flags;
    int code;
  };
  std::string missing = dir / "missing";
  for (const Case& c : {
           Case{nullptr, "k", value, 16, 0, NLIBC_ERR_BAD_PARAMETER},
           Case{path.c_str(), nullptr, value, 16, 0, NLIBC_ERR_BAD_PARAMETER},
           Case{path.c_str(), "k", value, -1, 0, NLIBC_ERR_BAD_PARAMETER},
           Case{path.c_str(), "k", nullptr, 16, 0, NLIBC_ERR_BAD_PARAMETER},
           Case{path.c_str(), "k", value, 16, 2, NLIBC_ERR_BAD_PARAMETER},
           Case{path.c_str(), "k", value, 16, -1, NLIBC_ERR_BAD_PARAMETER},
           Case{missing.c_str(), "k", value, 16, 0, NLIBC_ERR_OPEN},
           Case{dir.path().c_str(), "k", value, 16, 0, NLIBC_ERR_OPEN},
       }) {
    // Resetting the code first means the code checked afterwards comes from this call.
    NLIBCErrSetCode(0);
    EXPECT_EQ(NLIBCFileGetKeyValue(c.path, c.key, c.buf, c.size, c.flags), -1);
    EXPECT_EQ(NLIBCErrGet(), c.code);
  }
}

// ---- setting and removing

struct SetCase {
  const char* name;
  std::string before;
  const char* key;
  const char* value;
  const char* format;
  std::string after;
};

class KvSet : public KvFile, public ::testing::WithParamInterface<SetCase> {};

TEST_P(KvSet, Rewrites) {
  const SetCase& c = GetParam();
  WriteFile(path, c.before);
  // Every case expects a return of 1 for the one key set.
  ASSERT_EQ(NLIBCFileSetKeyValue(path.c_str(), c.key, c.value, c.format), 1);
  EXPECT_EQ(ReadFile(path), c.after);
}

// Lines after the first with the key are dropped. The key part stays as written (" k =", "=k"), a
// line without '=' gains "=value", and comment lines are left while the key is appended. Values go
// in literally, even with '=', quotes or '%'. Other lines keep every byte, CRLF and NUL included,
// and an unterminated last line gets a newline.
INSTANTIATE_TEST_SUITE_P(
    Lines, KvSet,
    ::testing::Values(
        SetCase{"RepeatedKeyCollapsesAtFirst", "k=1\na=2\nk=3\nk=4\n", "k", "9", nullptr,
                "k=9\na=2\n"},
        SetCase{"AppendsAfterMissingNewline", "a=1", "k", "v", nullptr, "a=1\nk=v\n"},
        SetCase{"EmptyFileGetsOneLine", "", "k", "v", nullptr, "k=v\n"},
        SetCase{"KeyKeptAsWritten", " k =1\n", "k", "2", "%s=\"%s\"\n", " k =\"2\"\n"},
        SetCase{"LineWithoutEqualsGetsValue", "k\n", "k", "v", nullptr, "k=v\n"},
        SetCase{"LeadingEqualsKeptAsWritten", "=k\n", "k", "v", nullptr, "=k=v\n"},
        SetCase{"CommentLeftAlone", "#k=1\n", "k", "2", nullptr, "#k=1\nk=2\n"},
        SetCase{"ValueWithEqualsAndQuotes", "k=1\n", "k", "a=\"b\"", nullptr, "k=a=\"b\"\n"},
        SetCase{"PercentInValueIsLiteral", "k=1\n", "k", "%s%d", nullptr, "k=%s%d\n"},
        SetCase{"OtherLinesByteForByte", "x=1\r\nb\0in\n;c\nk=1"s, "k", "2",
                nullptr, "x=1\r\nb\0in\n;c\nk=2\n"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvFile, SetCreatesMissingFile) {
  ASSERT_EQ(NLIBCFileSetKeyValue(path.c_str(), "k", "v", "%s=\"%s\"\n"), 1);
  EXPECT_EQ(ReadFile(path), "k=\"v\"\n");
  // Only "conf" remains in the directory, so the missing file was created without leaving a
  // temporary file behind.
  EXPECT_EQ(DirEntries().size(), 1u);
}

TEST_F(KvFile, SetKeepsModeAndSetIdBits) {
  WriteFile(path, "k=1\n");
  // 02640 includes the setgid bit, and the mask 07777 checks that this bit survives the rewrite.
  ASSERT_EQ(chmod(path.c_str(), 02640), 0);
  ASSERT_EQ(NLIBCFileSetKeyValue(path.c_str(), "k", "2", nullptr), 1);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// Writing the value already held in the same format leaves the file alone: neither the inode nor
// the modification time changes.
TEST_F(KvFile, SetToTheValueHeldLeavesTheFileUntouched) {
  WriteFile(path, "a=1\nk=\"v\"\n");
  struct stat before {}, after {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_EQ(NLIBCFileSetKeyValue(path.c_str(), "k", "v", "%s=\"%s\"\n"), 1);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(path), "a=1\nk=\"v\"\n");
  // A different format for the same value is a change.
  ASSERT_EQ(NLIBCFileSetKeyValue(path.c_str(), "k", "v", nullptr), 1);
  // Only the format differs here, yet the line is rewritten without its quotes.
  EXPECT_EQ(ReadFile(path), "a=1\nk=v\n");
}

// An absent key returns 0 with NLIBC_ERR_NOT_FOUND and does not replace the file. Otherwise the
// return counts the removed lines: "k=1" and the indented " k = 3" are removed, but "#k=4" is
// kept.
TEST_F(KvFile, RemoveCountsLinesAndLeavesAbsentKeyAlone) {
  WriteFile(path, "k=1\na=2\n k = 3\n#k=4\n");
  ino_t before = Inode();
  EXPECT_EQ(NLIBCFileRemoveKey(path.c_str(), "b"), 0);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(Inode(), before);
  EXPECT_EQ(NLIBCFileRemoveKey(path.c_str(), "k"), 2);
  EXPECT_EQ(ReadFile(path), "a=2\n#k=4\n");
}

TEST_F(KvFile, WritersRefuseWhatTheyCannotRead) {
  std::string missing = dir / "missing";
  // Unlike setting, removing from a missing file fails with NLIBC_ERR_OPEN and creates no file.
  EXPECT_EQ(NLIBCFileRemoveKey(missing.c_str(), "k"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  EXPECT_FALSE(testsupport::FileExists(missing));
  EXPECT_EQ(NLIBCFileSetKeyValue(dir.path().c_str(), "k", "v", nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  if (geteuid() != 0) {  // root reads anything
    WriteFile(path, "k=1\n");
    // A write-only mode makes the existing file unreadable to the test user, so the rewrite is
    // refused before anything is written.
    chmod(path.c_str(), 0200);
    EXPECT_EQ(NLIBCFileSetKeyValue(path.c_str(), "k", "2", nullptr), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
    // The mode is restored so that ReadFile can check the contents.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFile(path), "k=1\n");
  }
}

// ---- failed rewrites: the original survives byte for byte and no temporary file is left

struct FaultCase {
  const char* name;
  corelib::files::ReplaceStep step;
  int code;
};

// TearDown clears the injected faults, so a fault armed in one test does not carry over to the
// next.
class KvFault : public KvFile, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void TearDown() override { corelib::files::ClearReplaceFaults(); }
};

TEST_P(KvFault, OriginalSurvives) {
  const FaultCase& c = GetParam();
  // The original has a CRLF line, a NUL byte and an unterminated last line, so any change to its
  // bytes would show.
  const std::string original = "k=1\r\nx=\0y\nlast"s;
  WriteFile(path, original);
  using Op = int (*)(const char*);
  // The unary + turns each captureless lambda into a plain function pointer, so both share the
  // type Op in one list.
  for (Op op : {+[](const char* p) { return NLIBCFileSetKeyValue(p, "k", "2", nullptr); },
                +[](const char* p) { return NLIBCFileRemoveKey(p, "k"); }}) {
    // The fault is armed before each operation, so both the set path and the remove path meet the
    // failing step.
    corelib::files::FailNextReplaceStep(c.step, ENOSPC);
    NLIBCErrSetCode(0);
    EXPECT_EQ(op(path.c_str()), -1);
    EXPECT_EQ(NLIBCErrGet(), c.code);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"conf"});
  }
}

// Failing to create the temporary file gives NLIBC_ERR_OPEN, and failing the rename gives
// NLIBC_ERR_RENAME. Each step in between gives NLIBC_ERR_WRITE.
INSTANTIATE_TEST_SUITE_P(
    Steps, KvFault,
    ::testing::Values(
        FaultCase{"CreateTemp", corelib::files::ReplaceStep::kCreateTemp, NLIBC_ERR_OPEN},
        FaultCase{"Write", corelib::files::ReplaceStep::kWrite, NLIBC_ERR_WRITE},
        FaultCase{"Sync", corelib::files::ReplaceStep::kSync, NLIBC_ERR_WRITE},
        FaultCase{"Chown", corelib::files::ReplaceStep::kChown, NLIBC_ERR_WRITE},
        FaultCase{"Chmod", corelib::files::ReplaceStep::kChmod, NLIBC_ERR_WRITE},
        FaultCase{"Close", corelib::files::ReplaceStep::kClose, NLIBC_ERR_WRITE},
        FaultCase{"Rename", corelib::files::ReplaceStep::kRename, NLIBC_ERR_RENAME}),
    [](const auto& info) { return std::string(info.param.name); });

// A real full disk: the file-size limit makes the copy's write fail part way.
TEST_F(KvFile, FullDiskKeepsOriginal) {
  // The file is over 8192 bytes, twice the 4096-byte limit set below, so writing its copy fails
  // part way.
  const std::string original = "k=1\n" + std::string(8192, 'x') + "\n";
  WriteFile(path, original);
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  // With SIGXFSZ ignored, going past the size limit makes the write fail with EFBIG instead of
  // ending the test process.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = NLIBCFileSetKeyValue(path.c_str(), "k", "2", nullptr);
  // The error code is captured straight after the call, before the limit and the handler are
  // restored.
  int code = NLIBCErrGet();
  // The limit is restored before ReadFile and the directory cleanup write or read files again.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(code, NLIBC_ERR_WRITE);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"conf"});
}

TEST_F(KvFile, ReadOnlyDirectoryKeepsOriginal) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  WriteFile(path, "k=1\n");
  // A read-only directory leaves no place to create the replacement file, so the call fails with
  // NLIBC_ERR_OPEN.
  chmod(dir.path().c_str(), 0500);
  EXPECT_EQ(NLIBCFileSetKeyValue(path.c_str(), "k", "2", nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  // Write permission is restored so the temporary directory can be removed and the file read.
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(ReadFile(path), "k=1\n");
}

// ---- comparing a value

TEST_F(KvFile, CheckKeyValue) {
  // Compared with "yes", "YES" gives 1 and "no" gives 0. An absent key or an empty value gives the
  // default 7, while a 600-byte value gives 0 rather than the default.
  WriteFile(path, "on=YES\noff=no\nempty=\nlong=" + std::string(600, 'y') + "\n");
  testsupport::LogCapture log;
  struct Case {
    const char* key;
    int expected;
  };
  for (const Case& c : {Case{"on", 1}, Case{"off", 0}, Case{"absent", 7}, Case{"empty", 7},
                        Case{"long", 0}}) {
    EXPECT_EQ(NLIBCFileCheckKeyValue(path.c_str(), c.key, "yes", 7), c.expected) << c.key;
  }
  // At least one failed read is logged with the file path.
  EXPECT_TRUE(log.Contains("NLIBCFileGetKeyValue(" + path + ") failed [0x0100 "));
}

// ---- several keys in one rewrite

TEST_F(KvFile, SetKeysAppliesBothHashes) {
  // Only the first "a" line is rewritten, and the later "a=5" is kept. The indented "b" is
  // removed, while "c", present only in a comment, is appended with "e". An unterminated last line
  // gains a newline before the appended lines.
  WriteFile(path, "a=1\n  b = 2\n#c=3\nd=4\na=5\nlast");
  NLIBC_SZHASH* set = NLIBCSzHashAlloc(0);
  NLIBC_SZHASH* remove = NLIBCSzHashAlloc(0);
  NLIBCSzHashSetValue(&set, "a", "x");
  NLIBCSzHashSetValue(&set, "c", "y");  // only commented out: appended
  NLIBCSzHashSetValue(&set, "e", "z");
  NLIBCSzHashSetValue(&remove, "b", "");
  // The return of 4 is one for each key in the two hashes: a, c and e set, and b removed.
  EXPECT_EQ(NLIBCFileSetKeys(path.c_str(), set, remove, "%s=\"%s\"\n"), 4);
  // "c" (home slot 3) comes before "e" (home slot 7) in slot order.
  EXPECT_EQ(ReadFile(path), "a=\"x\"\n#c=3\nd=4\na=5\nlast\nc=\"y\"\ne=\"z\"\n");
  // Keys applied to existing lines left their hashes.
  EXPECT_EQ(NLIBCSzHashGetValue(set, "a"), nullptr);
  // A key that was appended, not applied to an existing line, stays in the set hash.
  EXPECT_STREQ(NLIBCSzHashGetValue(set, "e"), "z");
  // The remove hash is left empty.
  EXPECT_EQ(NLIBCSzHashEnumKey(remove, nullptr), 0);
  NLIBCSzHashFree(set);
  NLIBCSzHashFree(remove);
}

TEST_F(KvFile, SetKeysCreatesFileWithMode0644) {
  NLIBC_SZHASH* set = NLIBCSzHashAlloc(0);
  NLIBCSzHashSetValue(&set, "k", "v");
  // With umask 077 a file created under the umask would get 0600, so 0644 shows the mode is set
  // explicitly.
  mode_t old = umask(077);
  // A null remove hash and a null format are both accepted; the null format writes "k=v".
  EXPECT_EQ(NLIBCFileSetKeys(path.c_str(), set, nullptr, nullptr), 1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(path), "k=v\n");
  NLIBCSzHashFree(set);
}

}  // namespace
