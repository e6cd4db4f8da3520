// The power side of the board: the BIOS driver "/dev/kivobios" (power-on schedule, standby
// mode, Super I/O registers, firmware commands) and the power microcontroller on "/dev/ttyS1".
//
// On the board these are character devices and the requests are ioctls of type 'K'. In a
// sandbox ("/dev/kivobios" a regular file, as for the expansion-unit query) the simulated board
// answers from the "<name>=<value>" lines of that file ("eup_mode", "superio_<ldn>_<reg>") and
// records everything it was sent in "/.board/": one line per request in "powerboard.log", the
// last power-on record in "poweron_record.bin", Super I/O values in "superio" and the bytes
// written to the serial port in "ttyS1".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class PowerBoard {
 public:
  PowerBoard() = default;
  ~PowerBoard();
  PowerBoard(const PowerBoard&) = delete;
  PowerBoard& operator=(const PowerBoard&) = delete;

  // Opens the BIOS driver read-write. False (errno set) on failure.
  bool Open();

  // Request 0x13: the 308-byte power-on record. 0 or -1.
  int SetPowerOnSchedule(const void* record, size_t size);
  // Request 0xDA: the standby (EuP) mode, or -1.
  int StandbyMode();
  // Requests 0xD8/0xD9: a Super I/O register of a logical device. 0 or -1.
  int SuperIoRead(uint8_t device, uint8_t reg, uint8_t* value);
  int SuperIoWrite(uint8_t device, uint8_t reg, uint8_t value);
  // Request 0x01: a firmware command with a value and a text of at most 127 characters.
  int Command(uint32_t code, uint32_t value, std::string_view text);

 private:
  bool Simulated() const { return !device_; }
  int fd_ = -1;
  bool device_ = false;
  std::string answers_;  // the simulated board's answer lines
};

// Writes `text` to the power microcontroller (9600 baud, 8N1, raw, no flow control). 0, or -1
// with errno; *step is "open" or "write" for the failing step.
int PowerSerialSend(std::string_view text, const char** step);

}  // namespace platform
