// The platform's own durations, in seconds, that screens and tests rely on.
//
// Tests read these constants, never the literals: a push or pop of a
// navigation controller, a modal presentation or dismissal, the appearance of
// an alert, the keyboard sliding in or out, the wait of a single-tap
// recogniser for the second tap of a double tap, the least press of a long
// press, showing or hiding the navigation bar, turning the interface to a new
// orientation, the duration that a layer animation without a duration of
// its own takes, and the scroll views' motions: an animated scroll, the
// deceleration after a drag (and the spring back past an edge), the interval
// of their frames (each frame moves the offset once and tells the delegate),
// how long a scroll view holds a touch back from its content
// (`delaysContentTouches`), and how long a collection view's batch of
// updates animates before its completion runs.
#pragma once

namespace platform {

inline constexpr double kPushTransitionDuration = 0.35;
inline constexpr double kModalTransitionDuration = 0.40;
inline constexpr double kAlertAnimationDuration = 0.20;
inline constexpr double kKeyboardAnimationDuration = 0.25;
inline constexpr double kDoubleTapInterval = 0.30;
inline constexpr double kLongPressMinimumDuration = 0.50;
inline constexpr double kNavigationBarHideShowDuration = 0.20;
inline constexpr double kRotationAnimationDuration = 0.40;
inline constexpr double kDefaultLayerAnimationDuration = 0.25;
inline constexpr double kScrollAnimationDuration = 0.30;
inline constexpr double kScrollDecelerationDuration = 0.50;
inline constexpr double kScrollFrameInterval = 1.0 / 60;
inline constexpr double kScrollContentTouchDelay = 0.15;
inline constexpr double kBatchUpdateAnimationDuration = 0.30;

}  // namespace platform
