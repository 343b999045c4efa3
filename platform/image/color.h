// Color: a colour of drawing and of the UI model as red, green, blue and
// alpha components from 0 to 1, with the platform's named colours.
//
// `hexString` is the text form used by screen dumps and test messages:
// "#RRGGBB", followed by the alpha byte ("#RRGGBBAA") when the colour is not
// opaque. The default colour is the clear colour.
//
// Threads: a plain value. Failure: none.
#pragma once

#include <string>

namespace platform {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  static Color rgba(double red, double green, double blue, double alpha = 1) { return {red, green, blue, alpha}; }
  static Color white(double white, double alpha = 1) { return {white, white, white, alpha}; }

  static Color clearColor() { return {}; }
  static Color blackColor() { return white(0); }
  static Color darkGrayColor() { return white(1.0 / 3); }
  static Color grayColor() { return white(0.5); }
  static Color lightGrayColor() { return white(2.0 / 3); }
  static Color whiteColor() { return white(1); }
  static Color redColor() { return rgba(1, 0, 0); }

  Color withAlpha(double a) const { return {red, green, blue, a}; }
  std::string hexString() const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform
