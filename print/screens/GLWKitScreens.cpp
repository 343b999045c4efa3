/*
 * Builds a full-screen view whose only content is a label near the top showing the screen's class
 * name.
 */
#include "print/screens/GLWKitScreens.h"

#include "platform/ui/label.h"
#include "platform/ui/screen.h"

void GLWKitScreen::loadView() {
  const platform::Rect bounds = platform::Screen::main().bounds();
  auto view = std::make_shared<platform::View>(bounds);
  auto name = std::make_shared<platform::Label>(platform::Rect::make(20, 80, 280, 30));
  name->setText(className());
  view->addSubview(name);
  setView(view);
}
