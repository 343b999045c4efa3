// The process entry of the application and the registering calls it makes.
//
// `QMRegisterApplicationInterfaces` makes every subsystem's one registering
// call for its interface files, in the order of the layers: the shell's
// overlays and screens (resources "app", their nibs), the sign-in forms
// (resources "login", their nibs), the storyboard "LoginStoryboard", and the
// application's top (resources "shell": the bars' images). Registering
// again changes nothing.
//
// `QMLaunchApplication` is the launch itself: those calls, the album
// module installed for the session's sign-ins (PXAlbumModule), then a new
// AppDelegate as the application's delegate and the application's
// `finishLaunching`, whose steps run on the main loop; it answers the
// delegate. `QMApplicationMain` launches so and then runs the application
// loop until it quits; it answers the loop's result, the process's exit
// status. A driver of the application (the main job) launches with the same
// call and pumps the main loop itself, so the driven and the undriven launch
// are one.
//
// Threads: the process's main thread (the main loop's).
// Failure: none of its own.
#pragma once

#include <memory>

class AppDelegate;

void QMRegisterApplicationInterfaces();
std::shared_ptr<AppDelegate> QMLaunchApplication();
int QMApplicationMain(int argc, char** argv);
