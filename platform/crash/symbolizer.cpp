/*
 * Turns code addresses into report lines. Each address is matched to an image in a given list and
 * then, through an image of the running process with the same build id, to a symbol that dladdr
 * finds. callStackSymbols applies this to the caller's own stack.
 */
#include "platform/crash/symbolizer.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/crash/crash_report_format.h"

namespace platform {

Symbolizer::Symbolizer() : running_(loadedImages()) {}

std::string demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && plain ? plain : name;
  std::free(plain);
  return text;
}

std::string Symbolizer::frameLine(std::size_t index, std::uint64_t address, bool innermost,
                                  const std::vector<LoadedImage>& images) const {
  const LoadedImage* image = nullptr;
  for (const LoadedImage& candidate : images) {
    if (candidate.contains(address)) {
      image = &candidate;
      break;
    }
  }
  std::string imageName = image ? image->fileName() : "???";
  if (imageName.empty()) imageName = "???";
  std::string where;
  if (image && !image->buildId.empty()) {
    for (const LoadedImage& mine : running_) {
      if (mine.buildId != image->buildId) continue;
      // Moves the address into the running copy: 0x5123 in an image at 0x5000 becomes 0x9123 when
      // the same build is loaded at 0x9000.
      std::uint64_t local = address - image->address + mine.address;
      Dl_info info{};
      // Outer frames hold return addresses, which may point just past the calling function; one
      // byte back keeps the lookup inside the caller.
      if (::dladdr(reinterpret_cast<void*>(innermost ? local : local - 1), &info) != 0 && info.dli_sname &&
          info.dli_saddr) {
        where = demangle(info.dli_sname) + " + " +
                std::to_string(local - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
      }
      break;
    }
  }
  // Without a symbol, the offset into the image is printed in decimal.
  if (where.empty()) where = image ? imageName + " + " + std::to_string(address - image->address) : "???";
  char head[96];
  std::snprintf(head, sizeof head, "%-3zu %-30s 0x%016" PRIx64 " ", index, imageName.c_str(), address);
  return head + where;
}

__attribute__((noinline)) std::vector<std::string> callStackSymbols() {
  constexpr int kMax = static_cast<int>(crash_format::kMaxFrames);
  void* frames[kMax + 8];
  int count = ::backtrace(frames, kMax + 8);
  // Start at the caller, past this function (and a sanitizer's own frame).
  const void* caller = __builtin_return_address(0);
  int first = 0;
  while (first < count && frames[first] != caller) ++first;
  if (first == count) first = 1;
  Symbolizer symbolizer;
  std::vector<std::string> lines;
  for (int i = first; i < count && lines.size() < crash_format::kMaxFrames; ++i) {
    // false, because every frame captured by backtrace here is a return address.
    lines.push_back(symbolizer.frameLine(lines.size(), reinterpret_cast<std::uintptr_t>(frames[i]), false,
                                         symbolizer.runningImages()));
  }
  return lines;
}

}  // namespace platform
