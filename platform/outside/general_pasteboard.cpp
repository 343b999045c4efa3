/*
 * Static wrappers that fetch the named general pasteboard from the pasteboard store on each call
 * and answer empty or false when it cannot be had. Text is stored as raw bytes under the text type
 * and checked as UTF-8 only on reading. Images are written as PNG and read from a PNG item first,
 * then a JPEG item.
 */
#include "platform/outside/general_pasteboard.h"

#include "platform/foundation/pasteboard.h"
#include "platform/image/codec.h"
#include "platform/text/utf16.h"

namespace platform {

namespace {

// Persistence is set on every fetch where it is missing, so a board made earlier without it still
// ends up persistent.
std::shared_ptr<Pasteboard> general() {
  auto board = Pasteboard::withName(kGeneralPasteboardName, true);
  if (board && !board->isPersistent()) board->setPersistent(true);
  return board;
}

}  // namespace

std::optional<Bytes> GeneralPasteboard::dataForPasteboardType(const std::string& type) {
  auto board = general();
  return board ? board->dataForPasteboardType(type) : std::nullopt;
}

bool GeneralPasteboard::setData(const Bytes& data, const std::string& type) {
  auto board = general();
  return board && board->setData(data, type);
}

std::vector<std::string> GeneralPasteboard::pasteboardTypes() {
  auto board = general();
  return board ? board->pasteboardTypes() : std::vector<std::string>{};
}

std::optional<std::string> GeneralPasteboard::string() {
  auto bytes = dataForPasteboardType(kPasteboardTypeText);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Bytes that are not valid UTF-8 answer nothing rather than a broken string.
  if (!isValidUTF8(text)) return std::nullopt;
  return text;
}

bool GeneralPasteboard::setString(const std::string& text) {
  return setData(Bytes(text.begin(), text.end()), kPasteboardTypeText);
}

ImagePtr GeneralPasteboard::image() {
  // The first type that holds data wins: a PNG item that fails to decode answers that failed
  // result, and the JPEG item is not tried.
  for (const char* type : {kPasteboardTypePNG, kPasteboardTypeJPEG}) {
    if (auto bytes = dataForPasteboardType(type)) return Image::imageWithData(*bytes);
  }
  return nullptr;
}

bool GeneralPasteboard::setImage(const Image& image) {
  auto png = imagePNGRepresentation(image);
  return png && setData(*png, kPasteboardTypePNG);
}

}  // namespace platform
