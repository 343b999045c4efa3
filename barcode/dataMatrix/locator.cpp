#include "barcode/dataMatrix/locator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace dmlib {
namespace {

constexpr int kWindow = 40;
constexpr int kWindowStep = 13;

bool typeChecked(const SImage& image) {
  if (image.type == 1) return true;
  std::puts("type error !");
  return false;
}

}  // namespace

bool AVGRect::same(const SRect& a, const SRect& b) {
  return std::abs((a.x + a.width / 2) - (b.x + b.width / 2)) <= 5 &&
         std::abs((a.y + a.height / 2) - (b.y + b.height / 2)) <= 5 && std::abs(a.width - b.width) <= 5 &&
         std::abs(a.height - b.height) <= 5;
}

bool AVGRect::add(const SRect& box) {
  if (!same(rect, box)) return false;
  auto mean = [this](int m, int v) {
    return static_cast<int>((static_cast<double>(m) * count + v) / (count + 1) + 0.5);
  };
  rect = {mean(rect.x, box.x), mean(rect.y, box.y), mean(rect.width, box.width), mean(rect.height, box.height)};
  ++count;
  return true;
}

void AVGRectContainer::add(const SRect& box) {
  bool absorbed = false;
  for (AVGRect& r : rects) absorbed = r.add(box) || absorbed;
  if (!absorbed) rects.push_back({1, box});
  std::stable_sort(rects.begin(), rects.end(), [](const AVGRect& a, const AVGRect& b) { return a.count > b.count; });
}

int otsu(const std::uint8_t* data, int stride, const SRect& box) {
  long long histogram[256] = {};
  for (int y = box.y; y < box.y + box.height; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = box.x; x < box.x + box.width; ++x) ++histogram[row[x]];
  }
  long long total = 0;
  long long totalSum = 0;
  for (int i = 0; i < 256; ++i) {
    total += histogram[i];
    totalSum += histogram[i] * i;
  }
  // Running sizes and sums of the lower class (levels 0 … i).
  long long a = 0;
  long long sumA = 0;
  float best = -1.0f;
  int threshold = -1;
  for (int i = 0; i < 256; ++i) {
    a += histogram[i];
    sumA += histogram[i] * i;
    const long long b = total - a;
    if (a == 0 || b == 0) continue;
    const float m0 = static_cast<float>(sumA) / static_cast<float>(a);
    const float m1 = static_cast<float>(totalSum - sumA) / static_cast<float>(b);
    const float score = (m1 - m0) * (m1 - m0) * static_cast<float>(b) * static_cast<float>(a);
    if (score > best) {
      best = score;
      threshold = i;
    }
  }
  return threshold;
}

bool expandOnce(const SImage& image, const SRect& in, SRect& out, int threshold) {
  if (!typeChecked(image)) return false;
  const int cx = in.x + in.width / 2;
  const int cy = in.y + in.height / 2;
  int i = cx - 5;  // left
  int k = cx + 5;  // right
  int j = cy - 5;  // top
  int l = cy + 5;  // bottom
  if (i < 0 || j < 0 || k >= image.width || l >= image.height) return false;
  auto dark = [&image, threshold](int x, int y) { return image.at(x, y) <= threshold; };
  bool changed = true;
  while (changed) {
    changed = false;
    for (int m = i; m < k; ++m) {
      if (dark(m, j)) {
        if (j == 0) return false;
        --j;
        changed = true;
      }
      if (dark(m, l)) {
        if (++l >= image.height) return false;
        changed = true;
      }
    }
    for (int m = j; m < l; ++m) {
      if (dark(i, m)) {
        if (i == 0) return false;
        --i;
        changed = true;
      }
      if (dark(k, m)) {
        if (++k >= image.width) return false;
        changed = true;
      }
    }
  }
  const int w = k - i;
  const int h = l - j;
  if (w <= 39 || h <= 39 || 1.5 * w < h || 1.5 * h < w) return false;
  out = {i, j, w, h};
  return true;
}

namespace {

// `passes` rounds of an Otsu threshold over the box and the box grown afresh
// at that threshold.
bool grow(const SImage& image, const SRect& in, SRect& out, int passes) {
  SRect current = in;
  for (int pass = 0; pass < passes; ++pass) {
    const int t = otsu(image.data, image.stride, current);
    SRect grown;
    if (!expandOnce(image, current, grown, t)) return false;
    current = grown;
  }
  out = current;
  return true;
}

}  // namespace

bool getBoundBox(const SImage& image, const SRect& in, SRect& out) { return grow(image, in, out, 3); }

void getPossibleDMRegion(const SImage& image, AVGRectContainer& container) {
  if (!typeChecked(image)) return;
  // The windows over one blob mostly grow into the same box at the first
  // pass, and the later passes depend on that box alone: each box's outcome
  // is worked out once (a blob filling much of the image would otherwise
  // cost two histograms of its whole box per window).
  std::map<std::array<int, 4>, std::optional<SRect>> laterPasses;
  for (int y = 0; y < image.height - kWindow; y += kWindowStep) {
    for (int x = 0; x < image.width - kWindow; x += kWindowStep) {
      SRect first;
      if (!grow(image, {x, y, kWindow, kWindow}, first, 1)) continue;
      const auto [at, fresh] = laterPasses.try_emplace({first.x, first.y, first.width, first.height});
      SRect grown;
      if (fresh && grow(image, first, grown, 2)) at->second = grown;
      if (at->second) container.add(*at->second);
    }
  }
}

void getTopNDMRegion(const SImage& image, const AVGRectContainer& container, int N, std::vector<SRect>& boxes) {
  for (int n = 0; n < N && n < static_cast<int>(container.rects.size()); ++n) {
    const AVGRect& r = container.rects[static_cast<std::size_t>(n)];
    if (r.count < 2) break;
    const SRect box{r.rect.x - 4, r.rect.y - 4, r.rect.width + 8, r.rect.height + 8};
    if (box.x < 0 || box.y < 0 || box.x + box.width > image.width || box.y + box.height > image.height) break;
    boxes.push_back(box);
  }
}

}  // namespace dmlib
