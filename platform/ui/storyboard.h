// Nibs, storyboards and segues: the interface files the screens load by name,
// kept as registries of factory functions.
//
// Each subsystem registers its nibs and storyboards with one explicit call at
// its start-up (and tests call it in their set-up); registering a name again
// replaces the earlier entry.
//
// Nib: a function that makes the nib's top-level objects, in order, and sets
// the outlets of the owner it is given (the owner is the controller or view
// that loads it, or nullptr). `Nib::loadNibNamed(name, owner)` runs it and
// answers the objects, which callers take by index. A view controller made
// with a nib name loads it as its view (view_controller.h); the nib sets the
// view outlet with `ViewController::setView`.
//
// Storyboard: scenes by identifier, each a function that makes its controller
// and the segues that leave the scene, and the identifier of the initial
// scene. `instantiateViewControllerWithIdentifier` makes a new controller of
// the scene each time; the controller keeps its storyboard and scene, so that
// `ViewController::performSegueWithIdentifier` finds the scene's segues.
//
// Segue: performing one makes the destination scene's controller and the
// segue (a StoryboardSegue, or the subclass the definition makes), calls the
// source's `prepareForSegue(segue, sender)` and then `perform`. The base
// segue shows the destination: pushed onto the source's navigation
// controller when it has one, else presented by the source, animated;
// PresentSegue always presents, animated.
//
// Every load is logged at debug level in the "ui" category by name: nibs,
// storyboards, scenes and segues.
//
// Failure, raised as the platform raises (platform::Exception): an unknown nib
// (kInternalInconsistencyException, "Could not load NIB in bundle: 'NSBundle
// <main> (loaded)' with name 'X'"), an unknown storyboard
// (kInvalidArgumentException, "Could not find a storyboard named 'X' in bundle
// NSBundle <main> (loaded)"), an unknown scene identifier
// (kInvalidArgumentException, "Storyboard (<Storyboard: X>) doesn't contain a
// view controller with identifier 'Y'") and an unknown segue
// (kInvalidArgumentException, "Receiver (<Controller: 0x...>) has no segue with
// identifier 'Z'"). These are mistakes of the application, never of its input.
//
// Threads: main thread only. Ownership: the registries keep the definitions;
// a storyboard is shared by the controllers made from it; a segue keeps its
// source and destination while it lives.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/responder.h"

namespace platform {

class ViewController;

class Nib {
 public:
  // Makes the top-level objects and sets the owner's outlets.
  using Contents = std::function<std::vector<std::shared_ptr<Responder>>(Responder* owner)>;

  static void registerNib(std::string name, Contents contents);
  static bool exists(const std::string& name);
  static std::vector<std::shared_ptr<Responder>> loadNibNamed(const std::string& name, Responder* owner);
};

class StoryboardSegue {
 public:
  StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                  std::shared_ptr<ViewController> destination);
  virtual ~StoryboardSegue() = default;

  const std::string& identifier() const { return identifier_; }
  ViewController& sourceViewController() const { return *source_; }
  ViewController& destinationViewController() const { return *destination_; }
  const std::shared_ptr<ViewController>& destination() const { return destination_; }

  virtual void perform();

 private:
  std::string identifier_;
  std::shared_ptr<ViewController> source_;
  std::shared_ptr<ViewController> destination_;
};

class PresentSegue : public StoryboardSegue {
 public:
  using StoryboardSegue::StoryboardSegue;
  void perform() override;
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
 public:
  using SegueFactory = std::function<std::shared_ptr<StoryboardSegue>(
      std::string identifier, std::shared_ptr<ViewController> source, std::shared_ptr<ViewController> destination)>;
  struct Segue {
    std::string destination;  // the scene's identifier
    SegueFactory make;        // empty: the base segue (show)
  };
  struct Scene {
    std::function<std::shared_ptr<ViewController>()> make;
    std::map<std::string, Segue> segues;  // by identifier
  };
  struct Definition {
    std::string initialScene;  // empty: none
    std::map<std::string, Scene> scenes;
  };

  // A segue factory for a StoryboardSegue subclass.
  template <typename S>
  static SegueFactory segueOf() {
    return [](std::string identifier, std::shared_ptr<ViewController> source,
              std::shared_ptr<ViewController> destination) -> std::shared_ptr<StoryboardSegue> {
      return std::make_shared<S>(std::move(identifier), std::move(source), std::move(destination));
    };
  }

  static void registerStoryboard(std::string name, Definition definition);
  static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);

  const std::string& name() const { return name_; }
  // The initial scene's controller, or nullptr when the storyboard has none.
  std::shared_ptr<ViewController> instantiateInitialViewController();
  std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);

 private:
  friend class ViewController;
  struct Private {};

 public:
  Storyboard(Private, std::string name, std::shared_ptr<const Definition> definition)
      : name_(std::move(name)), definition_(std::move(definition)) {}

 private:
  const Segue* segue(const std::string& scene, const std::string& identifier) const;

  std::string name_;
  std::shared_ptr<const Definition> definition_;
};

}  // namespace platform
