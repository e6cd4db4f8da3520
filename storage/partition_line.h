// The first output line of the partitioning tool, taken apart: "<device> <start> <size> <type> ...".
#pragma once

#include <cstdint>
#include <string_view>

namespace storage {

// The first field (up to the first blank or tab) is ignored; the next three are the start sector
// (decimal), the size in sectors (decimal) and the type (hexadecimal), each of which must be
// followed by a blank or a tab. False (nothing stored) for a line that ends earlier.
bool ParsePartitionLine(std::string_view line, uint64_t* start, int64_t* size, uint32_t* type);

}  // namespace storage
