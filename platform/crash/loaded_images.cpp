/*
 * Lists the process's ELF images through dl_iterate_phdr and reads each one's machine and GNU
 * build id straight from its mapped header and note segments. It then formats that identity as an
 * architecture name and UUID text. collectImage turns each callback into a LoadedImage.
 * readElfIdentity checks magic, byte order and class before handing off to the class-specific
 * template, and the description functions build on readElfIdentity. Nothing is cached: every call
 * walks the images again.
 */
#include "platform/crash/loaded_images.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Upper bound on e_phnum; a header claiming more is refused rather than walked.
constexpr std::uint32_t kMaxProgramHeaders = 1024;

template <typename Ehdr, typename Phdr, typename Nhdr>
bool readIdentity(const unsigned char* base, std::uint32_t* machine, Bytes* buildId) {
  Ehdr header;
  std::memcpy(&header, base, sizeof header);
  // A program header size other than this class's struct means the table cannot be read as an
  // array of Phdr.
  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum > kMaxProgramHeaders) return false;
  *machine = header.e_machine;
  buildId->clear();
  const unsigned char* table = base + header.e_phoff;
  // The notes are found through the segment that maps the header (file offset 0).
  std::uintptr_t bias = reinterpret_cast<std::uintptr_t>(base);
  for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
    Phdr ph;
    std::memcpy(&ph, table + i * sizeof(Phdr), sizeof ph);
    if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
      // bias becomes the load bias: base minus the virtual address of the segment at file offset
      // 0, so bias + p_vaddr is where any segment is mapped. For example, base 0x7f0000000000 with
      // that segment at vaddr 0 gives bias = base, and a note at vaddr 0x2a8 then lies at base +
      // 0x2a8.
      bias -= ph.p_vaddr;
      break;
    }
  }
  for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
    Phdr ph;
    std::memcpy(&ph, table + i * sizeof(Phdr), sizeof ph);
    if (ph.p_type != PT_NOTE) continue;
    const unsigned char* note = reinterpret_cast<const unsigned char*>(bias + ph.p_vaddr);
    std::uint64_t left = ph.p_filesz;
    // An 8-aligned segment pads the header with the name, and the
    // description, to 8 bytes from the note's start. A linker may put a
    // 4-aligned note (the build id) right behind an 8-aligned one (the GNU
    // properties) in such a segment: the build id is read where it starts,
    // so notes after an odd one are not needed.
    const std::uint64_t align = ph.p_align > 4 ? 8 : 4;
    // Rounds up to align, a power of two: 13 becomes 16 with align 4, and 18 becomes 24 with align
    // 8.
    auto padded = [align](std::uint64_t n) { return (n + align - 1) & ~(align - 1); };
    while (left >= sizeof(Nhdr)) {
      Nhdr nh;
      std::memcpy(&nh, note, sizeof nh);
      // For the build id note, the 12-byte header plus name size 4 ("GNU" with its NUL) gives 16,
      // already aligned, so the description starts 16 bytes in.
      const std::uint64_t descOffset = padded(sizeof(Nhdr) + nh.n_namesz);
      // Ends this segment's walk when the name or description would run past the segment's file
      // size; descOffset <= left is tested first, so the subtraction cannot wrap.
      if (descOffset > left || nh.n_descsz > left - descOffset) break;
      const unsigned char* name = note + sizeof(Nhdr);
      const unsigned char* desc = note + descOffset;
      // Only a note named "GNU" (4 bytes with the NUL) of type NT_GNU_BUILD_ID counts, and the
      // first one found ends the search.
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        buildId->assign(desc, desc + nh.n_descsz);
        return true;
      }
      // Clamped to left, so left cannot wrap when the last note's padding reaches past the
      // segment.
      const std::uint64_t size = std::min<std::uint64_t>(padded(descOffset + nh.n_descsz), left);
      note += size;
      left -= size;
    }
  }
  // The machine is known even when no build id was found; this still succeeds, with buildId left
  // empty.
  return true;
}

std::string executablePath() {
  char path[PATH_MAX];
  // readlink does not add a NUL; the string is built from the returned length, and a failure or
  // empty result gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

int collectImage(dl_phdr_info* info, std::size_t, void* data) {
  auto& images = *static_cast<std::vector<LoadedImage>*>(data);
  // low and high span all PT_LOAD segments in link-time addresses; header becomes the mapped
  // address of the segment holding file offset 0, where the ELF header is.
  std::uint64_t low = UINT64_MAX, high = 0;
  const void* header = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<std::uint64_t>(low, ph.p_vaddr);
    high = std::max<std::uint64_t>(high, ph.p_vaddr + ph.p_memsz);
    if (ph.p_offset == 0) header = reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr);
  }
  // No PT_LOAD segment (or only empty ones at 0): the object is skipped, and returning 0 keeps the
  // iteration going.
  if (high == 0) return 0;
  LoadedImage image;
  // Without a header segment, the image starts at its lowest loaded address. Size runs to the end
  // of the highest segment: dlpi_addr 0x1000 with segments at 0..0x800 and 0x2000..0x2400 gives
  // address 0x1000 and size 0x3400.
  image.address = header ? reinterpret_cast<std::uintptr_t>(header) : info->dlpi_addr + low;
  image.size = info->dlpi_addr + high - image.address;
  if (header) readElfIdentity(header, &image.machine, &image.buildId);
  // Only the first entry, when its name is empty, is taken as the main program, whose path comes
  // from /proc/self/exe.
  image.path = images.empty() && (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
                   ? executablePath()
                   : std::string(info->dlpi_name ? info->dlpi_name : "");
  images.push_back(std::move(image));
  return 0;
}

}  // namespace

std::string LoadedImage::fileName() const {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<LoadedImage> loadedImages() {
  std::vector<LoadedImage> images;
  ::dl_iterate_phdr(collectImage, &images);
  return images;
}

bool readElfIdentity(const void* header, std::uint32_t* machine, Bytes* buildId) {
  const auto* base = static_cast<const unsigned char*>(header);
  if (base == nullptr || std::memcmp(base, ELFMAG, SELFMAG) != 0) return false;
  // Fields are copied into native structs with memcpy, so only headers in the host's byte order
  // are accepted.
  const unsigned char data = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (base[EI_DATA] != data) return false;
  if (base[EI_CLASS] == ELFCLASS64) return readIdentity<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(base, machine, buildId);
  if (base[EI_CLASS] == ELFCLASS32) return readIdentity<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(base, machine, buildId);
  return false;
}

std::string architectureName(std::uint32_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86_64";
    case EM_AARCH64: return "arm64";
    case EM_386: return "i386";
    case EM_ARM: return "arm";
    case EM_RISCV: return "riscv64";
    case EM_PPC64: return "ppc64le";
    default: return "";
  }
}

std::string buildIdUUID(const Bytes& buildId) {
  std::string text;
  // Missing bytes print as 00 and bytes past 16 are dropped: an 8-byte id A0..A7 gives
  // A0A1A2A3-A4A5-A6A7-0000-000000000000.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", i < buildId.size() ? buildId[i] : 0);
    text += hex;
  }
  return text;
}

std::string imageArchitectureAndUUID(const void* header) {
  std::uint32_t machine = 0;
  Bytes buildId;
  if (!readElfIdentity(header, &machine, &buildId)) return "";
  std::string text;
  if (std::string arch = architectureName(machine); !arch.empty()) text += arch + " ";
  if (!buildId.empty()) text += "<" + buildIdUUID(buildId) + "> ";
  return text;
}

std::string imageDescription(std::string_view path, std::uint64_t address, const void* header) {
  std::size_t slash = path.rfind('/');
  std::string text(slash == std::string_view::npos ? path : path.substr(slash + 1));
  char load[32];
  // Only the low 32 bits print: 0x7F12ABCD5678 becomes 0xABCD5678.
  std::snprintf(load, sizeof load, " 0x%X - ??? ", static_cast<unsigned>(address & 0xFFFFFFFFu));
  text += load;
  // Adds one blank after the text's own trailing blank, so a described image ends in two blanks.
  if (std::string archUUID = imageArchitectureAndUUID(header); !archUUID.empty()) text += archUUID + " ";
  return text;
}

std::string mainImageDescription() {
  std::vector<LoadedImage> images = loadedImages();
  if (images.empty()) return "";
  const LoadedImage& main = images.front();
  // Its address is passed as the header pointer, since collectImage sets it to where the header
  // segment is mapped when it finds one.
  return imageDescription(main.path, main.address, reinterpret_cast<const void*>(main.address));
}

}  // namespace platform
