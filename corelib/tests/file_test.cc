// Text helpers, whole-line functions and file tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "testsupport/sandbox.h"

namespace {

using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---- NLIBCStrTrimSpace and NLIBCFileCheckFormat

TEST(TrimSpace, TrimsThenUnquotesOnce) {
  // Each case pairs an input with the text expected after trimming blanks and then removing at
  // most one pair of enclosing quotes.
  struct Case {
    const char* in;
    const char* out;
  };
  // " \t\"a b\" \r\n" loses its blanks and then its quotes, giving "a b"; "\"\"a\"\"" loses only
  // the outer pair; a lone quote, or a quote at one end only, is kept. Blanks left inside removed
  // quotes stay, so " \" x \" " gives " x ".
  for (const Case& c : {Case{" \t\"a b\" \r\n", "a b"}, Case{"\"\"", ""}, Case{"\"", "\""},
                        Case{"\"a", "\"a"}, Case{"\"\"a\"\"", "\"a\""}, Case{" \" x \" ", " x "},
                        Case{"", ""}, Case{" \r\n\t", ""}, Case{"a\"", "a\""}}) {
    // The 64-byte buffers must hold every case input with its terminator, because strcpy does not
    // check the length.
    char in_place[64];
    strcpy(in_place, c.in);
    // With no output buffer the text is trimmed in place, and the return value is the length of
    // the result, for example 3 for "a b".
    EXPECT_EQ(NLIBCStrTrimSpace(in_place, nullptr), static_cast<int>(strlen(c.out))) << c.in;
    EXPECT_STREQ(in_place, c.out);
    char copy[64];
    char out[64];
    strcpy(copy, c.in);
    // With an output buffer the result goes there instead, and the return value is the same
    // length.
    EXPECT_EQ(NLIBCStrTrimSpace(copy, out), static_cast<int>(strlen(c.out)));
    EXPECT_STREQ(out, c.out);
    EXPECT_STREQ(copy, c.in);  // the source stays as it was
  }
}

// A null source is refused, and so is an output that overlaps the source at a different address;
// an output equal to the source is treated like the in-place form.
TEST(TrimSpace, RefusesNullAndOverlap) {
  char text[16] = "  abc  ";
  EXPECT_EQ(NLIBCStrTrimSpace(nullptr, nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  // text + 2 overlaps text without being equal to it, so the call fails and text keeps its blanks.
  EXPECT_EQ(NLIBCStrTrimSpace(text, text + 2), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_STREQ(text, "  abc  ");
  EXPECT_EQ(NLIBCStrTrimSpace(text, text), 3);
  EXPECT_STREQ(text, "abc");
}

// A valid format has a %s, then '=', then a %s, then a newline, in that order. Blanks, quotes or
// other characters may sit between them, and a null format is accepted.
TEST(CheckFormat, NeedsKeyEqualsValueNewlineInOrder) {
  struct Case {
    const char* format;
    int ok;
  };
  for (const Case& c : {Case{"%s=%s\n", 1}, Case{"%s=\"%s\"\n", 1}, Case{"%s = %s ;\n", 1},
                        Case{nullptr, 1}, Case{"%s=%s", 0}, Case{"%s %s\n", 0},
                        Case{"=%s%s\n", 0}, Case{"%s=\n%s", 0}, Case{"", 0}}) {
    // The code is reset first, so a valid format must leave it at 0 rather than show an earlier
    // error.
    NLIBCErrSetCode(0);
    EXPECT_EQ(NLIBCFileCheckFormat(c.format), c.ok) << (c.format ? c.format : "(null)");
    EXPECT_EQ(NLIBCErrGet(), c.ok ? 0 : NLIBC_ERR_LINE_FORMAT);
  }
}

// The line is cut at its first '=', leaving the untrimmed key text " key ". A line starting with
// '#' never matches, even when the key includes the '#'. A line with no '=' matches on its whole
// text, ignoring the newline.
TEST(LineKeyMatch, CutsLineAtItsKeyEquals) {
  char line[] = " key = v=w\n";
  EXPECT_EQ(NLIBCFileLineKeyMatch(line, "key"), 1);
  EXPECT_STREQ(line, " key ");
  char comment[] = "#key=1";
  EXPECT_EQ(NLIBCFileLineKeyMatch(comment, "#key"), 0);
  char bare[] = "key\n";
  EXPECT_EQ(NLIBCFileLineKeyMatch(bare, "key"), 1);
}

// ---- NLIBCFileLineMatch

TEST(LineMatch, Modes) {
  struct Case {
    const char* line;
    const char* pattern;
    int flags;
    int match;
  };
  // With no flags the pattern may appear anywhere. NLIBC_LINE_END needs the pattern at the end,
  // before an optional newline. NLIBC_LINE_BEGIN needs it at the first byte, so a leading blank
  // fails. Lines starting with '#' or ';' never match. NLIBC_LINE_NOCASE ignores case, so "straße"
  // matches "STRASSE", and a non-ASCII byte still matches itself.
  for (const Case& c : {
           Case{"0 3 * * * /bin/job\n", "/bin/job", 0, 1},
           Case{"0 3 * * * /bin/job\n", "/bin/job", NLIBC_LINE_END, 1},
           Case{"0 3 * * * /bin/job", "/bin/job", NLIBC_LINE_END, 1},
           Case{"0 3 * * * /bin/job -x\n", "/bin/job", NLIBC_LINE_END, 0},
           Case{"job\n", "/bin/job", NLIBC_LINE_END, 0},
           Case{"server a\n", "server", NLIBC_LINE_BEGIN, 1},
           Case{" server a\n", "server", NLIBC_LINE_BEGIN, 0},
           Case{"#server a\n", "server", 0, 0},
           Case{";server a\n", "server", 0, 0},
           Case{"x /BIN/JOB\n", "/bin/job", NLIBC_LINE_END | NLIBC_LINE_NOCASE, 1},
           Case{"x /BIN/JOB\n", "/bin/job", NLIBC_LINE_END, 0},
           Case{"straße\n", "STRASSE", NLIBC_LINE_NOCASE, 1},
           Case{"caf\xe9 x\n", "CAF\xe9", NLIBC_LINE_NOCASE | NLIBC_LINE_BEGIN, 1},
       }) {
    // All three inputs are printed, so a failing case can be told apart from the others.
    EXPECT_EQ(NLIBCFileLineMatch(c.line, c.pattern, c.flags), c.match)
        << c.line << " / " << c.pattern << " / " << c.flags;
  }
}

// ---- whole-line functions

class LineFile : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, and path names a file inside it that the test
  // creates when it needs one.
  TempDir dir;
  // path must be declared after dir, because members are initialised in declaration order and path
  // is built from dir.
  std::string path = dir / "crontab";
};

TEST_F(LineFile, GetLine) {
  WriteFile(path, "#a first\nb first\nc second\r\nd first");
  char buf[32];
  // 8 is the 7 characters of "b first" plus the terminating NUL; the "#a first" comment line is
  // passed over.
  EXPECT_EQ(NLIBCFileGetLine(path.c_str(), "first", buf, sizeof buf, 0), 8);
  EXPECT_STREQ(buf, "b first");
  EXPECT_EQ(NLIBCFileGetLine(path.c_str(), "first", buf, sizeof buf, NLIBC_LINE_LAST), 8);
  EXPECT_STREQ(buf, "d first");
  EXPECT_EQ(NLIBCFileGetLine(path.c_str(), "second", buf, sizeof buf, 0), 10);
  // Only the '\n' is removed; the '\r' of a CRLF line stays, so 9 characters plus the NUL gives
  // 10.
  EXPECT_STREQ(buf, "c second\r");
  EXPECT_EQ(NLIBCFileGetLine(path.c_str(), "none", buf, sizeof buf, 0), 0);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  // A size of 7 leaves no room for the terminator of the 7-character line, so the call fails and
  // leaves buf as an empty string.
  EXPECT_EQ(NLIBCFileGetLine(path.c_str(), "first", buf, 7, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BUFFER_SMALL);
  EXPECT_STREQ(buf, "");
  // Passing a directory where a file is expected reports NLIBC_ERR_OPEN.
  EXPECT_EQ(NLIBCFileGetLine(dir.path().c_str(), "first", buf, sizeof buf, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
}

// One row of the parameterised edit test: the file before, the call, its expected return and the
// file after; name becomes the test name.
struct EditCase {
  const char* name;
  std::string before;
  bool add;  // NLIBCFileAddLine, else NLIBCFileSetLine
  const char* pattern;
  const char* text;
  int flags;
  int result;
  std::string after;
};

class LineEdit : public LineFile, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEdit, Edits) {
  const EditCase& c = GetParam();
  WriteFile(path, c.before);
  int result = c.add ? NLIBCFileAddLine(path.c_str(), c.pattern, c.text, c.flags)
                     : NLIBCFileSetLine(path.c_str(), c.pattern, c.text, c.flags);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(ReadFile(path), c.after);
}

// "a" appears twice, so choosing the first match and choosing the last give different results.
const std::string kTab = "a 1\nb 2\na 3\n";

// SetLine replaces the first match, or the last with NLIBC_LINE_LAST, and null text deletes the
// line. Without a pattern, AddLine inserts at the start, or at the end with NLIBC_LINE_AFTER,
// first ending an unterminated last line. With a pattern it inserts before the first match, or
// after the last with LAST|AFTER. No match returns 0 and leaves the file unchanged. The s suffix
// keeps the embedded NUL bytes in the strings.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineEdit,
    ::testing::Values(
        EditCase{"SetFirst", kTab, false, "a", "x", 0, 1, "x\nb 2\na 3\n"},
        EditCase{"SetLast", kTab, false, "a", "x", NLIBC_LINE_LAST, 1, "a 1\nb 2\nx\n"},
        EditCase{"SetNullDrops", kTab, false, "b", nullptr, 0, 1, "a 1\na 3\n"},
        EditCase{"SetNoMatch", kTab, false, "z", "x", 0, 0, kTab},
        EditCase{"SetLastLineWithoutNewline", "a\nb", false, "b", "c", 0, 1, "a\nc\n"},
        EditCase{"SetKeepsNulLines", "n\0ul\na 1\n"s, false, "a", "x", 0, 1, "n\0ul\nx\n"s},
        EditCase{"AddStart", kTab, true, nullptr, "x", 0, 1, "x\n" + kTab},
        EditCase{"AddEnd", kTab, true, nullptr, "x", NLIBC_LINE_AFTER, 1, kTab + "x\n"},
        EditCase{"AddEndAfterMissingNewline", "a 1", true, nullptr, "x", NLIBC_LINE_AFTER, 1,
                 "a 1\nx\n"},
        EditCase{"AddBeforeAnchor", kTab, true, "b", "x", 0, 1, "a 1\nx\nb 2\na 3\n"},
        EditCase{"AddAfterLastAnchor", kTab, true, "a", "x", NLIBC_LINE_LAST | NLIBC_LINE_AFTER,
                 1, kTab + "x\n"},
        EditCase{"AddAfterUnterminatedAnchor", "a 1", true, "a", "x", NLIBC_LINE_AFTER, 1,
                 "a 1\nx\n"},
        EditCase{"AddAnchorNotFound", kTab, true, "z", "x", 0, 0, kTab}),
    [](const auto& info) { return std::string(info.param.name); });

// When the file does not exist, each call writes its text as the only line and returns 1, even
// though no pattern could match. With null text an empty file is still created.
TEST_F(LineFile, MissingFileIsCreated) {
  EXPECT_EQ(NLIBCFileSetLine(path.c_str(), "a", "line", 0), 1);
  EXPECT_EQ(ReadFile(path), "line\n");
  std::string other = dir / "other";
  EXPECT_EQ(NLIBCFileAddLine(other.c_str(), "anchor", "line", 0), 1);
  EXPECT_EQ(ReadFile(other), "line\n");
  std::string empty = dir / "empty";
  EXPECT_EQ(NLIBCFileSetLine(empty.c_str(), "a", nullptr, 0), 1);
  EXPECT_TRUE(testsupport::FileExists(empty));
  EXPECT_EQ(ReadFile(empty), "");
}

// Each element keeps its own line ending, "\r\n" included. A 5000-byte line stays one element, and
// an unterminated last line is kept without a newline.
TEST_F(LineFile, ReadLinesKeepsWholeLines) {
  std::string long_line(5000, 'x');
  WriteFile(path, "a\n" + long_line + "\r\nlast");
  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  ASSERT_EQ(NLIBCFileReadLines(path.c_str(), &list), 0);
  ASSERT_EQ(list->count, 3);
  EXPECT_STREQ(NLIBCSzListGet(list, 0), "a\n");
  // Comparing with std::string checks the long line by value.
  EXPECT_EQ(NLIBCSzListGet(list, 1), long_line + "\r\n");
  EXPECT_STREQ(NLIBCSzListGet(list, 2), "last");
  std::string missing = dir / "missing";
  EXPECT_EQ(NLIBCFileReadLines(missing.c_str(), &list), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  // The list is freed once at the end, after the failed read as well.
  NLIBCSzListFree(list);
}

// ---- file tests and utilities

TEST_F(LineFile, FileTests) {
  WriteFile(path, "x");
  EXPECT_EQ(NLIBCFileIsRegular(path.c_str()), 1);
  EXPECT_EQ(NLIBCFileIsRegular(dir.path().c_str()), 0);
  EXPECT_EQ(NLIBCFileIsRegular(nullptr), 0);
  EXPECT_EQ(NLIBCFileIsDir(dir.path().c_str()), 1);
  EXPECT_EQ(NLIBCFileIsDir(path.c_str()), 0);
  testsupport::LogCapture log;
  // "/", relative paths and the empty string are refused as bad parameters. The return value is 0
  // just as for a non-directory, so only the error code tells the two apart.
  for (const char* bad : {"/", "relative/dir", ""}) {
    NLIBCErrSetCode(0);
    EXPECT_EQ(NLIBCFileIsDir(bad), 0) << bad;
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  }
  // The expected text stops at the source-file name, so the logged line number does not matter.
  EXPECT_TRUE(log.Contains("Parameters error. [0x0D00 file_utils.cc:"));
}

TEST_F(LineFile, Touch) {
  WriteFile(path, "keep");
  // Touching an existing file returns 0 and keeps its contents.
  EXPECT_EQ(NLIBCFileTouch(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), "keep");
  std::string fresh = dir / "fresh";
  EXPECT_EQ(NLIBCFileTouch(fresh.c_str()), 0);
  EXPECT_EQ(NLIBCFileIsRegular(fresh.c_str()), 1);
  testsupport::LogCapture log;
  EXPECT_EQ(NLIBCFileTouch(dir.path().c_str()), -1);
  // The log line holds the path and the strerror text for EEXIST.
  EXPECT_TRUE(log.Contains("file exist: " + dir.path() + ", errno=File exists"));
  EXPECT_EQ(NLIBCFileTouch(nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(log.Contains("Bad parameters"));
}

TEST_F(LineFile, TempfileOpen) {
  std::string tmpl = dir / "conf.XXXXXX";
  // tmpl.data() gives a writable buffer whose "XXXXXX" the call replaces in place, so tmpl then
  // names the created file.
  FILE* stream = NLIBCFileTempfileOpen(tmpl.data());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(tmpl.find("XXXXXX"), std::string::npos);
  fputs("data", stream);
  fclose(stream);
  EXPECT_EQ(ReadFile(tmpl), "data");
  std::string bad = dir / "no-such-dir/conf.XXXXXX";
  // A template in a directory that does not exist gives a null stream and NLIBC_ERR_OPEN.
  EXPECT_EQ(NLIBCFileTempfileOpen(bad.data()), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
}

}  // namespace
