/* The barcode library's entry points and their fixed-layout records; plain C,
 * callable from C and C++ with unmangled names.
 *
 * VDDecode reads one camera frame: the frame reader converts the region of
 * interest into its gray working image and asks, as the scan mode allows, the
 * QR reader, the one-dimensional reader (on a region it locates, then on a
 * strip) and the DataMatrix reader, stopping at the first that answers.
 * VDDecodeBigImage looks for one QR code in a still picture.
 *
 * Arguments: `image` is read, never kept; `results` is an array of at least
 * one record (`capacity` is not consulted: only the first record is ever
 * written); `count` receives 0 or 1.
 *
 * Answers:
 * - a null `image`, `results` or `count`: 0, nothing written;
 * - otherwise 1, whatever was found. Nothing found: VDDecode writes the first
 *   record with type VD_TYPE_NONE and sets *count to 0; VDDecodeBigImage sets
 *   *count to 0 and leaves the records untouched. VDDecode never reports a
 *   record whose text is empty: that is nothing found.
 * - An image whose pixels cannot be read as described (no pixels, a width,
 *   height or row length too small for its pixels, a region of interest that
 *   does not lie inside the image) is refused as "nothing found".
 * - No exception leaves an entry point: a failure inside a reader (memory
 *   included) counts as nothing found.
 *
 * Boxes: VDDecode maps the result's box from the working image back to image
 * coordinates (scaled by roi.width / 480 when scaleToWorking is set or the
 * region is 720 x 720, offset by the region's origin); VDDecodeBigImage
 * reports the symbol's centre in its 1280 x 1280 canvas (bounds.x, bounds.y).
 *
 * Texts are the decoder's bytes with no character-set conversion, cut to 2047
 * bytes and always zero-terminated. A DataMatrix result joins the distinct
 * texts of every symbol of the frame in byte order, each after a "#".
 *
 * State: the first call of each entry point with an image creates its reader,
 * kept until the process ends. The frame reader's working geometry follows
 * the frame: a frame whose scaling or region size differs from the reader's
 * gets a new reader. Between frames it keeps the last unconfirmed
 * one-dimensional text (a product code without an accepted prefix is
 * reported at its second read).
 *
 * Threads: each entry point is called by one thread at a time (the camera
 * queue for VDDecode, the main thread for VDDecodeBigImage); the two may run
 * at once. No locks, no threads of its own.
 */
#ifndef BARCODE_VD_DECODE_H
#define BARCODE_VD_DECODE_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VDarRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} VDarRect;

/* The input record, owned and filled by the caller. */
typedef struct VDarImage {
  int32_t width;       /* pixels */
  int32_t height;      /* pixels */
  int32_t bytesPerRow; /* from one pixel row to the next */
  uint8_t* pixels;     /* the first byte of the first row; not owned */
  VDarRect roi;        /* the part of the frame that VDDecode looks at */
  int32_t isBuffer;    /* 1: one luma byte per pixel; 0: four bytes, the first three weighted 1, 2, 1 */
  int32_t scaleToWorking; /* nonzero: the square of side roi.width is resampled to 480 x 480 */
  char reserved[1024];
} VDarImage;

enum {
  VD_TEXT_BYTES = 2048,
  VD_BIT_STREAM_BYTES = 31329 /* 177 x 177, the largest QR symbol */
};

/* The result record, copied byte for byte. */
typedef struct VDarResult {
  int32_t type;    /* VD_TYPE_... */
  int32_t subType; /* VD_SUBTYPE_..., or the QR symbol's modules per side in a camera frame */
  VDarRect bounds;
  int32_t reserved[8];
  char text[VD_TEXT_BYTES];
  int32_t strategy; /* one-dimensional results: VD_STRATEGY_... */
  uint8_t bitStream[VD_BIT_STREAM_BYTES]; /* camera-frame QR: subType x subType module bytes, row by row */
} VDarResult;

/* Scan-mode bits of VDDecode. Any bit of VD_SCAN_ONE_D selects the
 * one-dimensional reader; VD_SCAN_CODE128 also enables its strip pass. */
enum {
  VD_SCAN_EAN13 = 0x01,
  VD_SCAN_EAN8 = 0x02,
  VD_SCAN_UPCE = 0x08,
  VD_SCAN_CODE39 = 0x10,
  VD_SCAN_CODE128 = 0x20,
  VD_SCAN_ITF = 0x40,
  VD_SCAN_ONE_D = 0x7f,
  VD_SCAN_QR = 0x200,
  VD_SCAN_DATA_MATRIX = 0x400
};

/* type */
enum { VD_TYPE_NONE = -1, VD_TYPE_PRODUCT = 0, VD_TYPE_TWO_D = 1, VD_TYPE_OTHER_ONE_D = 2 };

/* subType (a camera-frame QR result gives its dimension, 21 to 177, instead) */
enum {
  VD_SUBTYPE_STILL_QR = 0,
  VD_SUBTYPE_EAN13 = 1,
  VD_SUBTYPE_EAN8 = 2,
  VD_SUBTYPE_UPCA = 4,
  VD_SUBTYPE_UPCE = 8,
  VD_SUBTYPE_CODE39 = 16,
  VD_SUBTYPE_CODE128 = 32,
  VD_SUBTYPE_ITF = 64,
  VD_SUBTYPE_GTIN = 128,
  VD_SUBTYPE_DATA_MATRIX = 1024
};

/* strategy */
enum { VD_STRATEGY_ROWS = 101, VD_STRATEGY_COLUMNS = 102, VD_STRATEGY_STRIP = 103 };

int32_t VDDecode(const VDarImage* image, VDarResult* results, int32_t capacity, int32_t* count,
                 int32_t scanMode);
int32_t VDDecodeBigImage(const VDarImage* image, VDarResult* results, int32_t capacity, int32_t* count);

#ifdef __cplusplus
}
#endif

/* The layouts are part of the interface (LP64). */
static_assert(sizeof(void*) != 8 || sizeof(VDarImage) == 1072, "VDarImage layout");
static_assert(sizeof(void*) != 8 || offsetof(VDarImage, roi) == 24, "VDarImage layout");
static_assert(sizeof(VDarResult) == 33440, "VDarResult layout");
static_assert(offsetof(VDarResult, text) == 56, "VDarResult layout");
static_assert(offsetof(VDarResult, strategy) == 2104, "VDarResult layout");
static_assert(offsetof(VDarResult, bitStream) == 2108, "VDarResult layout");

#endif
