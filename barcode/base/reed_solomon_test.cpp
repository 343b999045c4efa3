// Both Reed-Solomon decoders against blocks encoded by libfec.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "barcode/dataMatrix/core/reed_solomon.h"
#include "barcode/qr/common/reed_solomon.h"
#include "barcode/test_support/reed_solomon_oracle.h"

namespace {

using dmlib::core::ZArrayRef;
using dmlib::core::ZGenericGF;
using dmlib::core::ZReedSolomonDecoder;
using dmlib::core::ZReedSolomonException;

// A decoder under test, answering as the QR one does: 1 corrected, 0 or −2
// failed. The DataMatrix decoder's exceptions are mapped to −1, keeping the
// message.
struct Decoding {
  int outcome;
  std::vector<int> block;
  std::string message;
};

Decoding decodeQr(std::vector<int> block, int twoS) {
  qrlib::ArrayRef<int> received(block);
  int outcome = qrlib::ReedSolomonDecoder(qrlib::GF256::QR_CODE_FIELD).decode(received, twoS);
  return {outcome, received.values(), ""};
}

Decoding decodeZ(const dmlib::core::ZRef<ZGenericGF>& field, std::vector<int> block, int twoS) {
  ZArrayRef<int> received(block);
  try {
    ZReedSolomonDecoder(field).decode(received, twoS);
    return {1, received.values(), ""};
  } catch (const ZReedSolomonException& e) {
    return {-1, received.values(), e.what()};
  }
}

struct Code {
  const char* name;
  int n;
  int R;
  bool dataMatrix;
};

const Code kCodes[] = {
    {"QR 1-L", 26, 7, false},     {"QR 1-H", 26, 17, false},   {"QR 2-H", 44, 28, false},
    {"QR 40-L", 148, 30, false},  {"QR full", 255, 30, false}, {"DM 10x10", 8, 5, true},
    {"DM 12x12", 12, 7, true},    {"DM 144x144", 218, 62, true},
};

std::vector<int> encode(const Code& code, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<int> data(static_cast<std::size_t>(code.n - code.R));
  for (int& d : data) d = byte(random);
  return code.dataMatrix ? barcode_test::encodeReedSolomon(data, code.R, 0x12D, 1)
                         : barcode_test::encodeReedSolomon(data, code.R, 0x11D, 0);
}

Decoding decode(const Code& code, const std::vector<int>& block) {
  return code.dataMatrix ? decodeZ(ZGenericGF::DATA_MATRIX_FIELD_256, block, code.R) : decodeQr(block, code.R);
}

// `count` errors of nonzero value at distinct random positions.
std::vector<int> damage(std::vector<int> block, int count, std::mt19937& random) {
  std::vector<int> positions(block.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
  std::shuffle(positions.begin(), positions.end(), random);
  std::uniform_int_distribution<int> value(1, 255);
  for (int i = 0; i < count; ++i) block[static_cast<std::size_t>(positions[i])] ^= value(random);
  return block;
}

TEST(ReedSolomonTest, CorrectsUpToCapacity) {
  std::mt19937 random(20240611);
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.name);
    for (int errors = 0; errors <= code.R / 2; ++errors) {
      for (int trial = 0; trial < 4; ++trial) {
        std::vector<int> block = encode(code, random);
        ASSERT_EQ(block.size(), static_cast<std::size_t>(code.n));
        Decoding d = decode(code, damage(block, errors, random));
        EXPECT_EQ(d.outcome, 1) << errors << " errors: " << d.message;
        EXPECT_EQ(d.block, block) << errors << " errors";
      }
    }
  }
}

TEST(ReedSolomonTest, FailsBeyondCapacity) {
  std::mt19937 random(7);
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.name);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<int> block = encode(code, random);
      Decoding d = decode(code, damage(block, code.R / 2 + 1, random));
      if (code.dataMatrix) {
        EXPECT_EQ(d.outcome, -1);
        EXPECT_FALSE(d.message.empty());
      } else {
        EXPECT_TRUE(d.outcome == 0 || d.outcome == -2) << d.outcome;
      }
      EXPECT_NE(d.block, block);
    }
  }
}

TEST(ReedSolomonTest, CleanBlocksAndSingleErrorsAnywhere) {
  std::mt19937 random(3);
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.name);
    std::vector<int> block = encode(code, random);
    Decoding clean = decode(code, block);
    EXPECT_EQ(clean.outcome, 1);
    EXPECT_EQ(clean.block, block);
    for (int position = 0; position < code.n; ++position) {
      std::vector<int> damaged = block;
      damaged[static_cast<std::size_t>(position)] ^= 0xA5;
      Decoding d = decode(code, damaged);
      EXPECT_EQ(d.outcome, 1) << position;
      EXPECT_EQ(d.block, block) << position;
    }
  }
}

TEST(ReedSolomonTest, TheZeroBaseCodeDecodesWithTheGenericDecoderToo) {
  std::mt19937 random(11);
  const Code qr{"QR", 70, 18, false};
  std::vector<int> block = encode(qr, random);
  Decoding d = decodeZ(ZGenericGF::QR_CODE_FIELD_256, damage(block, 9, random), qr.R);
  EXPECT_EQ(d.outcome, 1) << d.message;
  EXPECT_EQ(d.block, block);
}

// Errors that leave only the low syndromes nonzero (the error polynomial is
// a multiple of the generator's upper R/2 roots): the syndrome polynomial's
// degree is below R / 2, so the locator is constant. That is more errors
// than the code corrects, and is reported as a failure with nothing changed.
TEST(ReedSolomonTest, ConstantLocatorWithErrorsPresentFails) {
  const int n = 26, R = 10;
  const qrlib::GF256& field = qrlib::GF256::QR_CODE_FIELD;
  // e(x) = Π (x − α^i) for i = R/2 … R − 1, coefficients highest first.
  std::vector<int> error{1};
  for (int i = R / 2; i < R; ++i) {
    std::vector<int> next(error.size() + 1, 0);
    for (std::size_t k = 0; k < error.size(); ++k) {
      next[k] ^= error[k];
      next[k + 1] ^= field.multiply(error[k], field.exp(i));
    }
    error = next;
  }
  std::mt19937 random(5);
  const Code code{"QR", n, R, false};
  std::vector<int> block = encode(code, random);
  std::vector<int> damaged = block;
  for (std::size_t k = 0; k < error.size(); ++k) damaged[n - error.size() + k] ^= error[k];
  Decoding d = decodeQr(damaged, R);
  EXPECT_EQ(d.outcome, 0);
  EXPECT_EQ(d.block, damaged);
  // The same block through the generic decoder over the same field.
  Decoding z = decodeZ(ZGenericGF::QR_CODE_FIELD_256, damaged, R);
  EXPECT_EQ(z.outcome, -1);
  EXPECT_EQ(z.message, "No error located for a non-zero syndrome");
  EXPECT_EQ(z.block, damaged);
}

// One error more than the code corrects can leave a locator whose roots all
// lie inside the block (always, in a block of 255 codewords), whose
// corrections give no codeword. "Corrected" must mean a codeword: a
// miscorrection to another codeword is possible, a block that is none is not.
TEST(ReedSolomonTest, BeyondCapacityNothingButACodewordIsCorrected) {
  // A block found by fuzzing: 10 codewords, 4 of them for error correction,
  // 3 errors (positions 3, 4 and 6).
  const std::vector<int> found{149, 218, 160, 85, 182, 195, 252, 208, 21, 78};
  EXPECT_EQ(decodeQr(found, 4).outcome, 0);
  const Code codes[] = {{"QR 255 codewords, 4 for correction", 255, 4, false},
                        {"DM 255 codewords, 4 for correction", 255, 4, true},
                        {"QR 255 codewords, 10 for correction", 255, 10, false}};
  std::mt19937 random(1);
  for (const Code& code : codes) {
    SCOPED_TRACE(code.name);
    int corrected = 0;
    for (int trial = 0; trial < 1500; ++trial) {
      const std::vector<int> block = encode(code, random);
      const Decoding d = decode(code, damage(block, code.R / 2 + 1, random));
      if (d.outcome != 1) continue;
      ++corrected;
      // A codeword: its data part encodes to the whole of it.
      const std::vector<int> data(d.block.begin(), d.block.end() - code.R);
      ASSERT_EQ(code.dataMatrix ? barcode_test::encodeReedSolomon(data, code.R, 0x12D, 1)
                                : barcode_test::encodeReedSolomon(data, code.R, 0x11D, 0),
                d.block)
          << "trial " << trial;
    }
    if (code.R == 4) {
      EXPECT_GT(corrected, 0) << "no miscorrection to another codeword was tried";
    }
  }
}

TEST(ReedSolomonTest, CodewordsOutsideTheFieldAreRefused) {
  std::vector<int> block(26, 0);
  block[3] = 256;
  Decoding qr = decodeQr(block, 10);
  EXPECT_EQ(qr.outcome, 0);
  EXPECT_EQ(qr.block, block);
  ZArrayRef<int> received(block);
  try {
    ZReedSolomonDecoder(ZGenericGF::DATA_MATRIX_FIELD_256).decode(received, 10);
    FAIL() << "no throw";
  } catch (const dmlib::core::ZIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "codeword out of range");
  }
  std::vector<int> negative(26, 0);
  negative[0] = -1;
  EXPECT_EQ(decodeQr(negative, 10).outcome, 0);
  EXPECT_EQ(decodeQr(block, 0).outcome, 0);  // checked before anything else
  EXPECT_EQ(decodeQr(std::vector<int>(26, 0), 0).outcome, 1);
}

// The handles of the codes no reader decodes: each field's powers of its
// generator run through every nonzero element once (the polynomial is
// primitive), and the aliases are the very fields they name.
TEST(GaloisFieldTest, AztecAndMaxiCodeHandles) {
  const struct {
    const char* name;
    const ZGenericGF& field;
    int size;
  } fields[] = {
      {"AZTEC_DATA_12", *ZGenericGF::AZTEC_DATA_12, 4096},
      {"AZTEC_DATA_10", *ZGenericGF::AZTEC_DATA_10, 1024},
      {"AZTEC_DATA_6", *ZGenericGF::AZTEC_DATA_6, 64},
      {"AZTEC_PARAM", *ZGenericGF::AZTEC_PARAM, 16},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.field.getSize(), f.size);
    EXPECT_EQ(f.field.getGeneratorBase(), 1);
    std::vector<bool> seen(static_cast<std::size_t>(f.size), false);
    for (int k = 0; k < f.size - 1; ++k) {
      const int element = f.field.exp(k);
      ASSERT_TRUE(element > 0 && element < f.size) << k;
      EXPECT_FALSE(seen[static_cast<std::size_t>(element)]) << "exp(" << k << ") repeats";
      seen[static_cast<std::size_t>(element)] = true;
      EXPECT_EQ(f.field.log(element), k);
      EXPECT_EQ(f.field.multiply(element, f.field.inverse(element)), 1);
    }
  }
  EXPECT_EQ(ZGenericGF::AZTEC_DATA_8.get(), ZGenericGF::DATA_MATRIX_FIELD_256.get());
  EXPECT_EQ(ZGenericGF::MAXICODE_FIELD_64.get(), ZGenericGF::AZTEC_DATA_6.get());
}

TEST(GaloisFieldTest, TablesAndArithmetic) {
  const qrlib::GF256& qr = qrlib::GF256::QR_CODE_FIELD;
  const ZGenericGF& dm = *ZGenericGF::DATA_MATRIX_FIELD_256;
  EXPECT_EQ(qr.exp(8), 0x1D);
  EXPECT_EQ(dm.exp(8), 0x2D);
  EXPECT_EQ(qr.exp(255), 1);
  EXPECT_EQ(qr.log(qr.exp(200)), 200);
  EXPECT_EQ(dm.getGeneratorBase(), 1);
  EXPECT_EQ(ZGenericGF::QR_CODE_FIELD_256->getGeneratorBase(), 0);
  for (int a = 1; a < 256; ++a) {
    EXPECT_EQ(qr.multiply(a, qr.inverse(a)), 1);
    EXPECT_EQ(dm.multiply(a, dm.inverse(a)), 1);
  }
  EXPECT_EQ(qr.multiply(0, 7), 0);
  EXPECT_TRUE(qr.buildMonomial(3, 0)->isZero());
  EXPECT_TRUE(qr.buildMonomial(-1, 5)->isZero());
  qrlib::Ref<qrlib::GF256Poly> p = qr.buildMonomial(2, 3);
  EXPECT_EQ(p->getDegree(), 2);
  EXPECT_EQ(p->multiply(1).get(), p.get());
  EXPECT_TRUE(p->multiply(0)->isZero());
  EXPECT_EQ(p->addOrSubtract(qr.getZero()).get(), p.get());
  // Leading zeros are dropped.
  qrlib::GF256Poly stripped(qr, qrlib::ArrayRef<int>(std::vector<int>{0, 0, 4, 5}));
  EXPECT_EQ(stripped.getDegree(), 1);
  EXPECT_EQ(stripped.getCoefficient(1), 4);
  EXPECT_EQ(stripped.evaluateAt(0), 5);
  EXPECT_EQ(stripped.evaluateAt(1), 4 ^ 5);
}

TEST(GaloisFieldTest, ArgumentErrors) {
  const qrlib::GF256& qr = qrlib::GF256::QR_CODE_FIELD;
  const ZGenericGF& dm = *ZGenericGF::DATA_MATRIX_FIELD_256;
  auto qrMessage = [](auto&& f) {
    try {
      f();
    } catch (const qrlib::IllegalArgumentException& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  auto dmMessage = [](auto&& f) {
    try {
      f();
    } catch (const dmlib::core::ZIllegalArgumentException& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  EXPECT_EQ(qrMessage([&] { qr.log(0); }), "Cannot take the logarithm of 0");
  EXPECT_EQ(qrMessage([&] { qr.inverse(0); }), "Cannot calculate the inverse of 0");
  EXPECT_EQ(qrMessage([&] { qr.getOne()->multiplyByMonomial(-1, 1); }), "Degree must be non-negative");
  EXPECT_EQ(qrMessage([&] { qrlib::GF256Poly(qr, qrlib::ArrayRef<int>(0)); }), "need coefficients");
  EXPECT_EQ(dmMessage([&] { dm.log(0); }), "cannot give log(0)");
  EXPECT_EQ(dmMessage([&] { dm.inverse(0); }), "Cannot calculate the inverse of 0");
  EXPECT_EQ(dmMessage([&] { dm.buildMonomial(-1, 1); }), "Degree must be non-negative");
  EXPECT_EQ(dmMessage([&] { dm.getOne()->multiplyByMonomial(-1, 1); }), "degree must not be less then 0");
  EXPECT_EQ(dmMessage([&] { dmlib::core::ZGenericGFPoly(dm, ZArrayRef<int>(0)); }), "need coefficients");
  EXPECT_EQ(dmMessage([&] { dm.getOne()->addOrSubtract(ZGenericGF::QR_CODE_FIELD_256->getOne()); }),
            "GenericGFPolys do not have same GenericGF field");
}

}  // namespace
