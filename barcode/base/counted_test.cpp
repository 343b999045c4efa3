/*
 * Runs the same reference-counting checks over the QR and DataMatrix families through typed tests.
 * Two further checks are tied to one family each: the QR release guard and ordering references as
 * map keys.
 */
#include <gtest/gtest.h>

#include <map>

#include "barcode/dataMatrix/core/counted.h"
#include "barcode/qr/common/counted.h"

namespace {

// Counts its own destructions.
template <typename Base>
class Probe : public Base {
 public:
  explicit Probe(int* destroyed) : destroyed_(destroyed) {}
  // Counting destructions through a pointer lets a test see that the last release deletes exactly
  // once.
  ~Probe() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

template <typename Family>
class CountedFamilyTest : public testing::Test {};

struct QrFamily {
  using Base = qrlib::Counted;
  template <typename T>
  using Ref = qrlib::Ref<T>;
  template <typename T>
  using ArrayRef = qrlib::ArrayRef<T>;
};
struct DataMatrixFamily {
  using Base = dmlib::core::ZCounted;
  template <typename T>
  using Ref = dmlib::core::ZRef<T>;
  template <typename T>
  using ArrayRef = dmlib::core::ZArrayRef<T>;
};
using Families = testing::Types<QrFamily, DataMatrixFamily>;
TYPED_TEST_SUITE(CountedFamilyTest, Families);

TYPED_TEST(CountedFamilyTest, LastReleaseDestroysOnce) {
  using P = Probe<typename TypeParam::Base>;
  int destroyed = 0;
  {
    // Construction starts the count at 0 and the reference retains once, giving 1.
    typename TypeParam::template Ref<P> a(new P(&destroyed));
    EXPECT_EQ(a->count(), 1);
    {
      typename TypeParam::template Ref<P> b = a;
      EXPECT_EQ(a->count(), 2);
    }
    EXPECT_EQ(a->count(), 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TYPED_TEST(CountedFamilyTest, SelfAssignmentKeepsTheObjectAlive) {
  using P = Probe<typename TypeParam::Base>;
  int destroyed = 0;
  typename TypeParam::template Ref<P> a(new P(&destroyed));
  P* raw = a.get();
  // Setting a reference to what it holds retains before releasing, so the count goes 1, 2, 1 and
  // never reaches 0.
  a = a;
  a.reset(raw);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(a.get(), raw);
  EXPECT_EQ(raw->count(), 1);
}

TYPED_TEST(CountedFamilyTest, ArraysStartZeroedAndReferencesNull) {
  typename TypeParam::template ArrayRef<int> numbers(5);
  ASSERT_EQ(numbers.size(), 5);
  for (int v : numbers) EXPECT_EQ(v, 0);
  using P = Probe<typename TypeParam::Base>;
  typename TypeParam::template ArrayRef<typename TypeParam::template Ref<P>> references(3);
  for (const auto& r : references) EXPECT_TRUE(r.empty());
  // Copies share the array.
  auto copy = numbers;
  copy[2] = 7;
  EXPECT_EQ(numbers[2], 7);
}

TEST(CountedTest, QrReleaseOfAnUnretainedObjectThrows4711) {
  int destroyed = 0;
  Probe<qrlib::Counted> probe(&destroyed);
  try {
    // The probe was never retained, so its count is 0 and the QR family's checked release throws
    // before decrementing.
    probe.release();
    FAIL() << "no throw";
  } catch (int code) {
    EXPECT_EQ(code, 4711);
  }
}

TEST(CountedTest, ReferencesOrderByAddressAsMapKeys) {
  int destroyed = 0;
  using P = Probe<dmlib::core::ZCounted>;
  dmlib::core::ZRef<P> a(new P(&destroyed));
  dmlib::core::ZRef<P> b(new P(&destroyed));
  std::map<dmlib::core::ZRef<P>, int> map{{a, 1}, {b, 2}};
  EXPECT_EQ(map[a], 1);
  EXPECT_EQ(map[b], 2);
  EXPECT_EQ(a < b, a.get() < b.get());
}

}  // namespace
