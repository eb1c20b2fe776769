// The process's own memory figures for the benchmarks that report them, read from /proc.
#pragma once

#include <fstream>
#include <string>

namespace korvalen::bench {

// Kilobytes of the process's resident set: "VmRSS" now, "VmHWM" the peak since the last reset;
// 0 where /proc does not say.
inline long ProcessKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// Starts the peak ("VmHWM") again from the current resident set.
inline void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace korvalen::bench
