// Expansion units as the board's kernel describes them under "/sys/class/scsi_host/host*/".
#pragma once

#include <string>
#include <vector>

namespace storage {

struct EunitRecord {
  std::string model;               // maker's model name, such as "Kivolabs-DX510"
  unsigned number = 0;             // 1-based, in enumeration order
  std::vector<std::string> disks;  // device paths, in the unit's order
};

// Every disk name of every unit, each followed by a blank. 0, or -1 when no disk is found or
// the names do not fit 1024 bytes (error record 0xBE00).
int EunitDiskList(std::string& out);

// The units, in enumeration order.
std::vector<EunitRecord> EunitRecords();

}  // namespace storage
