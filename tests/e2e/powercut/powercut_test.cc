// Cuts the power of a sandbox board at every 16 KiB boundary of each image the flash stage writes,
// in the middle of each partition copy of the backup and of each partition restore of the
// roll-back; after each cut it looks at what the chip would boot and runs the update again.
//
// What it asserts is what the design guarantees: whatever the cut, the FIS directory stays whole
// and the rerun of the update ends with every partition holding its complete new image. Whether
// the chip boots between the cut and the rerun is reported, not asserted: the flash is rewritten
// in place, so a cut while a partition is erased or half written leaves it unbootable.
//
// With POWERCUT_TABLE=<file> the outcome is written there as a markdown table (README,
// "Reliability").
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/board_sim.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

namespace sim = platform::boardsim;
using testsupport::RunResult;

constexpr uint32_t kBlock = 0x10000;
constexpr uint32_t kStep = 16 * 1024;

std::string Bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed + i * 13 + i / 509) % 251);
  return out;
}

// The package: a bootloader, a kernel one block larger than its partition (so zImage grows into
// rd.gz) and a ramdisk.
struct Image {
  int mtd;
  const char* fis_name;
  const char* file;
  std::string data;
};
const std::vector<Image>& Images() {
  static const std::vector<Image> images = {
      {0, "RedBoot", "RedBoot.msys", Bytes(kBlock + 7, 3)},
      {1, "zImage", "zImage", Bytes(5 * kBlock - 100, 5)},
      {2, "rd.gz", "rd.bin", Bytes(2 * kBlock + 300, 7)},
  };
  return images;
}

// A copy through the sandbox's dd that stops halfway and cuts the power (kills flashsim, as the
// board's reset would) on the Nth copy of the chosen direction: from a flash node (backup) or
// into one (roll-back). Other copies are the host's dd.
constexpr char kCuttingDd[] =
    "#!/bin/sh\n"
    "in=; out=\n"
    "for a; do case \"$a\" in if=*) in=\"${a#if=}\" ;; of=*) out=\"${a#of=}\" ;; esac; done\n"
    "case \"$CUT_WHEN:$in:$out\" in backup:*/dev/mtd*:*|rollback:*:*/dev/mtd*) ;; *) exec /bin/dd \"$@\" ;; esac\n"
    "n=$(( $(cat \"$CUT_COUNT\" 2>/dev/null || echo 0) + 1 )); echo \"$n\" > \"$CUT_COUNT\"\n"
    "[ \"$n\" -eq \"$CUT_NTH\" ] || exec /bin/dd \"$@\"\n"
    "size=$(wc -c < \"$in\")\n"
    "head -c $((size / 2)) \"$in\" > \"$out\"\n"
    "pid=$PPID\n"
    "while [ \"$pid\" -gt 1 ]; do\n"
    "  case \"$(cat /proc/$pid/comm 2>/dev/null)\" in flashsim) kill -KILL \"$pid\"; exit 1 ;; esac\n"
    "  pid=$(awk '{print $4}' /proc/$pid/stat 2>/dev/null || echo 1)\n"
    "done\n"
    "exit 1\n";

struct Outcome {
  bool fired = false;          // the cut happened
  bool bootable = false;       // after the cut, before the rerun
  std::string detail;          // what is not bootable
  int rerun = -1;              // exit status of the rerun
  bool new_images = false;     // after the rerun: every entry points at its complete new image
  std::string after_rerun;     // what does not, else empty
  bool directory_whole = false;
};

class Board {
 public:
  Board() {
    testsupport::MakeDirs(dir_ / "tmp");
    testsupport::MakeDirs(dir_ / "bin");
    patch_ = dir_ / "volume1/upd@te";
    testsupport::MakeDirs(patch_);
    RunResult r = Flashsim({"create", "--erase-size", "64K", "--sizes", "128K,256K,256K,128K,64K,64K"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    for (const auto& image : Images()) testsupport::WriteFile(patch_ + "/" + image.file, image.data);
    // The images the chip holds before the update, as its directory describes them.
    const std::string chip = sim::ReadChip(dir_.path());
    sim::BoardInfo info;
    sim::ReadBoard(dir_.path(), &info);
    base_ = info.base;
    for (const auto& r : sim::ReadFisDirectory(dir_.path()))
      old_[r.name] = chip.substr(static_cast<size_t>(r.flash_base - base_), r.data_length);
    testsupport::WriteFile(dir_ / "bin/dd", kCuttingDd);
    chmod((dir_ / "bin/dd").c_str(), 0755);
  }

  RunResult Flashsim(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), {testsupport::Program("flashsim"), "--root", dir_.path()});
    testsupport::RunOptions options;
    options.unprivileged = false;
    options.env = {{"UPDATER_LOG", dir_ / "log"}};
    options.env.insert(env.begin(), env.end());
    return testsupport::Run(args, options);
  }
  RunResult Update(std::map<std::string, std::string> env = {}) { return Flashsim({"update", patch_}, env); }

  // What the board's kernel does at the next boot: lays the partitions out from the directory.
  void Reboot() {
    sim::BoardInfo info;
    ASSERT_TRUE(sim::ReadBoard(dir_.path(), &info));  // folds in what dd wrote to the nodes
    std::string table = testsupport::ReadFile(dir_ / ".board/mtd"), out;
    std::istringstream lines(table);
    const auto fis = sim::ReadFisDirectory(dir_.path());
    for (std::string line; std::getline(lines, line);) {
      for (const auto& p : info.parts) {
        if (line.rfind("mtd" + std::to_string(p.index) + " ", 0) != 0) continue;
        for (const auto& r : fis) {
          if (r.name != p.name) continue;
          char buf[128];
          snprintf(buf, sizeof buf, "mtd%d 0x%08x 0x%08x %s", p.index, static_cast<unsigned>(r.flash_base - base_), r.size,
                   p.name.c_str());
          line = buf;
        }
      }
      out += line + "\n";
    }
    testsupport::WriteFile(dir_ / ".board/mtd", out);
    sim::ReadBoard(dir_.path(), &info);  // rewrites the nodes from the table
  }

  // "" when every image entry of the directory points at a complete image, old or (with
  // `only_new`) new; else what does not.
  std::string Boot(bool only_new) {
    bool terminated = false;
    const auto fis = sim::ReadFisDirectory(dir_.path(), &terminated);
    if (!terminated) return "directory not terminated";
    const std::string chip = sim::ReadChip(dir_.path());
    std::string wrong;
    for (const auto& image : Images()) {
      const sim::FisRecord* r = nullptr;
      for (const auto& e : fis)
        if (e.name == image.fis_name) r = &e;
      if (!r) {
        wrong += std::string(image.fis_name) + " missing; ";
        continue;
      }
      const size_t at = static_cast<size_t>(r->flash_base - base_);
      std::string held = chip.substr(at, r->data_length);
      if (held == image.data) continue;
      if (!only_new && held == old_[image.fis_name]) continue;
      // The board starts RedBoot from the chip's first byte whatever its entry's length says.
      if (image.mtd == 0 && chip.compare(at, image.data.size(), image.data) == 0) continue;
      const std::string& old = old_[image.fis_name];
      if (image.mtd == 0 && !only_new && chip.compare(at, old.size(), old) == 0) continue;
      wrong += std::string(image.fis_name) + (only_new ? " not the new image; " : " incomplete; ");
    }
    return wrong;
  }

  std::string Path(const std::string& rel) const { return dir_ / rel; }

 private:
  testsupport::TempDir dir_;
  std::string patch_;
  uint64_t base_ = 0;
  std::map<std::string, std::string> old_;
};

struct Cut {
  std::string phase;  // "write RedBoot", "backup", "roll-back", "FIS directory rewrite"
  std::string where;  // offset or which copy
  std::vector<std::string> faults;
  std::map<std::string, std::string> env;
  bool in_directory = false;  // the cut falls inside a rewrite of the directory itself
};

Outcome Try(const Cut& cut) {
  Board board;
  std::map<std::string, std::string> env = cut.env;
  if (!env.empty()) env["CUT_COUNT"] = board.Path("cut.count");
  for (const auto& f : cut.faults) sim::AddFault(board.Path(""), f);
  Outcome out;
  RunResult r = board.Update(env);
  out.fired = r.exit_code == 128 + 9;
  if (!out.fired) return out;
  if (!env.empty()) board.Reboot();  // the simulator reboots by itself after its own cuts
  out.detail = board.Boot(false);
  out.bootable = out.detail.empty();
  sim::ReadFisDirectory(board.Path(""), &out.directory_whole);
  // The rerun: the faults that caused the roll-back are gone (they were transient).
  testsupport::WriteFile(board.Path(".board/faults"), "");
  RunResult again = board.Update();
  out.rerun = again.exit_code;
  out.after_rerun = board.Boot(true);
  out.new_images = out.after_rerun.empty();
  return out;
}

std::vector<Cut> Cuts() {
  std::vector<Cut> cuts;
  for (const auto& image : Images())
    for (uint32_t at = 0; at < image.data.size(); at += kStep)
      cuts.push_back({std::string("write ") + image.fis_name, std::to_string(at / 1024) + " KiB",
                      {"powercut mtd" + std::to_string(image.mtd) + " " + std::to_string(at)}, {}});
  for (int n = 1; n <= 6; ++n)
    cuts.push_back({"backup", "copy " + std::to_string(n), {}, {{"CUT_WHEN", "backup"}, {"CUT_NTH", std::to_string(n)}}});
  // A ramdisk that fails all three writes sends the stage into its roll-back.
  for (int n = 1; n <= 3; ++n)
    cuts.push_back({"roll-back", "restore " + std::to_string(n), {"write mtd2 1 3"},
                    {{"CUT_WHEN", "rollback"}, {"CUT_NTH", std::to_string(n)}}});
  // Each entry change rewrites the whole directory: its block is erased and programmed again.
  for (int n = 1; n <= 3; ++n)
    for (const auto& [at, where] : {std::pair{"0", "after the erase"}, std::pair{"half", "halfway"}})
      cuts.push_back({"FIS directory rewrite", "change " + std::to_string(n) + ", " + where,
                      {"powercut fis " + std::to_string(n) + " " + at}, {}, true});
  return cuts;
}

TEST(PowerCut, EveryCutLeavesAWholeDirectoryAndTheRerunCompletesTheUpdate) {
  struct Row {
    std::string phase, from, to, bootable, rerun;
  };
  std::vector<Row> rows;
  for (const Cut& cut : Cuts()) {
    SCOPED_TRACE(cut.phase + " at " + cut.where);
    Outcome o = Try(cut);
    if (!o.fired) continue;  // that copy or offset is never reached
    if (!cut.in_directory) {
      EXPECT_TRUE(o.directory_whole);
    }
    EXPECT_EQ(o.rerun, 0);
    EXPECT_TRUE(o.new_images);
    std::string bootable = o.bootable ? "yes" : "no: " + o.detail.substr(0, o.detail.size() - 2);
    std::string rerun = o.rerun == 0 && o.new_images
                            ? "completes (exit 0), new images"
                            : "exit " + std::to_string(o.rerun) + (o.new_images ? "" : ", " + o.after_rerun.substr(0, o.after_rerun.size() - 2));
    if (!rows.empty() && rows.back().phase == cut.phase && rows.back().bootable == bootable && rows.back().rerun == rerun)
      rows.back().to = cut.where;
    else
      rows.push_back({cut.phase, cut.where, cut.where, bootable, rerun});
  }
  ASSERT_FALSE(rows.empty());
  std::ostringstream table;
  table << "| power cut during | at | chip boots after the cut | rerun of the update |\n|---|---|---|---|\n";
  for (const Row& r : rows)
    table << "| " << r.phase << " | " << r.from << (r.to != r.from ? " to " + r.to : "") << " | " << r.bootable
          << " | " << r.rerun << " |\n";
  std::cout << table.str();
  if (const char* out = getenv("POWERCUT_TABLE")) std::ofstream(out) << table.str();
}

// An updater of the older kind registered each partition right after writing it: cut off after
// the grown zImage was registered and before rd.gz moved, it leaves a whole directory whose zImage
// overlaps rd.gz. The rerun never writes through it: with that run's backup it puts the directory
// back and completes the update; without one it refuses (18) and leaves every byte as it was.
TEST(PowerCut, DirectoryLeftByAnOlderUpdaterIsRepairedOrRefused) {
  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with the backup" : "without the backup");
    Board board;
    sim::AddFault(board.Path(""), "powercut mtd2 0");
    ASSERT_EQ(board.Update().exit_code, 128 + 9);
    for (auto r : sim::ReadFisDirectory(board.Path(""))) {
      if (r.name != "zImage") continue;
      r.size += kBlock;
      r.data_length = static_cast<uint32_t>(Images()[1].data.size());
      ASSERT_TRUE(sim::WriteFisRecord(board.Path(""), r));
    }
    board.Reboot();
    if (!backup) std::filesystem::remove_all(board.Path("volume1/upd@te/b@ckup"));
    const std::string chip = sim::ReadChip(board.Path(""));

    RunResult r = board.Update();
    if (backup) {
      EXPECT_EQ(r.exit_code, 0) << r.output << testsupport::ReadFile(board.Path("log"));
      EXPECT_EQ(board.Boot(true), "");
    } else {
      EXPECT_EQ(r.exit_code, 18) << r.output;
      EXPECT_TRUE(sim::ReadChip(board.Path("")) == chip) << "the chip was changed";
    }
  }
}

}  // namespace
