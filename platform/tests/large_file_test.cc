// Files, directories and volumes of the board's sizes are usable on a 32-bit build: offsets,
// sizes and inode numbers are 64-bit there (a 32-bit build without them gets EOVERFLOW from stat
// and readdir, even for small files in a directory with 64-bit offsets).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/sandbox.h"

namespace {

static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "build with _FILE_OFFSET_BITS=64");

TEST(LargeFile, StatAndReaddirOfAFileBeyond4GiB) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/image";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const off_t size = off_t{5} << 30;  // sparse
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);

  std::vector<std::string> names;
  DIR* d = opendir(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  EXPECT_EQ(names.size(), 3u);  // ".", ".." and the image
}

}  // namespace
