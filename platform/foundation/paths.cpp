#include "platform/foundation/paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform {
namespace {

std::mutex gMu;
std::string gRoot;

}  // namespace

std::string Paths::root() {
  std::lock_guard lock(gMu);
  if (gRoot.empty()) {
    if (const char* env = std::getenv("PLIMBO_HOME"); env && *env) {
      gRoot = env;
    } else {
      const char* home = std::getenv("HOME");
      gRoot = std::string(home && *home ? home : "/tmp") + "/.plimbo";
    }
  }
  return gRoot;
}

void Paths::setRoot(std::string root) {
  std::lock_guard lock(gMu);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  gRoot = std::move(root);
}

std::string Paths::join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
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

bool Paths::ensureFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace platform
