// The rough-box locator of the DataMatrix front end (namespace dmlib): finds
// boxes in a gray image (0 black) that may hold a DataMatrix symbol.
//
// - `getPossibleDMRegion(image, container)`: sweeps 40 × 40 windows in
//   steps of 13 pixels; each window that grows into a dark blob's bounding
//   box (`getBoundBox`) is added to the container, which merges boxes that
//   agree into running means and counts them (a vote). The votes are exactly
//   those of `getBoundBox` on each window in turn; the sweep shares work
//   between windows (histograms of 13 × 13 blocks, about 0.5 MB for a
//   640 × 480 image, held during the call; the windows' Otsu levels eight or
//   sixteen at a time; growths that stop or jump at what the windows they
//   cover grew into, or stop at a box whose sides an earlier growth found
//   clear; windows left ungrown where a dark path from their start box to
//   the image's border shows that their growth must run into the edge; the
//   passes from each distinct box worked out once, before the votes), and
//   its growths look at many pixels of a side at once (each side moved to
//   its nearest clear line, 16 pixels or columns at a time, through tables
//   made once per image: each column's least level over bands of 13 rows,
//   each row's least level over the windows' start box columns).
// - `getBoundBox(image, in, out)`: three times, an Otsu threshold over the
//   current box (`otsu`), then the box grown afresh from its centre
//   (`expandOnce`); false when any pass fails.
// - `otsu(data, stride, box)`: the level that best splits the box's
//   histogram, pixels at or below it in the lower class; the first of equal
//   scores; −1 when no level leaves both classes non-empty.
// - `expandOnce(image, in, out, threshold)`: from the 10 × 10 box at the
//   centre of `in`, moves each side out while it crosses a pixel at or below
//   the threshold, to the smallest box around it whose sides cross none;
//   fails when a side reaches the image's edge, when the box is 39 pixels or
//   less in a direction, or when one side is more than 1.5 times the other.
// - `sweepLevels(image)` and `passLevels(image, boxes)`: the Otsu levels the
//   sweep works out from its shared histograms, of its windows (40 × 40 in
//   steps of 13 pixels, row by row; −1 for a window of one level) and of
//   boxes met one after the other as its passes meet them: each the same as
//   `otsu` over that window or box; −1 for a box not wholly inside the image.
//   They are the sweep's own parts, here so that they can be held to `otsu`.
// - `getTopNDMRegion(image, container, N, boxes)`: the first N merged boxes
//   seen at least twice, each grown by 4 pixels on every side, up to the
//   first that would leave the image.
// An image whose `type` is not 1 (8-bit gray) writes "type error !" to
// standard output and yields nothing.
//
// Plain values and functions; every pixel read lies inside the image. Any
// thread, one image per call.
#pragma once

#include <cstdint>
#include <vector>

namespace dmlib {

// A view of an 8-bit gray image; `data` is not owned.
struct SImage {
  virtual ~SImage() = default;
  int height = 0;
  int width = 0;
  int stride = 0;
  int type = 1;
  const std::uint8_t* data = nullptr;

  int at(int x, int y) const { return data[static_cast<std::ptrdiff_t>(y) * stride + x]; }
};

struct SRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The running mean of the boxes that agreed with it, and their number.
struct AVGRect {
  int count = 0;
  SRect rect;

  // Two boxes agree when their centres, widths and heights differ by at most
  // 5 pixels each.
  static bool same(const SRect& a, const SRect& b);
  // Absorbs the box into the mean when it agrees; answers whether it did.
  bool add(const SRect& box);
};

// Kept sorted by count, largest first (equal counts keep their order).
struct AVGRectContainer {
  std::vector<AVGRect> rects;
  void add(const SRect& box);
};

int otsu(const std::uint8_t* data, int stride, const SRect& box);
bool expandOnce(const SImage& image, const SRect& in, SRect& out, int threshold);
bool getBoundBox(const SImage& image, const SRect& in, SRect& out);
void getPossibleDMRegion(const SImage& image, AVGRectContainer& container);
std::vector<int> sweepLevels(const SImage& image);
std::vector<int> passLevels(const SImage& image, const std::vector<SRect>& boxes);
void getTopNDMRegion(const SImage& image, const AVGRectContainer& container, int N, std::vector<SRect>& boxes);

}  // namespace dmlib
