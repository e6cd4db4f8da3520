/*
 * Implements PowerBoard and the serial sender. Open decides once whether the BIOS path is a
 * character device. If it is not, Open reads the whole file into answers_, and every later request
 * takes the simulated branch and records itself under the sandbox's "/.board" instead of issuing
 * an ioctl. Super I/O values written in simulation persist in the "superio" file, which
 * SuperIoRead consults before the static answers. Open must succeed first; otherwise requests fail
 * with EINVAL or EBADF.
 */
#include "platform/powerboard.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/root.h"

namespace platform {
namespace {

constexpr size_t kPowerOnRecordSize = 308;

struct SuperIoArg {
  uint8_t device, reg, value;
};
struct CommandArg {
  uint32_t code, value;
  char text[128];
};
// The request code kCommand encodes this size, so the layout must stay two 32-bit fields plus 128
// text bytes.
static_assert(sizeof(CommandArg) == 136);

constexpr unsigned long kSetPowerOn = _IOWR('K', 0x13, char[kPowerOnRecordSize]);
constexpr unsigned long kStandbyMode = _IOWR('K', 0xDA, int);
constexpr unsigned long kSuperIoRead = _IOWR('K', 0xD8, SuperIoArg);
constexpr unsigned long kSuperIoWrite = _IOWR('K', 0xD9, SuperIoArg);
constexpr unsigned long kCommand = _IOWR('K', 0x01, CommandArg);

std::string BoardFile(const char* name) {
  std::string dir = SysPath("/.board");
  mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

void Record(const std::string& line) {
  std::ofstream(BoardFile("powerboard.log"), std::ios::app) << line << '\n';
}

bool Answer(const std::string& text, const std::string& name, int* value) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The '=' in the prefix keeps "superio_1_2" from matching "superio_1_20"; the first matching
    // line wins.
    if (line.compare(0, name.size() + 1, name + "=") == 0) {
      *value = std::atoi(line.c_str() + name.size() + 1);
      return true;
    }
  }
  return false;
}

// The simulated chip's registers: a missing file holds none; a file that cannot be read is the
// request's failure (errno set).
int ReadState(const std::string& path, std::string* state) {
  // A missing file leaves state empty, so a chip that was never written reads as having no
  // registers.
  if (ReadWholeFile(path, state) == 0 || errno == ENOENT) return 0;
  return -1;
}

std::string SuperIoKey(uint8_t device, uint8_t reg) {
  return "superio_" + std::to_string(device) + "_" + std::to_string(reg);
}

}  // namespace

PowerBoard::~PowerBoard() {
  if (fd_ >= 0) close(fd_);
}

bool PowerBoard::Open() {
  fd_ = open(SysPath(paths::kKivoBios).c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  // Decided only here; a failed fstat also selects the simulated branch.
  device_ = fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode);
  if (!device_) {
    char buf[512];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) answers_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

int PowerBoard::SetPowerOnSchedule(const void* record, size_t size) {
  if (fd_ < 0 || size != kPowerOnRecordSize) {
    errno = EINVAL;
    return -1;
  }
  if (!Simulated()) return ioctl(fd_, kSetPowerOn, record) < 0 ? -1 : 0;
  std::ofstream(BoardFile("poweron_record.bin"), std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(record), static_cast<std::streamsize>(size));
  // The record is read as a 32-bit count and flag, then 3-byte slots logged as byte1:byte0/byte2;
  // for example, slot bytes 30, 7, 5 log as " 07:30/0x05".
  uint32_t count = 0, flag = 0;
  memcpy(&count, record, 4);
  memcpy(&flag, static_cast<const char*>(record) + 4, 4);
  std::string line = "set_poweron count=" + std::to_string(count) + " flag=" + std::to_string(flag);
  const auto* slots = static_cast<const uint8_t*>(record) + 8;
  // The cap keeps reads inside the record: 8 + 3 × 100 = 308 bytes.
  for (uint32_t i = 0; i < count && i < 100; ++i) {
    char slot[32];
    snprintf(slot, sizeof slot, " %02u:%02u/0x%02x", slots[3 * i + 1], slots[3 * i],
             slots[3 * i + 2]);
    line += slot;
  }
  Record(line);
  return 0;
}

int PowerBoard::StandbyMode() {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  // On the board the ioctl's return value itself is the mode.
  if (!Simulated()) return ioctl(fd_, kStandbyMode);
  int mode = 0;
  if (!Answer(answers_, "eup_mode", &mode)) {
    errno = ENOTTY;
    return -1;
  }
  Record("get_eup_mode " + std::to_string(mode));
  return mode;
}

int PowerBoard::SuperIoRead(uint8_t device, uint8_t reg, uint8_t* value) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (!Simulated()) {
    SuperIoArg arg{device, reg, 0};
    if (ioctl(fd_, kSuperIoRead, &arg) < 0) return -1;
    *value = arg.value;
    return 0;
  }
  std::string state;
  if (ReadState(BoardFile("superio"), &state) < 0) return -1;
  int answer = 0;
  // A register written earlier takes precedence over the answer file, and a register found in
  // neither reads as 0.
  if (!Answer(state, SuperIoKey(device, reg), &answer))
    Answer(answers_, SuperIoKey(device, reg), &answer);
  *value = static_cast<uint8_t>(answer);
  return 0;
}

int PowerBoard::SuperIoWrite(uint8_t device, uint8_t reg, uint8_t value) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (!Simulated()) {
    SuperIoArg arg{device, reg, value};
    return ioctl(fd_, kSuperIoWrite, &arg) < 0 ? -1 : 0;
  }
  // The simulated chip keeps one line per register written.
  std::map<std::string, int> regs;
  {
    std::string state;
    if (ReadState(BoardFile("superio"), &state) < 0) return -1;
    std::istringstream in(state);
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) regs[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
  }
  // Every line is read back, this register is replaced, and the file is rewritten whole, in the
  // map's string order of keys.
  regs[SuperIoKey(device, reg)] = value;
  std::ofstream out(BoardFile("superio"), std::ios::trunc);
  for (const auto& [key, v] : regs) out << key << '=' << v << '\n';
  char line[64];
  snprintf(line, sizeof line, "superio_write %u 0x%02x 0x%02x", device, reg, value);
  Record(line);
  return 0;
}

int PowerBoard::Command(uint32_t code, uint32_t value, std::string_view text) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  CommandArg arg{};
  arg.code = code;
  arg.value = value;
  // arg is zero-initialised, so the last text byte stays NUL; a 200-character text is sent as its
  // first 127.
  size_t n = std::min(text.size(), sizeof(arg.text) - 1);
  memcpy(arg.text, text.data(), n);
  if (!Simulated()) return ioctl(fd_, kCommand, &arg) < 0 ? -1 : 0;
  char line[64];
  snprintf(line, sizeof line, "command 0x%04x %u ", code, value);
  Record(line + std::string(arg.text));
  return 0;
}

int PowerSerialSend(std::string_view text, const char** step) {
  static const char* kOpen = "open";
  static const char* kWrite = "write";
  std::string path = SysPath(paths::kPowerSerial);
  struct stat st {};
  // Outside a sandbox a non-device path still goes to open, and its failure is reported with the
  // step "open".
  bool device = stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  if (!device && InSandbox()) {
    // The simulated microcontroller: the bytes land in a file of the sandbox's board.
    std::ofstream out(BoardFile("ttyS1"), std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      *step = kWrite;
      errno = EIO;
      return -1;
    }
    Record("serial " + std::string(text));
    return 0;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *step = kOpen;
    return -1;
  }
  struct termios tio {};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // Clears parity, two stop bits, size and hardware flow control, then sets 8 data bits. If
    // tcgetattr fails, the write goes ahead with the port's current settings.
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tcsetattr(fd, TCSANOW, &tio);
  }
  ssize_t n = write(fd, text.data(), text.size());
  int saved = errno;
  close(fd);
  // Only one write is tried, so a short write fails with EIO; for example, 5 of 10 bytes gives -1.
  if (n != static_cast<ssize_t>(text.size())) {
    *step = kWrite;
    errno = n < 0 ? saved : EIO;
    return -1;
  }
  return 0;
}

}  // namespace platform
