// libFuzzer target for the crash report decoder: any bytes decode into a
// report or give an error, and every decoded report formats as a crash log.
// Built by hand with clang (not part of the CMake build); see build.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/crash/crash_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::OptionalError error;
  std::optional<platform::CrashReport> report =
      platform::CrashReport::decode(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (report) {
    (void)report->crashLog();
  } else if (!error) {
    __builtin_trap();  // a failure must say why
  }
  return 0;
}
