// JPEG through libjpeg-turbo. libjpeg reports a fatal error by calling its
// error exit, which must not return: ours jumps (longjmp) back to the
// function that started the work, whose setjmp is the only way out. Those
// functions keep every object with a destructor in a heap state made before
// the setjmp, so the jump skips no destructor.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/image/codec.h"
#include "platform/image/image_properties.h"

namespace platform {

namespace {

// Size of one read from the ByteSource; fillInputBuffer asks for at most this many bytes per call,
// and SourceManager's buffer holds exactly one chunk.
constexpr std::size_t kReadChunk = 64 * 1024;
// A JPEG marker's 16-bit length counts its own two bytes, so a payload can be at most 65535 - 2 =
// 65533 bytes; encodeJPEG checks the EXIF segment against this before libjpeg starts.
constexpr std::size_t kMaxMarkerPayload = 65533;

// `pub` must stay the first member: libjpeg hands back only the `jpeg_error_mgr*` in `cinfo->err`,
// and errorExit and progressMonitor cast it back to the whole ErrorManager. `message` keeps
// libjpeg's text for the error a caller reports, and `tooManyScans` marks a jump that
// progressMonitor caused.
struct ErrorManager {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool tooManyScans = false;
};

// Formats libjpeg's message into `err->message` first, because nothing runs in libjpeg after the
// jump; longjmp with 1 makes the caller's setjmp return nonzero and take its failure branch.
void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt but readable data) stay silent.
void outputMessage(j_common_ptr) {}

// Must run before jpeg_create_compress or jpeg_create_decompress, since creation can itself fail
// and needs error_exit already pointing at errorExit.
void installErrors(ErrorManager& err, jpeg_error_mgr*& slot) {
  slot = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.output_message = outputMessage;
}

// `pub` comes first so `cinfo->src` casts back to SourceManager. `offset` is the source position
// just past the buffered bytes. Once `ended` or `readError` is set, no further read is tried.
struct SourceManager {
  jpeg_source_mgr pub{};
  const ByteSource* source = nullptr;
  std::int64_t offset = 0;
  bool ended = false;  // asked for data past the end
  OptionalError readError;
  std::uint8_t buffer[kReadChunk];
};

// Nothing to set up or release: the source and offset are set in startDecoding and owned by the
// Decoder.
void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// libjpeg calls this when its buffer is empty. It always returns TRUE, so libjpeg never suspends;
// missing data becomes a fake end-of-image marker instead.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  std::size_t n = 0;
  if (!src->ended && !src->readError) {
    // An exception must not pass through libjpeg's C frames, so any throw from the reader becomes
    // `readError` and ends reading.
    try {
      n = src->source->read(src->offset, src->buffer, kReadChunk, &src->readError);
    } catch (...) {
      src->readError = imageError(kImageReadError, "The image's reader failed");
      n = 0;
    }
  }
  // Reached at end of data, on a failed read, and on every call after either, since no read is
  // tried then.
  if (n == 0) {
    // No more data: an end-of-image marker lets libjpeg finish; the caller
    // sees `ended` and reports the data as cut short.
    if (!src->readError) src->ended = true;
    // Each later call hands libjpeg the same two-byte marker again.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    // Only real data moves `offset`; the fake marker is not part of the source.
    src->offset += static_cast<std::int64_t>(n);
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// Skips inside the buffer when it can; otherwise the buffered bytes count towards the skip and
// `offset` jumps over the rest. Example: 100 bytes buffered, skip 300: `offset` grows by 200 and
// the empty buffer makes the next fill read from there.
void skipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  // libjpeg may pass zero or a negative count; both skip nothing.
  if (count <= 0) return;
  const auto skip = static_cast<std::size_t>(count);
  if (skip <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += skip;
    src->pub.bytes_in_buffer -= skip;
    return;
  }
  src->offset += static_cast<std::int64_t>(skip - src->pub.bytes_in_buffer);
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = 0;
}

// Bounds the number of scans a decoder reads: once `input_scan_number` passes kMaxJPEGScans it
// sets the flag and raises a fatal libjpeg error, which jumps to the caller's setjmp.
void progressMonitor(j_common_ptr cinfo) {
  // The cast to `j_decompress_ptr` is valid only for a decompressor.
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJPEGScans) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->tooManyScans = true;
    // The message code lets errorExit format a libjpeg message before jumping.
    cinfo->err->msg_code = JERR_BAD_PROGRESSION;
    (*cinfo->err->error_exit)(cinfo);
  }
}

// All state of one decode in a single heap object, made before the setjmp so the jump skips no
// destructor. `cinfo` keeps pointers into `err`, `src` and `progress`, so the object must not move
// while libjpeg uses it.
struct Decoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  SourceManager src;
  jpeg_progress_mgr progress{};
  bool created = false;
  bool endedBeforePixels = false;
  JPEGHeader header;
  Bitmap bitmap;
  std::vector<std::uint8_t> row;
  OptionalError failure;

  // `created` is true only after jpeg_create_decompress returned, so a failure during creation
  // destroys nothing half made.
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Everything up to jpeg_read_header; may jump.
void startDecoding(Decoder& d, const ByteSource& source, bool saveExif) {
  // Error handling goes in before creation, which may already call error_exit.
  installErrors(d.err, d.cinfo.err);
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.src.source = &source;
  d.src.pub.init_source = initSource;
  d.src.pub.fill_input_buffer = fillInputBuffer;
  d.src.pub.skip_input_data = skipInputData;
  d.src.pub.resync_to_restart = jpeg_resync_to_restart;
  d.src.pub.term_source = termSource;
  // libjpeg reads through `pub`; the callbacks cast it back to `d.src` to reach the source, offset
  // and buffer.
  d.cinfo.src = &d.src.pub;
  d.progress.progress_monitor = progressMonitor;
  d.cinfo.progress = &d.progress;
  // Keeps APP1 markers (up to 0xFFFF bytes each) so keepHeader can find the EXIF block; decodeJPEG
  // passes false and keeps none.
  if (saveExif) jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
  // With TRUE, a stream of tables only is an error; this may read through fillInputBuffer and
  // jump.
  jpeg_read_header(&d.cinfo, TRUE);
}

// The failure of a decoder that jumped out, or that ran out of data.
Error decodeFailure(const Decoder& d) {
  // Order matters: a failed read and a short stream both feed libjpeg a fake end marker, after
  // which libjpeg may raise its own error, so the source's state is asked first and libjpeg's
  // message last.
  if (d.src.readError) {
    return Error(kImageErrorDomain, kImageReadError,
                 Value(Dict{{kLocalizedDescriptionKey, Value("Cannot read the image: " +
                                                             d.src.readError->localizedDescription())},
                            {"NSUnderlyingErrorDomain", Value(d.src.readError->domain)},
                            {"NSUnderlyingErrorCode", Value(d.src.readError->code)}}));
  }
  if (d.err.tooManyScans) {
    return imageError(kImageTooLargeError, "The JPEG has more than " + std::to_string(kMaxJPEGScans) + " scans");
  }
  if (d.src.ended) return imageError(kImageTruncatedError, "The JPEG data ends early");
  return imageError(kImageMalformedError, std::string("The JPEG data is malformed: ") + d.err.message);
}

// Multiplies in 64 bits so two large 32-bit sides cannot overflow: 70000 × 70000 = 4.9e9 pixels.
// `error` is written only when the image is too large.
bool tooLarge(const jpeg_decompress_struct& cinfo, OptionalError* error) {
  const std::int64_t pixels = static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height;
  if (pixels <= kMaxImagePixels) return false;
  if (error) {
    *error = imageError(kImageTooLargeError, "The JPEG's " + std::to_string(cinfo.image_width) + " x " +
                                                 std::to_string(cinfo.image_height) + " pixels are too many");
  }
  return true;
}

// Takes the first saved APP1 marker whose payload starts with "Exif" and two zero bytes; when no
// markers were saved, `exif` stays empty.
void keepHeader(Decoder& d) {
  d.header.width = static_cast<int>(d.cinfo.image_width);
  d.header.height = static_cast<int>(d.cinfo.image_height);
  d.header.components = d.cinfo.num_components;
  d.header.progressive = d.cinfo.progressive_mode != 0;
  for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      d.header.exif.assign(m->data, m->data + m->data_length);
      break;
    }
  }
}

// Writes one opaque RGBA pixel per four CMYK bytes. Unless `inverted`, each component is flipped
// first; then each colour is scaled by k. Example, inverted, c = 255, k = 128: (255 × 128 + 127) /
// 255 = 128.
void cmykRowToRGBA(const std::uint8_t* cmyk, std::uint8_t* rgba, int width, bool inverted) {
  for (int x = 0; x < width; ++x) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgba[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgba[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgba[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    rgba[3] = 255;
    cmyk += 4;
    rgba += 4;
  }
}

}  // namespace

std::optional<JPEGHeader> readJPEGHeader(const ByteSource& source, OptionalError* error) {
  auto d = std::make_unique<Decoder>();
  // Any libjpeg failure in startDecoding jumps back here; `d` was made before setjmp, so its
  // destructor still runs on return.
  if (setjmp(d->err.jump)) {
    if (error) *error = decodeFailure(*d);
    return std::nullopt;
  }
  startDecoding(*d, source, true);
  keepHeader(*d);
  // Checked after the header is read, so an image with too many pixels yields no header at all.
  if (tooLarge(d->cinfo, error)) return std::nullopt;
  return std::move(d->header);
}

std::optional<Bitmap> decodeJPEG(const ByteSource& source, int scaleEighths, OptionalError* error) {
  auto d = std::make_unique<Decoder>();
  if (setjmp(d->err.jump)) {
    if (error) *error = decodeFailure(*d);
    return std::nullopt;
  }
  startDecoding(*d, source, false);
  if (tooLarge(d->cinfo, error)) return std::nullopt;
  // CMYK and YCCK data are decoded as CMYK into `row` and converted per line; any other colour
  // space is decoded as RGBA straight into the bitmap.
  const bool cmyk = d->cinfo.jpeg_color_space == JCS_CMYK || d->cinfo.jpeg_color_space == JCS_YCCK;
  d->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  // The output is scaleEighths / 8 of the full size, with the input held to 1…8; example: 4 on a
  // 1000-pixel-wide image gives an output_width of 500.
  d->cinfo.scale_num = static_cast<unsigned>(std::clamp(scaleEighths, 1, 8));
  d->cinfo.scale_denom = 8;
  jpeg_start_decompress(&d->cinfo);
  // Sized only after jpeg_start_decompress, which is where libjpeg computes output_width and
  // output_height from the scale.
  d->bitmap = Bitmap::filled(static_cast<int>(d->cinfo.output_width), static_cast<int>(d->cinfo.output_height));
  if (cmyk) d->row.resize(static_cast<std::size_t>(d->cinfo.output_width) * 4);
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    std::uint8_t* line = d->bitmap.pixel(0, static_cast<int>(d->cinfo.output_scanline));
    JSAMPROW rows[1] = {cmyk ? d->row.data() : line};
    // One line per call; the loop stops if libjpeg returns anything but one line.
    if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) break;
    if (cmyk) cmykRowToRGBA(d->row.data(), line, d->bitmap.width, d->cinfo.saw_Adobe_marker);
  }
  // Pixels complete: a missing end marker after them is forgiven.
  d->endedBeforePixels = d->src.ended || d->cinfo.output_scanline < d->cinfo.output_height;
  // Finishing may run into the end of data and set `ended`, which is not looked at again: that is
  // how a missing end marker is forgiven.
  if (!d->endedBeforePixels) jpeg_finish_decompress(&d->cinfo);
  // A failed read feeds libjpeg an end marker just like a short stream, so all lines can come out
  // while `readError` is set; that still fails.
  if (d->endedBeforePixels || d->src.readError) {
    if (error) *error = decodeFailure(*d);
    return std::nullopt;
  }
  return std::move(d->bitmap);
}

namespace {

// Same heap pattern as Decoder. `out` and `outSize` are jpeg_mem_dest's output, which the
// destructor releases with std::free.
struct Encoder {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  bool created = false;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::vector<std::uint8_t> row;
  Bytes exif;

  ~Encoder() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

}  // namespace

std::optional<Bytes> encodeJPEG(const Bitmap& bitmap, const JPEGOptions& options, OptionalError* error) {
  // Rejected before any libjpeg work, since an image with no pixels cannot be compressed.
  if (bitmap.isEmpty()) {
    if (error) *error = imageError(kImageEncodeError, "An image of no pixels has no JPEG form");
    return std::nullopt;
  }
  auto e = std::make_unique<Encoder>();
  if (!options.properties.isNull()) {
    auto segment = exifSegment(options.properties, error);
    // exifSegment has already written its own error.
    if (!segment) return std::nullopt;
    e->exif = std::move(*segment);
  }
  if (e->exif.size() > kMaxMarkerPayload) {
    if (error) *error = imageError(kImageEncodeError, "The image properties do not fit in a JPEG segment");
    return std::nullopt;
  }
  // Set only once the EXIF checks are done; those failures return plainly without a jump.
  if (setjmp(e->err.jump)) {
    if (error) *error = imageError(kImageEncodeError, std::string("JPEG encoding failed: ") + e->err.message);
    return std::nullopt;
  }
  installErrors(e->err, e->cinfo.err);
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  jpeg_mem_dest(&e->cinfo, &e->out, &e->outSize);
  e->cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
  e->cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
  // One grey component or three RGB components per pixel; `row` is sized to match below.
  e->cinfo.input_components = options.greyscale ? 1 : 3;
  e->cinfo.in_color_space = options.greyscale ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads `in_color_space`, so the colour space must be set before it.
  jpeg_set_defaults(&e->cinfo);
  jpeg_set_quality(&e->cinfo, libjpegQuality(options.quality), TRUE);
  if (options.progressive) jpeg_simple_progression(&e->cinfo);
  // Without a JFIF APP0 header, the EXIF APP1 written next comes right after the start-of-image
  // marker.
  if (!e->exif.empty()) e->cinfo.write_JFIF_header = FALSE;
  // Markers can be written only between jpeg_start_compress and the first scanline, hence this
  // order.
  jpeg_start_compress(&e->cinfo, TRUE);
  if (!e->exif.empty()) {
    jpeg_write_marker(&e->cinfo, JPEG_APP0 + 1, e->exif.data(), static_cast<unsigned>(e->exif.size()));
  }
  e->row.resize(static_cast<std::size_t>(bitmap.width) * (options.greyscale ? 1 : 3));
  while (e->cinfo.next_scanline < e->cinfo.image_height) {
    const std::uint8_t* p = bitmap.pixel(0, static_cast<int>(e->cinfo.next_scanline));
    std::uint8_t* r = e->row.data();
    // The bitmap has four bytes per pixel, RGBA; `row` gets one or three per pixel.
    for (int x = 0; x < bitmap.width; ++x, p += 4) {
      // Colours as if premultiplied: what is transparent comes out black.
      const unsigned a = p[3];
      // Example: red 200 at alpha 128 gives (200 × 128 + 127) / 255 = 100.
      const unsigned red = (p[0] * a + 127) / 255, green = (p[1] * a + 127) / 255, blue = (p[2] * a + 127) / 255;
      if (options.greyscale) {
        *r++ = static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
      } else {
        *r++ = static_cast<std::uint8_t>(red);
        *r++ = static_cast<std::uint8_t>(green);
        *r++ = static_cast<std::uint8_t>(blue);
      }
    }
    JSAMPROW rows[1] = {e->row.data()};
    jpeg_write_scanlines(&e->cinfo, rows, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  // Copied out before the Encoder's destructor frees `out`.
  return Bytes(e->out, e->out + e->outSize);
}

}  // namespace platform
