// Identity of live objects: the class name a trace or a dump shows, and the
// identity hash that tells two objects of one class apart.
//
// `classNameOf(type)` answers the demangled class name without namespaces
// ("View", "PXBadge"). `identityHash(object)` answers the object's address as an
// unsigned number; for a polymorphic object it is the address of the whole
// object, so the hash is the same whichever base class it is reached through.
// It is stable for the object's life and may be reused after it is gone.
//
// Threads: any. Ownership: none. Failure: none (a name that cannot be
// demangled is answered as the compiler wrote it).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace platform {

std::string classNameOf(const std::type_info& type);

template <typename T>
std::uintptr_t identityHash(const T& object) {
  if constexpr (std::is_polymorphic_v<T>) {
    return reinterpret_cast<std::uintptr_t>(dynamic_cast<const void*>(&object));
  } else {
    return reinterpret_cast<std::uintptr_t>(&object);
  }
}

}  // namespace platform
