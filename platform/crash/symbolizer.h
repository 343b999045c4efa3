// Symbolizer: names code addresses as crash logs show them, one line a frame:
//   "<n>   <image>   0x<ADDRESS>  <symbol> + <offset>"
// (n from 0; the image's file name; the address as 16 hex digits).
//
// The symbol comes from the dynamic loader (`dladdr`), demangled, so only
// symbols in a dynamic symbol table are found (shared libraries, and programs
// linked with -rdynamic). An address of another process (a crash report's) is
// named only when its image has a build id that one of this process's images
// has too: the address is moved by the difference of the two load addresses.
// Otherwise, or when no symbol covers the address, the line ends with
// "<image> + <offset from the image's load address>"; an address outside every
// image shows "???" for both.
//
// Every frame but the innermost is a return address, which may lie just past
// the end of its function (a call that does not return); such frames are
// looked up one byte earlier, and their offset is still counted from the
// address as given.
//
// Threads: a Symbolizer may be used from any thread; it holds a snapshot of
// this process's images taken when it was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crash/loaded_images.h"

namespace platform {

class Symbolizer {
 public:
  Symbolizer();

  // The frame line for `address`, which belongs to the process whose images
  // are `images`. `innermost`: the address is where the thread stopped rather
  // than a return address.
  std::string frameLine(std::size_t index, std::uint64_t address, bool innermost,
                        const std::vector<LoadedImage>& images) const;

  const std::vector<LoadedImage>& runningImages() const { return running_; }

 private:
  std::vector<LoadedImage> running_;
};

// The demangled form of a C++ name, or the name itself.
std::string demangle(const char* name);

// The calling thread's call stack, innermost first (the caller of this
// function is line 0), at most 128 lines.
std::vector<std::string> callStackSymbols();

}  // namespace platform
