// Every file, folder and device the system names, in one place. Open them through
// platform::SysPath (programs through platform::ToolPath), never directly: see root.h.
// Each subsystem keeps its own block below.
#pragma once

namespace paths {

// ---- update driver: status files, version records, package folder

// ---- flash and board

// ---- configuration library: named locks

// ---- storage

// ---- migration steps

// ---- scheduler

// ---- record databases and shares

}  // namespace paths
