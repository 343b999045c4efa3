// Helpers of the readers behind the entry points: reading the caller's
// picture as gray values, and filling a result record's text.
//
// `Picture`: a view of the caller's pixels, rows `bytesPerRow` apart, one
// gray byte or four bytes per pixel (gray = (b0 + 2 b1 + b2) >> 2, so red-
// and blue-first orders give the same gray). `readable` tells whether the
// view describes pixels at all (a pointer, a positive size, rows at least as
// long as their pixels); `gray` does not check its coordinates.
//
// `setText` copies a text into a record's field, cut to the field's size less
// one, and zero-terminates it.
//
// Plain values; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

struct Picture {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  int bytesPerPixel = 1;  // 1 or 4

  bool readable() const {
    return pixels != nullptr && width > 0 && height > 0 &&
           static_cast<long long>(bytesPerRow) >= static_cast<long long>(width) * bytesPerPixel;
  }
  const std::uint8_t* row(int r) const {
    return pixels + static_cast<std::ptrdiff_t>(r) * static_cast<std::ptrdiff_t>(bytesPerRow);
  }
  int gray(int r, int c) const {
    const std::uint8_t* p = row(r) + static_cast<std::ptrdiff_t>(c) * bytesPerPixel;
    return bytesPerPixel == 4 ? (p[0] + 2 * p[1] + p[2]) >> 2 : p[0];
  }
};

template <std::size_t N>
void setText(char (&field)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
