/*
 * Keeps process-wide registries of nib and storyboard definitions and builds objects from them on
 * request. A nib is a stored function run with an owner. A storyboard lookup wraps the stored
 * definition in a new Storyboard, which makes scene controllers stamped with that storyboard and
 * scene identifier and answers segue definitions by scene and identifier. Segues choose between
 * pushing and presenting when performed. Unknown names raise platform::Exception with the
 * platform's wording.
 */
#include "platform/ui/storyboard.h"

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/ui/exception.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

namespace platform {

namespace {
constexpr LogCategory kLog{"ui"};
constexpr const char* kMainBundle = "NSBundle <main> (loaded)";

struct Registries {
  // std::less<> allows heterogeneous lookup by any string-like key without building a std::string.
  std::map<std::string, Nib::Contents, std::less<>> nibs;
  std::map<std::string, std::shared_ptr<const Storyboard::Definition>, std::less<>> storyboards;
};

Registries& registries() {
  // Never deleted, so the registries stay valid during static destruction.
  static Registries* r = new Registries();  // lives for the whole process
  return *r;
}
}  // namespace

// Nibs.

void Nib::registerNib(std::string name, Contents contents) {
  assertOnMain();
  registries().nibs[std::move(name)] = std::move(contents);
}

bool Nib::exists(const std::string& name) { return registries().nibs.contains(name); }

std::vector<std::shared_ptr<Responder>> Nib::loadNibNamed(const std::string& name, Responder* owner) {
  assertOnMain();
  auto it = registries().nibs.find(name);
  if (it == registries().nibs.end()) {
    throw Exception(kInternalInconsistencyException,
                    std::string("Could not load NIB in bundle: '") + kMainBundle + "' with name '" + name + "'");
  }
  logDebug(kLog, "nib \"" + name + "\" loaded");
  // A reference would be replaced under the running call if the nib registered this same name
  // again; registering other names does not disturb it.
  const Contents contents = it->second;  // the nib may register others while it loads
  return contents(owner);
}

// Segues.

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                                 std::shared_ptr<ViewController> destination)
    : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}

void StoryboardSegue::perform() {
  // The navigation controller is looked up when the segue performs, not when it is made.
  if (NavigationController* nav = source_->navigationController()) {
    nav->pushViewController(destination_, true);
  } else {
    source_->presentViewController(destination_, true);
  }
}

void PresentSegue::perform() { sourceViewController().presentViewController(destination(), true); }

// Storyboards.

void Storyboard::registerStoryboard(std::string name, Definition definition) {
  assertOnMain();
  // Storyboards already made keep the definition they were given, since each holds its own shared
  // pointer; only later lookups see the replacement.
  registries().storyboards[std::move(name)] = std::make_shared<const Definition>(std::move(definition));
}

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
  assertOnMain();
  auto it = registries().storyboards.find(name);
  if (it == registries().storyboards.end()) {
    throw Exception(kInvalidArgumentException,
                    "Could not find a storyboard named '" + name + "' in bundle " + kMainBundle);
  }
  logDebug(kLog, "storyboard \"" + name + "\" loaded");
  // A new Storyboard on each call. Only Storyboard and its friend ViewController can name Private,
  // so no other code can call this constructor.
  return std::make_shared<Storyboard>(Private{}, name, it->second);
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
  // A non-empty initialScene that names no scene raises through the lookup below.
  if (definition_->initialScene.empty()) return nullptr;
  return instantiateViewControllerWithIdentifier(definition_->initialScene);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
  assertOnMain();
  auto it = definition_->scenes.find(identifier);
  if (it == definition_->scenes.end()) {
    throw Exception(kInvalidArgumentException, "Storyboard (<Storyboard: " + name_ +
                                                   ">) doesn't contain a view controller with identifier '" +
                                                   identifier + "'");
  }
  auto controller = it->second.make();
  // shared_from_this needs the storyboard to be owned by a shared_ptr, as storyboardWithName makes
  // it.
  controller->storyboard_ = shared_from_this();
  controller->sceneIdentifier_ = identifier;
  logDebug(kLog, "scene \"" + identifier + "\" of storyboard \"" + name_ + "\" instantiated");
  return controller;
}

const Storyboard::Segue* Storyboard::segue(const std::string& scene, const std::string& identifier) const {
  auto s = definition_->scenes.find(scene);
  // nullptr for an unknown scene or identifier; otherwise the pointer stays valid while this
  // storyboard holds its definition.
  if (s == definition_->scenes.end()) return nullptr;
  auto it = s->second.segues.find(identifier);
  return it == s->second.segues.end() ? nullptr : &it->second;
}

}  // namespace platform
