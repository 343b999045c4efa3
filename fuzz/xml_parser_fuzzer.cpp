// libFuzzer target for the XML reader (replies of the print service): any
// bytes end in the document's end or in one error with a line, never in a
// crash, a hang or an expanded entity. Built by hand with clang (not part of
// the CMake build); see build.sh. Its seeds are fuzz/seeds/xml_parser/, which
// the reader's unit tests replay.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/xml_parser.h"

namespace {

struct Counter : platform::XMLParserDelegate {
  int depth = 0;
  int errors = 0;
  bool ended = false;
  void didStartElement(platform::XMLParser&, const std::string&, const platform::XMLAttributes&) override { ++depth; }
  void didEndElement(platform::XMLParser&, const std::string&) override { --depth; }
  void parserDidEndDocument(platform::XMLParser&) override { ended = true; }
  void parseErrorOccurred(platform::XMLParser&, const platform::Error&) override { ++errors; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Counter counter;
  platform::XMLParser parser(platform::Bytes(data, data + size));
  parser.setDelegate(&counter);
  const bool ok = parser.parse();
  if (ok != !parser.parserError()) __builtin_trap();      // a failure must say why
  if (ok && (!counter.ended || counter.depth != 0)) __builtin_trap();  // a whole document is balanced
  if (!ok && (counter.errors != 1 || counter.ended)) __builtin_trap();  // one error, no end after it
  return 0;
}
