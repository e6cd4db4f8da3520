// Section files: header grammar, reading sections and values, and the section writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "file_rewrite.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A hash filled from key/value pairs, freed with the object.
class Hash {
 public:
  // SetValue takes the hash's address because setting a value may replace the block.
  Hash(std::initializer_list<std::pair<const char*, const char*>> pairs)
      : hash_(NLIBCSzHashAlloc(0)) {
    for (const auto& [k, v] : pairs) NLIBCSzHashSetValue(&hash_, k, v);
  }
  ~Hash() { NLIBCSzHashFree(hash_); }
  NLIBC_SZHASH* get() { return hash_; }
  NLIBC_SZHASH** ref() { return &hash_; }
  std::string Get(const char* key) const {
    const char* v = NLIBCSzHashGetValue(hash_, key);
    // "<absent>" tells a missing key apart from an empty value.
    return v ? v : "<absent>";
  }
  // Returns whatever EnumKey gives when it has no output.
  int Count() const { return NLIBCSzHashEnumKey(hash_, nullptr); }

 private:
  NLIBC_SZHASH* hash_;
};

class SectionFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Every test of the fixture writes smb.conf in its own temporary directory.
  std::string path = dir / "smb.conf";
};

// ---- header grammar

TEST(SectionGrammar, Headers) {
  struct Case {
    const char* line;
    // is_header is what IsSectionLine should return, and belongs is what MatchSection should
    // return for name.
    int is_header;
    const char* name;
    int belongs;
  };
  for (const Case& c : {
           // A header starts in the first column with "[". After "]" only spaces, tabs or the line
           // end may follow, and the closing bracket is required. MatchSection compares the name
           // exactly, inner spaces and case included: "[ a ]" matches " a " but not "a", and "[A]"
           // does not match "a".
           Case{"[a]\n", 1, "a", 1},
           Case{"[a] \t\n", 1, "a", 1},
           Case{"[a]", 1, "a", 1},
           Case{"[a]x\n", 0, "a", 0},
           Case{"[ a ]\n", 1, "a", 0},
           Case{"[ a ]\n", 1, " a ", 0},
           Case{"[A]\n", 1, "a", 0},
           Case{" [a]\n", 0, "a", 0},
           Case{"[ab]\n", 1, "a", 0},
           Case{"[a\n", 0, "a", 0},
       }) {
    // Lengths are passed explicitly, so a line need not end in a newline.
    int len = static_cast<int>(strlen(c.line));
    EXPECT_EQ(NLIBCFileIsSectionLine(c.line, len), c.is_header) << c.line;
    EXPECT_EQ(NLIBCFileMatchSection(c.line, len, c.name), c.belongs) << c.line << "/" << c.name;
  }
  EXPECT_EQ(NLIBCFileMatchSection(nullptr, 0, "a"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST(SectionGrammar, SepPair) {
  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  // Spaces around key and value are dropped, and the quotes around the value are removed.
  EXPECT_EQ(NLIBCStrSepPair(" k = \"v w\"\n", &list), 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(NLIBCSzListGet(list, 0), "k");
  EXPECT_STREQ(NLIBCSzListGet(list, 1), "v w");
  for (const char* bad : {"no equals\n", " =v\n", "\"\"=v"}) {
    // A line without "=", with an empty key or with an empty quoted key is refused, and the list
    // keeps its two items.
    EXPECT_EQ(NLIBCStrSepPair(bad, &list), -1) << bad;
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(list->count, 2);
  NLIBCSzListFree(list);
}

TEST_F(SectionFile, EnumListsNamesInFileOrder) {
  std::string long_name(5000, 'n');
  // Only three lines are valid headers. "[broken" has no closing bracket, and "top=1" lies before
  // any section. The 5000-byte name shows that names are not cut to a fixed length.
  WriteFile(path, "top=1\n[ a ]\nx=1\n[b] \n[" + long_name + "]\n[broken\n");
  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  ASSERT_EQ(NLIBCFileEnumSection(path.c_str(), &list), 3);
  EXPECT_STREQ(NLIBCSzListGet(list, 0), " a ");
  EXPECT_STREQ(NLIBCSzListGet(list, 1), "b");
  EXPECT_EQ(NLIBCSzListGet(list, 2), long_name);
  NLIBCSzListFree(list);
}

// ---- reading

constexpr char kShares[] =
    "global=1\n"
    "[a]\n"
    " k = \"v w\" \n"
    "#c=1\n"
    "junk line\n"
    "dup=1\n"
    "dup=2\n"
    "[b]\n"
    "x=1\n"
    "[a]\n"
    "second=1\n"
    "[empty]\n"
    "\n"
    "[cut]\n"
    "p=1\n"
    "[not a header\n"
    "q=1\n";

TEST_F(SectionFile, GetSectionReadsFirstBodyOnly) {
  WriteFile(path, kShares);
  Hash hash({});
  // Only the first [a] body is read, giving three keys: "k", "#c" and "dup". A "#" line is read as
  // a key like any other, "junk line" without "=" is skipped, and the later "dup" replaces the
  // earlier one.
  ASSERT_EQ(NLIBCFileGetSection(path.c_str(), "a", hash.ref()), 3);
  EXPECT_EQ(hash.Get("k"), "v w");
  EXPECT_EQ(hash.Get("#c"), "1");
  EXPECT_EQ(hash.Get("dup"), "2");
  EXPECT_EQ(hash.Get("second"), "<absent>");

  Hash cut({});
  EXPECT_EQ(NLIBCFileGetSection(path.c_str(), "cut", cut.ref()), 1);  // "[not a header" ends it
  EXPECT_EQ(cut.Get("q"), "<absent>");

  Hash none({});
  // A known code is set before the calls to show that absent and empty sections leave the error
  // code alone.
  NLIBCErrSetCode(0x1234);
  EXPECT_EQ(NLIBCFileGetSection(path.c_str(), "missing", none.ref()), 0);
  EXPECT_EQ(NLIBCFileGetSection(path.c_str(), "empty", none.ref()), 0);
  EXPECT_EQ(NLIBCErrGet(), 0x1234);  // absent is not a failure
}

TEST_F(SectionFile, GetSectionValue) {
  WriteFile(path, kShares);
  // In this 4-byte buffer, "v w" fits exactly with its NUL.
  char value[4];
  struct Case {
    const char* section;
    const char* key;
    int result;
    int code;
    const char* value;
  };
  // A missing key gives NOT_FOUND, while a missing or empty section gives SECTION_EMPTY; a found
  // value leaves the code at 0.
  for (const Case& c : {
           Case{"a", "k", 0, 0, "v w"},
           Case{"a", "dup", 0, 0, "2"},
           Case{"b", "x", 0, 0, "1"},
           Case{"a", "nope", -1, NLIBC_ERR_NOT_FOUND, nullptr},
           Case{"missing", "k", -1, NLIBC_ERR_SECTION_EMPTY, nullptr},
           Case{"empty", "k", -1, NLIBC_ERR_SECTION_EMPTY, nullptr},
       }) {
    // The code is cleared each time so that the check sees only this call's code.
    NLIBCErrSetCode(0);
    EXPECT_EQ(NLIBCFileGetSectionValue(path.c_str(), c.section, c.key, value, sizeof value),
              c.result);
    EXPECT_EQ(NLIBCErrGet(), c.code);
    if (c.value) {
      EXPECT_STREQ(value, c.value);
    }
  }
  WriteFile(path, "[s]\nk=abcdef\n");
  ASSERT_EQ(NLIBCFileGetSectionValue(path.c_str(), "s", "k", value, sizeof value), 0);
  EXPECT_STREQ(value, "abc");  // cut to size - 1
  WriteFile(path, "[s] \r\nk = \"v\"\r\n[t]\r\n");
  ASSERT_EQ(NLIBCFileGetSectionValue(path.c_str(), "s", "k", value, sizeof value), 0);
  EXPECT_STREQ(value, "v");  // CR line ends
}

TEST_F(SectionFile, BadArgumentsAreLoggedWithTheirCondition) {
  WriteFile(path, kShares);
  // The log is captured so that the test can read the condition text that each refused argument
  // logs.
  testsupport::LogCapture log;
  char value[8];
  EXPECT_EQ(NLIBCFileGetSectionValue(path.c_str(), nullptr, "k", value, 8), -1);
  EXPECT_EQ(NLIBCFileGetSectionValue(path.c_str(), "a", "k", value, 0), -1);
  EXPECT_EQ(NLIBCFileSetSectionValue(path.c_str(), "a", "k", "v", nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szSection)=[0]"));
  EXPECT_TRUE(log.Contains("Invaild Argument (0 < cbValue)=[0]"));
  EXPECT_TRUE(log.Contains("Invaild Argument (NULL != szFormat)=[0]"));
  // None of the refused calls touched the file.
  EXPECT_EQ(ReadFile(path), kShares);
}

TEST_F(SectionFile, MissingFile) {
  Hash hash({});
  std::string missing = dir / "missing";
  EXPECT_EQ(NLIBCFileGetSection(missing.c_str(), "a", hash.ref()), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  EXPECT_EQ(NLIBCFileRemoveSection(missing.c_str(), "a"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  // A failed remove does not create the file.
  EXPECT_FALSE(testsupport::FileExists(missing));
}

// ---- writing

struct WriteCase {
  const char* name;
  const char* before;
  const char* after;
};

class SectionSet : public SectionFile, public ::testing::WithParamInterface<WriteCase> {};

// Every [a] body is replaced by the hash entries, written right after the header as "key=value"
// lines when no format is given. Comment lines starting with "#" or ";" stay after them, while old
// entries and blank lines inside the body go. A null new name keeps the header, and the call
// returns 1.
TEST_P(SectionSet, ReplacesBodyKeepsComments) {
  const WriteCase& c = GetParam();
  WriteFile(path, c.before);
  Hash hash({{"z", "3"}});
  ASSERT_EQ(NLIBCFileSetSection(path.c_str(), "a", nullptr, hash.get(), nullptr), 1);
  EXPECT_EQ(ReadFile(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SectionSet,
    ::testing::Values(
        WriteCase{"CommentsFollowNewEntries", "[a]\nx=1\n#note\ny=2\n[b]\n",
                  "[a]\nz=3\n#note\n[b]\n"},
        WriteCase{"BlankLinesAndOtherSectionsKept", "top\n\n[b]\nq=1\n\n[a]\n\nx=1\n;c\n",
                  "top\n\n[b]\nq=1\n\n[a]\nz=3\n;c\n"},
        WriteCase{"EveryCopyReplaced", "[a]\nx=1\n[b]\n[a]\ny=2\n", "[a]\nz=3\n[b]\n[a]\nz=3\n"},
        WriteCase{"BracketLineEndsTheBody", "[a]\nx=1\n[not a header\nkeep=1\n",
                  "[a]\nz=3\n[not a header\nkeep=1\n"},
        WriteCase{"LastSectionWithoutNewline", "[b]\n[a]\nx=1", "[b]\n[a]\nz=3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectionFile, SetSectionRenamesOrWritesHeaderOnly) {
  WriteFile(path, "[a]\nx=1\n[b]\n");
  Hash hash({{"k", "v"}});
  // Renames [a] to [c] and writes the entries in the given format.
  ASSERT_EQ(NLIBCFileSetSection(path.c_str(), "a", "c", hash.get(), "%s = \"%s\"\n"), 1);
  EXPECT_EQ(ReadFile(path), "[c]\nk = \"v\"\n[b]\n");
  // With no hash only the header is written, so [b] stays as it was.
  ASSERT_EQ(NLIBCFileSetSection(path.c_str(), "b", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ReadFile(path), "[c]\nk = \"v\"\n[b]\n");
}

TEST_F(SectionFile, AbsentSectionLeavesFileAlone) {
  const std::string before = "[a]\nx=1\n[ b ]\n";
  WriteFile(path, before);
  Hash hash({{"k", "v"}});
  // "[ b ]" is not "b", so Set and Remove return 0 with NOT_FOUND, while SetSectionValue returns
  // -1. None of them write the file.
  EXPECT_EQ(NLIBCFileSetSection(path.c_str(), "b", nullptr, hash.get(), nullptr), 0);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(NLIBCFileRemoveSection(path.c_str(), "b"), 0);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(NLIBCFileSetSectionValue(path.c_str(), "b", "k", "v", "%s=%s\n"), -1);
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(SectionFile, RemoveSectionDropsEveryCopy) {
  WriteFile(path, "top=1\n[a]\nx=1\n#c\n[b]\ny=1\n[a]\nz=1\n");
  // Each [a] header and entry goes, but the comment "#c" stays and moves up under "top=1".
  ASSERT_EQ(NLIBCFileRemoveSection(path.c_str(), "a"), 1);
  EXPECT_EQ(ReadFile(path), "top=1\n#c\n[b]\ny=1\n");
}

TEST_F(SectionFile, SetSectionValueRewritesSection) {
  WriteFile(path, "[a]\nx=1\n\ny = \"2\"\n#c\n[b]\n");
  // Reads the section, sets the key, and writes the whole section back in the given format.
  ASSERT_EQ(NLIBCFileSetSectionValue(path.c_str(), "a", "x", "new", "%s=\"%s\"\n"), 0);
  char value[16];
  ASSERT_EQ(NLIBCFileGetSectionValue(path.c_str(), "a", "x", value, sizeof value), 0);
  EXPECT_STREQ(value, "new");
  // The section's blank lines go; entries follow the hash's slot order: "y" (home slot 14)
  // before "x" (home slot 29).
  EXPECT_EQ(ReadFile(path), "[a]\ny=\"2\"\nx=\"new\"\n#c\n[b]\n");
}

TEST_F(SectionFile, AddSection) {
  Hash hash({{"k", "v"}});
  std::string fresh = dir / "fresh.conf";
  // A new file gets a blank line before the section.
  EXPECT_GE(NLIBCFileAddSection(fresh.c_str(), "s", hash.get(), nullptr), 1);
  EXPECT_EQ(ReadFile(fresh), "\n[s]\nk=v\n");
  // Adding a section that already exists returns 0 and writes nothing.
  EXPECT_EQ(NLIBCFileAddSection(fresh.c_str(), "s", hash.get(), nullptr), 0);
  EXPECT_EQ(ReadFile(fresh), "\n[s]\nk=v\n");

  WriteFile(path, "[a]\nx=1");
  // A last line without a newline gets one before the new header, and a null hash writes the
  // header alone.
  EXPECT_GE(NLIBCFileAddSection(path.c_str(), "t", nullptr, nullptr), 1);
  EXPECT_EQ(ReadFile(path), "[a]\nx=1\n[t]\n");
}

TEST_F(SectionFile, FailedWritesKeepTheFile) {
  const std::string before = "[a]\nx=1\n";
  WriteFile(path, before);
  Hash hash({{"k", "v"}});
  // Neither "%s %s\n" nor "%s=%s" is accepted as a line format, and the file stays as it was.
  EXPECT_EQ(NLIBCFileSetSection(path.c_str(), "a", nullptr, hash.get(), "%s %s\n"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_LINE_FORMAT);
  EXPECT_EQ(NLIBCFileAddSection(path.c_str(), "b", hash.get(), "%s=%s"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_LINE_FORMAT);
  // Makes the next file replacement fail at its write step, and later another at its rename step.
  // Each failure leaves the old file in place.
  corelib::files::FailNextReplaceStep(corelib::files::ReplaceStep::kWrite, ENOSPC);
  EXPECT_EQ(NLIBCFileAddSection(path.c_str(), "b", hash.get(), nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_WRITE);
  corelib::files::FailNextReplaceStep(corelib::files::ReplaceStep::kRename, EIO);
  EXPECT_EQ(NLIBCFileRemoveSection(path.c_str(), "a"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_RENAME);
  EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
