// Puts the file-backed board in place behind the platform layer's seam before main. This object
// is linked into the programs and tests of the test configuration only (boardsim_install).
#include "board_sim_device.h"
#include "platform/simulated_board.h"

namespace platform::boardsim {
namespace {

class FileBackedBoard final : public SimulatedBoard {
 public:
  bool Attach(int fd, const std::string& path, int flags) override {
    return boardsim::Attach(fd, path, flags);
  }
  bool Attached(int fd) override { return boardsim::Attached(fd); }
  void Detach(int fd) override { boardsim::Detach(fd); }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    return boardsim::Read(fd, buffer, count);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return boardsim::Write(fd, buffer, count);
  }
  int Ioctl(int fd, uint32_t request, void* argument) override {
    return boardsim::Ioctl(fd, request, argument);
  }
  int BufferRequest(const std::string& root, int reserve) override {
    return boardsim::BufferRequest(root, reserve);
  }
  bool OverrideStatFs(const std::string& root, std::string_view name,
                      struct statfs* out) override {
    return boardsim::OverrideStatFs(root, name, out);
  }
  bool OverrideBlockDeviceSize(const std::string& root, std::string_view name,
                               uint64_t* bytes) override {
    return boardsim::OverrideBlockDeviceSize(root, name, bytes);
  }
};

FileBackedBoard board;
[[maybe_unused]] const bool installed = (InstallSimulatedBoard(&board), true);

}  // namespace
}  // namespace platform::boardsim
