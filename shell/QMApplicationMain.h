// The process entry of the application and the registering calls it makes.
//
// `QMRegisterApplicationInterfaces` makes every subsystem's one registering
// call for its interface files, in the order of the layers: the shell's
// overlays and screens (resources "app", their nibs), the sign-in forms
// (resources "login", their nibs), the storyboard "LoginStoryboard", and the
// application's top (resources "shell": the bars' images). Registering
// again changes nothing.
//
// `QMApplicationMain` makes those calls and then runs the platform's
// application loop (`platform::applicationMain`) with a new AppDelegate;
// it answers the loop's result, the process's exit status.
//
// Threads: the process's main thread (the main loop's).
// Failure: none of its own.
#pragma once

void QMRegisterApplicationInterfaces();
int QMApplicationMain(int argc, char** argv);
