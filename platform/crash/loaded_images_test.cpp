/*
 * Tests identity reading against hand-built headers of both classes and byte orders, the real
 * image list against readelf's build id, and callStackSymbols against a recursive probe.
 * fakeHeader lays out an ELF header in one buffer, followed by a load segment at offset and
 * address 0 that covers the whole buffer and a notes segment whose vaddr equals its offset. That
 * layout makes readIdentity's bias the buffer's own address.
 */
#include "platform/crash/loaded_images.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>

#include "platform/crash/crash_test_support.h"
#include "platform/crash/symbolizer.h"

using namespace platform;
using namespace platform::crash_test;

namespace {

// An ELF header as loaded in memory: the header, two program headers (the
// segment that maps the header, and the notes) and a note area. With
// `propertiesFirst`, the notes segment is 8-aligned and starts with an
// 8-aligned properties note (of an odd-sized name's padding), the 4-aligned
// notes behind it, as one linker lays them out.
template <typename Ehdr, typename Phdr, typename Nhdr>
std::vector<unsigned char> fakeHeader(unsigned char elfClass, std::uint16_t machine, const Bytes& buildId,
                                      unsigned char data = ELFDATA2LSB, bool propertiesFirst = false) {
  // Layout: the header at 0, the two program headers right behind it, and the notes behind those.
  const std::size_t phoff = sizeof(Ehdr), noteOffset = phoff + 2 * sizeof(Phdr);
  std::vector<unsigned char> note;
  auto appendNote = [&note](std::uint32_t type, const char* name, const Bytes& desc, std::size_t align = 4) {
    const std::size_t start = note.size();
    // Pads relative to this note's start, as readIdentity does, to the note's own alignment.
    auto pad = [&] { note.resize(start + ((note.size() - start + align - 1) & ~(align - 1))); };
    Nhdr nh{};
    nh.n_namesz = static_cast<decltype(nh.n_namesz)>(std::strlen(name) + 1);
    nh.n_descsz = static_cast<decltype(nh.n_descsz)>(desc.size());
    nh.n_type = type;
    const auto* raw = reinterpret_cast<const unsigned char*>(&nh);
    note.insert(note.end(), raw, raw + sizeof nh);
    note.insert(note.end(), name, name + nh.n_namesz);
    pad();
    note.insert(note.end(), desc.begin(), desc.end());
    pad();
  };
  // Name size 6 makes header plus name 18 bytes, padded to 24 at 8-alignment but to 20 at
  // 4-alignment, so the reader must use the segment's alignment to find what follows.
  if (propertiesFirst) appendNote(NT_GNU_PROPERTY_TYPE_0, "GNU-x", Bytes(16, 1), 8);
  // Placed before the build id, so the reader has to step over a note that does not match.
  appendNote(NT_GNU_ABI_TAG, "GNU", Bytes{0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});  // another note first
  if (!buildId.empty()) appendNote(NT_GNU_BUILD_ID, "GNU", buildId);

  std::vector<unsigned char> image(noteOffset + note.size());
  Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = elfClass;
  eh.e_ident[EI_DATA] = data;
  eh.e_machine = machine;
  eh.e_phoff = phoff;
  eh.e_phentsize = sizeof(Phdr);
  eh.e_phnum = 2;
  std::memcpy(image.data(), &eh, sizeof eh);
  Phdr load{}, notes{};
  load.p_type = PT_LOAD;
  // Offset and vaddr stay 0, which makes this the segment that maps the header.
  load.p_filesz = load.p_memsz = image.size();
  notes.p_type = PT_NOTE;
  notes.p_offset = notes.p_vaddr = noteOffset;
  notes.p_filesz = notes.p_memsz = note.size();
  // An alignment above 4 makes readIdentity pad to 8 bytes.
  notes.p_align = propertiesFirst ? 8 : 4;
  std::memcpy(image.data() + phoff, &load, sizeof load);
  std::memcpy(image.data() + phoff + sizeof(Phdr), &notes, sizeof notes);
  std::memcpy(image.data() + noteOffset, note.data(), note.size());
  return image;
}

std::vector<unsigned char> fake64(std::uint16_t machine, const Bytes& buildId, unsigned char data = ELFDATA2LSB,
                                  bool propertiesFirst = false) {
  return fakeHeader<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(ELFCLASS64, machine, buildId, data, propertiesFirst);
}
std::vector<unsigned char> fake32(std::uint16_t machine, const Bytes& buildId) {
  return fakeHeader<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(ELFCLASS32, machine, buildId);
}

Bytes sequence(std::size_t n) {
  Bytes b(n);
  // Bytes A0, A1, ... so each byte's position shows in the UUID text.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0xA0 + i);
  return b;
}

TEST(LoadedImages, TheImageDescriptionNamesTheArchitectureAndTheBuildIdAsAUUID) {
  struct Case {
    const char* name;
    std::vector<unsigned char> header;
    std::string archUUID;
  } cases[] = {
      {"x86_64, 20-byte id (the first 16 count)", fake64(EM_X86_64, sequence(20)),
       "x86_64 <A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF> "},
      {"arm64, 16-byte id", fake64(EM_AARCH64, sequence(16)),
       "arm64 <A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF> "},
      {"32-bit i386", fake32(EM_386, sequence(16)), "i386 <A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF> "},
      {"32-bit arm, short id padded with zeros", fake32(EM_ARM, sequence(8)),
       "arm <A0A1A2A3-A4A5-A6A7-0000-000000000000> "},
      {"x86_64, one 8-aligned notes segment, properties first", fake64(EM_X86_64, sequence(20), ELFDATA2LSB, true),
       "x86_64 <A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF> "},
      {"no build id", fake64(EM_X86_64, {}), "x86_64 "},
      {"machine without a name", fake64(EM_S390, sequence(16)),
       "<A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF> "},
      {"other byte order", fake64(EM_X86_64, sequence(16), ELFDATA2MSB), ""},
      {"not ELF", std::vector<unsigned char>(64, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(imageArchitectureAndUUID(c.header.data()), c.archUUID);
    // imageDescription adds one more blank after a non-empty architecture and UUID text and
    // nothing after an empty one.
    const std::string tail = c.archUUID.empty() ? "" : c.archUUID + " ";
    // Only the path's last component is kept, and the load address is cut to its low 32 bits.
    EXPECT_EQ(imageDescription("/var/app/Plimbo", 0x7F12ABCD5678, c.header.data()),
              "Plimbo 0xABCD5678 - ??? " + tail);
  }
}

TEST(LoadedImages, TheMainProgramComesFirstWithTheBuildIdThatReadelfReads) {
  std::vector<LoadedImage> images = loadedImages();
  // The program plus at least two libraries are expected.
  ASSERT_GT(images.size(), 2u);
  const LoadedImage& program = images.front();
  EXPECT_EQ(program.path, executablePath());
  EXPECT_EQ(program.fileName(), "platform_crash_tests");
  // The expected machine assumes an x86_64 build.
  EXPECT_EQ(program.machine, std::uint32_t{EM_X86_64});
  const std::string readelf = readelfBuildId(executablePath());
  ASSERT_GE(readelf.size(), 32u);
  std::string ours;
  // Lower-case hex of the whole id, compared with readelfBuildId's text without the 16-byte cut.
  for (std::uint8_t b : program.buildId) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    ours += h;
  }
  EXPECT_EQ(ours, readelf);
  // This very function lies in the program's image.
  EXPECT_TRUE(program.contains(reinterpret_cast<std::uintptr_t>(&executablePath)));

  std::string uuid;
  for (char ch : readelf.substr(0, 32)) uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Dashes are inserted from the right so earlier positions do not shift; the 32 hex digits become
  // groups of 8-4-4-4-12.
  uuid.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
  char load[16];
  std::snprintf(load, sizeof load, "%X", static_cast<unsigned>(program.address & 0xFFFFFFFF));
  // The two trailing blanks come from imageArchitectureAndUUID and imageDescription.
  EXPECT_EQ(mainImageDescription(), "platform_crash_tests 0x" + std::string(load) + " - ??? x86_64 <" + uuid + ">  ");
}

}  // namespace

// Named through the dynamic symbol table (the test program is linked with -rdynamic).
extern "C" __attribute__((noinline, noclone)) std::vector<std::string> stackProbe(int depth) {
  // Each level calls itself until depth 0 and then captures the stack, so stackProbe(n) leaves n +
  // 1 probe frames innermost.
  std::vector<std::string> lines = depth > 0 ? stackProbe(depth - 1) : callStackSymbols();
  asm volatile("");  // no tail call: every level keeps its frame
  return lines;
}

namespace {

TEST(CallStack, LinesNameTheCallersInnermostFirstAndStopAt128) {
  // Depth 2 puts frames 0 to 2 in stackProbe and frame 3 in this test body.
  std::vector<std::string> lines = stackProbe(2);
  ASSERT_GE(lines.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each line starts with its index and a blank, as frameLine formats the index first.
    EXPECT_EQ(lines[i].rfind(std::to_string(i) + " ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(" platform_crash_tests "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(" 0x"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(" stackProbe + "), std::string::npos) << lines[i];
  }
  // The fourth line belongs to the test body, not to the probe.
  EXPECT_EQ(lines[3].find(" stackProbe + "), std::string::npos) << lines[3];
  // Depth 200 gives more than 128 frames; the list is cut at crash_format::kMaxFrames, which this
  // expects to be 128.
  EXPECT_EQ(stackProbe(200).size(), 128u);
}

}  // namespace
