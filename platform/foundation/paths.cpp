/*
 * Computes the application's folder paths from one process-wide root held behind a guard. The root
 * is filled on first use from PLIMBO_HOME, else from HOME with "/.plimbo" appended, else as
 * "/tmp/.plimbo". setRoot replaces it, and every folder getter joins onto the current root at each
 * call.
 */
#include "platform/foundation/paths.h"

#include <cstdlib>

#include "platform/core/guarded.h"
#include "platform/foundation/file_system.h"

namespace platform {
namespace {

// Empty until first asked for or set. It lives for the whole process (never
// destroyed), since workers may still ask for paths while the program ends.
Guarded<std::string>& rootSlot() {
  static auto* root = new Guarded<std::string>();
  return *root;
}

}  // namespace

std::string Paths::root() {
  auto root = rootSlot().lock();
  // The check and the fill happen under one lock, so threads asking at the same time all get the
  // single value filled by the first.
  if (root->empty()) {
    if (const char* env = std::getenv("PLIMBO_HOME"); env && *env) {
      *root = env;
    } else {
      const char* home = std::getenv("HOME");
      *root = std::string(home && *home ? home : "/tmp") + "/.plimbo";
    }
  }
  return *root;
}

void Paths::setRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  rootSlot().set(std::move(root));
}

std::string Paths::join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // With a slash on both sides one is dropped, so join("a/", "/b") gives "a/b"; with one on either
  // side the parts are simply joined.
  bool as = a.back() == '/', bs = b.front() == '/';
  if (as && bs) return a + b.substr(1);
  if (as || bs) return a + b;
  return a + "/" + b;
}

std::string Paths::documents() { return join(root(), "Documents"); }
std::string Paths::library() { return join(root(), "Library"); }
std::string Paths::applicationSupport() { return join(library(), "Application Support"); }
std::string Paths::caches() { return join(library(), "Caches"); }
std::string Paths::preferences() { return join(library(), "Preferences"); }
std::string Paths::tmp() { return join(root(), "tmp"); }
std::string Paths::deviceRoot() { return join(root(), "Device"); }

bool Paths::ensureFolder(const std::string& path) { return fileSystem().makeFolder(path); }

}  // namespace platform
