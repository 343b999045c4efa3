// Loaded images: the executable and the shared libraries mapped into the
// process, with what a crash report needs to name them later (where each is
// loaded, its ELF machine and build id), and the image description that the
// trackers add to their crash events.
//
// `loadedImages()` lists the running process's images, the main program
// first (its path read from /proc/self/exe), then the libraries in load order.
//
// Image description (`imageDescription`), one line of the form
//   "<file name> 0x<low 32 bits of the load address, upper-case hex> - ??? <arch and UUID> "
// where <arch and UUID> (`imageArchitectureAndUUID`) is the architecture named
// from the ELF header's machine followed by a blank (nothing for a machine
// without a name here), then the first 16 bytes of the GNU build id as an
// upper-case UUID in angle brackets followed by a blank (a shorter id is
// padded with zero bytes; nothing without a build id); when that text is not
// empty it is followed by one more blank. For example
//   "plimbo 0x5A3B2000 - ??? x86_64 <1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809>  "
//
// Threads: any; nothing is kept between calls.
// Failure: a header that is not a whole ELF header of this machine's byte
// order gives an empty architecture and UUID text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace platform {

struct LoadedImage {
  std::uint64_t address = 0;  // where the ELF header is mapped
  std::uint64_t size = 0;     // from `address` to the end of the last loaded segment
  std::uint32_t machine = 0;  // the ELF header's e_machine (EM_X86_64 ...); 0 when unknown
  Bytes buildId;              // the GNU build id note; empty when there is none
  std::string path;

  bool contains(std::uint64_t a) const { return a >= address && a - address < size; }
  std::string fileName() const;  // the part of the path after the last "/"

  friend bool operator==(const LoadedImage&, const LoadedImage&) = default;
};

std::vector<LoadedImage> loadedImages();

// The machine and build id read from an ELF header mapped in memory whose
// program headers and notes are mapped as loaded. False when `header` is not
// an ELF header of this machine's byte order.
bool readElfIdentity(const void* header, std::uint32_t* machine, Bytes* buildId);

// "x86_64", "arm64", "i386", "arm", "riscv64", "ppc64le"; "" for others.
std::string architectureName(std::uint32_t machine);

// The build id's first 16 bytes as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
std::string buildIdUUID(const Bytes& buildId);

std::string imageArchitectureAndUUID(const void* header);
std::string imageDescription(std::string_view path, std::uint64_t address, const void* header);
// The description of the main program (the first loaded image).
std::string mainImageDescription();

}  // namespace platform
