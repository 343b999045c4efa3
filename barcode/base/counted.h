// Intrusive reference counting for the barcode library's two readers.
//
// The QR core (`qrlib::Counted`, `Ref`, `Array`, `ArrayRef`) and the
// DataMatrix core (`dmlib::core::ZCounted`, `ZRef`, `ZArray`, `ZArrayRef`)
// are two separate families made from these templates: a reference of one
// family only holds objects derived from that family's base (checked at
// compile time), so the two are never mixed.
//
// - `CountedObject<Family>`: the base of every shared object. Its count is 0
//   at construction; `retain` adds 1; `release` subtracts 1 and, when the
//   count had been 1, stores the marker 0xDEADF001 in it and deletes the
//   object through its virtual destructor. A family whose `kCheckedRelease`
//   is true throws the integer 4711 when an object with count 0 (or the
//   marker 54321) is released; the other family leaves that programming
//   error unguarded.
// - `CountedRef<T, Base>`: one pointer to a counted T, or null. Setting it
//   retains the new object before releasing the old one, so setting it to
//   the object it already holds is safe. Copying retains, destruction
//   releases. References compare and order by the address they hold.
// - `CountedArray<T, Base>`: a counted vector of T; made with a length n it
//   holds n value-initialised elements (0 for numbers, null for references).
// - `CountedArrayRef<T, Base>`: a reference to a `CountedArray` with the same
//   rules, used by value; made with a length n it creates a new array. Element
//   access is by index without a bounds check: callers stay below `size()`.
// - `CountedString<Base>`: one counted byte string (no character-set
//   conversion), returned by `getText`.
//
// Threads: counts are plain integers, not atomic; an object and every
// reference to it are used by one thread at a time (the library runs on one
// thread per call).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace barcode {

template <typename Family>
class CountedObject {
 public:
  CountedObject() = default;
  // A copy is a new object with its own count.
  CountedObject(const CountedObject&) {}
  CountedObject& operator=(const CountedObject&) { return *this; }
  virtual ~CountedObject() = default;

  void retain() { ++count_; }
  void release() {
    if constexpr (Family::kCheckedRelease) {
      if (count_ == 0 || count_ == 54321) throw 4711;
    }
    if (--count_ == 0) {
      count_ = static_cast<int>(0xDEADF001u);
      delete this;
    }
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

template <typename T, typename Base>
class CountedRef {
 public:
  CountedRef() = default;
  explicit CountedRef(T* object) { reset(object); }
  CountedRef(const CountedRef& other) { reset(other.object_); }
  CountedRef(CountedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  CountedRef(const CountedRef<Y, Base>& other) {  // NOLINT: upcasts are implicit
    reset(other.get());
  }
  ~CountedRef() {
    if (object_) static_cast<Base*>(object_)->release();
  }

  CountedRef& operator=(const CountedRef& other) {
    reset(other.object_);
    return *this;
  }
  CountedRef& operator=(CountedRef&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
      if (old) static_cast<Base*>(old)->release();
    }
    return *this;
  }

  // Retains `object` first, then releases what was held.
  void reset(T* object) {
    static_assert(std::is_base_of_v<Base, T>, "a reference of one family holds objects of that family");
    if (object) static_cast<Base*>(object)->retain();
    if (object_) static_cast<Base*>(object_)->release();
    object_ = object;
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  bool empty() const { return object_ == nullptr; }
  explicit operator bool() const { return object_ != nullptr; }

  friend bool operator==(const CountedRef& a, const CountedRef& b) { return a.object_ == b.object_; }
  friend bool operator<(const CountedRef& a, const CountedRef& b) { return std::less<T*>()(a.object_, b.object_); }

 private:
  T* object_ = nullptr;
};

template <typename T, typename Base>
class CountedArray : public Base {
 public:
  explicit CountedArray(std::size_t n) : values(n) {}
  explicit CountedArray(std::vector<T> v) : values(std::move(v)) {}
  std::vector<T> values;
};

template <typename T, typename Base>
class CountedArrayRef {
 public:
  using Array = CountedArray<T, Base>;

  CountedArrayRef() = default;
  // A new array of n value-initialised elements (n < 0 is taken as 0).
  explicit CountedArrayRef(int n) : ref_(new Array(n > 0 ? static_cast<std::size_t>(n) : 0)) {}
  explicit CountedArrayRef(std::vector<T> values) : ref_(new Array(std::move(values))) {}
  explicit CountedArrayRef(Array* array) : ref_(array) {}

  int size() const { return ref_ ? static_cast<int>(ref_->values.size()) : 0; }
  T& operator[](int i) const { return ref_->values[static_cast<std::size_t>(i)]; }
  std::vector<T>& values() const { return ref_->values; }
  T* begin() const { return ref_ ? ref_->values.data() : nullptr; }
  T* end() const { return ref_ ? ref_->values.data() + ref_->values.size() : nullptr; }
  Array* array() const { return ref_.get(); }
  bool empty() const { return ref_.empty(); }
  explicit operator bool() const { return !ref_.empty(); }

 private:
  CountedRef<Array, Base> ref_;
};

template <typename Base>
class CountedString : public Base {
 public:
  explicit CountedString(std::string text) : text_(std::move(text)) {}
  const std::string& getText() const { return text_; }

 private:
  std::string text_;
};

}  // namespace barcode
