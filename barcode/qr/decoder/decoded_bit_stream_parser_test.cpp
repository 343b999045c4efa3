/*
 * Tests the bit-stream decoder by building streams from (value, width) fields and comparing each
 * decoded text, or its absence, with the expected one. The Segments cases decode at level H with
 * each case's version number. Further tests check the indicators that have no mode, what a decoder
 * result carries, and how BitSource reads across byte boundaries and refuses reads past its end.
 */
#include "barcode/qr/decoder/decoded_bit_stream_parser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "barcode/qr/decoder/mode.h"

namespace qrlib::qrcode {
namespace {

// A bit stream written as (value, width) fields, most significant bit first,
// padded with zeros to whole bytes.
ArrayRef<std::uint8_t> bitStream(std::initializer_list<std::pair<unsigned, int>> fields) {
  std::vector<bool> bits;
  for (auto [value, width] : fields) {
    for (int i = width - 1; i >= 0; --i) bits.push_back(((value >> i) & 1u) != 0);
  }
  // Bit i lands in byte i / 8 under mask 0x80 >> (i % 8). For example, 13 bits make 2 bytes, and
  // the last 3 bits are zero.
  std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  }
  return ArrayRef<std::uint8_t>(std::move(bytes));
}

std::optional<std::string> parse(const ArrayRef<std::uint8_t>& bytes, int version) {
  Ref<DecoderResult> result =
      DecodedBitStreamParser::decode(bytes, Version::getVersionForNumber(version), ErrorCorrectionLevel::H);
  // A null result becomes nullopt, so an invalid stream compares equal to the empty expected text.
  if (!result) return std::nullopt;
  return result->getText()->getText();
}

struct Case {
  const char* name;
  int version;
  ArrayRef<std::uint8_t> stream;
  std::optional<std::string> text;  // nullopt: the stream is invalid
};

// Mode indicators.
constexpr unsigned kNumeric = 0b0001, kAlphanumeric = 0b0010, kStructuredAppend = 0b0011, kByte = 0b0100,
                   kFnc1First = 0b0101, kEci = 0b0111, kKanji = 0b1000, kFnc1Second = 0b1001, kHanzi = 0b1101;

// Each case named for the bits left fills exactly 40 bits. After its segments, 0 to 3 leftover
// bits are ignored, but 4 bits of 0xF are read as a mode indicator and reject the stream. In the
// terminator case, the 0000 indicator stops decoding before the 0xFF that follows it.
TEST(DecodedBitStreamParserTest, Segments) {
  // Alphanumeric trace: 1849 is 41 × 45 + 4, giving -4, and the single 2 gives 2, so the stream
  // reads AC-42. Under FNC1, 488, 1721 and 1722 give A%, %B and %C. A%%B%C then becomes A%B, the
  // separator, then C.
  const std::optional<std::string> invalid;
  // Kanji 0x1AAA is 35 × 0xC0 + 0x6A; 0x236A + 0xC140 = 0xE4AA. Hanzi 385 and 583 give 0x0401 and
  // 0x0607, both below 0x0A00, so 0xA1A1 is added to each. In the short Hanzi case, two characters
  // need 26 bits, but only 16 remain after the 16-bit header.
  const Case cases[] = {
      {"empty stream", 1, bitStream({}), ""},
      {"numeric, 4 digits: a 10-bit and a 4-bit group", 1, bitStream({{kNumeric, 4}, {4, 10}, {123, 10}, {4, 4}}),
       "1234"},
      {"numeric count of 10 bits up to version 9", 9, bitStream({{kNumeric, 4}, {2, 10}, {42, 7}}), "42"},
      {"numeric count of 12 bits from version 10", 10, bitStream({{kNumeric, 4}, {2, 12}, {42, 7}}), "42"},
      {"numeric count of 14 bits from version 27", 27, bitStream({{kNumeric, 4}, {2, 14}, {42, 7}}), "42"},
      {"numeric group of 1000", 1, bitStream({{kNumeric, 4}, {3, 10}, {1000, 10}}), invalid},
      {"numeric pair of 100", 1, bitStream({{kNumeric, 4}, {2, 10}, {100, 7}, {0, 3}}), invalid},
      {"numeric single of 10", 1, bitStream({{kNumeric, 4}, {1, 10}, {10, 4}, {0, 6}}), invalid},
      {"numeric short of bits", 1, bitStream({{kNumeric, 4}, {3, 10}, {0b11, 2}}), invalid},
      {"alphanumeric", 1, bitStream({{kAlphanumeric, 4}, {5, 9}, {462, 11}, {1849, 11}, {2, 6}}), "AC-42"},
      {"alphanumeric under FNC1", 1,
       bitStream({{kFnc1First, 4}, {kAlphanumeric, 4}, {6, 9}, {488, 11}, {1721, 11}, {1722, 11}}),
       "A%B\x1D" "C"},
      {"FNC1 in second position reads no application indicator", 1,
       bitStream({{kFnc1Second, 4}, {kAlphanumeric, 4}, {2, 9}, {1748, 11}}), "%"},
      {"alphanumeric pair of 2025", 1, bitStream({{kAlphanumeric, 4}, {2, 9}, {2025, 11}}), invalid},
      {"alphanumeric single of 45", 1, bitStream({{kAlphanumeric, 4}, {1, 9}, {45, 6}}), invalid},
      {"alphanumeric running short reads digit zero", 1, bitStream({{kAlphanumeric, 4}, {4, 9}}), "0000"},
      {"byte", 1, bitStream({{kByte, 4}, {3, 8}, {0x68, 8}, {0xC3, 8}, {0xA9, 8}}), "h\xC3\xA9"},
      {"byte count of 16 bits from version 10", 10, bitStream({{kByte, 4}, {1, 16}, {0x41, 8}}), "A"},
      {"byte segment longer than the stream", 1, bitStream({{kByte, 4}, {5, 8}, {0x41, 8}, {0x42, 8}}), invalid},
      {"byte count of 0", 1, bitStream({{kByte, 4}, {0, 8}, {0x41, 8}}), invalid},
      {"numeric count of 0", 1, bitStream({{kNumeric, 4}, {0, 10}, {0, 2}}), invalid},
      {"ECI 26 then UTF-8 bytes unchanged", 1,
       bitStream({{kEci, 4}, {26, 8}, {kByte, 4}, {3, 8}, {0xE2, 8}, {0x82, 8}, {0xAC, 8}}), "\xE2\x82\xAC"},
      {"ECI of two bytes", 1, bitStream({{kEci, 4}, {0b10, 2}, {1023, 14}, {kNumeric, 4}, {1, 10}, {7, 4}}), "7"},
      {"ECI of three bytes", 1,
       bitStream({{kEci, 4}, {0b110, 3}, {999999, 21}, {kNumeric, 4}, {1, 10}, {7, 4}}), "7"},
      {"ECI starting with 111", 1, bitStream({{kEci, 4}, {0xE0, 8}, {kNumeric, 4}, {1, 10}, {7, 4}}), invalid},
      {"structured append header is skipped", 1,
       bitStream({{kStructuredAppend, 4}, {0x1234, 16}, {kNumeric, 4}, {1, 10}, {3, 4}}), "3"},
      {"kanji", 1, bitStream({{kKanji, 4}, {2, 8}, {0xD9F, 13}, {0x1AAA, 13}, {0, 2}}), "\x93\x5F\xE4\xAA"},
      {"kanji running short reads 0x8140", 1, bitStream({{kKanji, 4}, {1, 8}}), "\x81\x40"},
      {"hanzi, GB 2312 subset", 1, bitStream({{kHanzi, 4}, {1, 4}, {1, 8}, {0x122F, 13}}), "\xD6\xD0"},
      // Rows 0xA1 to 0xAA: symbols, kana, Greek, Cyrillic (0xA5A2, 0xA7A8).
      {"hanzi, symbol rows", 1, bitStream({{kHanzi, 4}, {1, 4}, {2, 8}, {385, 13}, {583, 13}, {0, 6}}),
       "\xA5\xA2\xA7\xA8"},
      {"hanzi, other subset: the bits after the count are the next mode", 1,
       bitStream({{kHanzi, 4}, {2, 4}, {1, 8}, {kNumeric, 4}, {1, 10}, {7, 4}}), "7"},
      {"hanzi segment longer than the stream", 1, bitStream({{kHanzi, 4}, {1, 4}, {2, 8}, {0x122F, 13}}), invalid},
      {"hanzi count of 0", 1, bitStream({{kHanzi, 4}, {1, 4}, {0, 8}}), invalid},
      {"terminator ends the stream", 1, bitStream({{kNumeric, 4}, {1, 10}, {5, 4}, {0, 4}, {0xFF, 8}, {0xF, 2}}),
       "5"},
      {"0 bits left", 1, bitStream({{kByte, 4}, {1, 8}, {0x41, 8}, {kByte, 4}, {1, 8}, {0x42, 8}}), "AB"},
      {"1 bit left", 1, bitStream({{kNumeric, 4}, {2, 10}, {12, 7}, {kNumeric, 4}, {1, 10}, {3, 4}, {1, 1}}),
       "123"},
      {"2 bits left", 1, bitStream({{kByte, 4}, {1, 8}, {0x41, 8}, {kNumeric, 4}, {1, 10}, {3, 4}, {0b11, 2}}),
       "A3"},
      {"3 bits left", 1, bitStream({{kAlphanumeric, 4}, {1, 9}, {10, 6}, {kNumeric, 4}, {1, 10}, {3, 4}, {7, 3}}),
       "A3"},
      {"4 bits left are a mode indicator", 1,
       bitStream({{kNumeric, 4}, {1, 10}, {3, 4}, {kNumeric, 4}, {1, 10}, {3, 4}, {0xF, 4}}), invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.stream, c.version), c.text) << c.name;
}

TEST(DecodedBitStreamParserTest, IndicatorsWithoutAModeAreInvalid) {
  // These six 4-bit values have no mode. Each must map to BACK, and a stream starting with it must
  // decode to nothing even with 12 zero bits after it.
  for (unsigned indicator : {0b0110u, 0b1010u, 0b1011u, 0b1100u, 0b1110u, 0b1111u}) {
    EXPECT_EQ(&Mode::forBits(static_cast<int>(indicator)), &Mode::BACK);
    EXPECT_EQ(parse(bitStream({{indicator, 4}, {0, 12}}), 1), std::nullopt) << indicator;
  }
  EXPECT_EQ(&Mode::forBits(16), &Mode::BACK);
  EXPECT_STREQ(Mode::BACK.getName(), "0");
  EXPECT_EQ(Mode::HANZI.getCharacterCountBits(26), 10);
}

TEST(DecodedBitStreamParserTest, ResultCarriesBytesSegmentsAndLevel) {
  // Two byte segments surround a numeric one. The text holds all three segments, but byteSegments
  // holds only the two byte segments, in order.
  ArrayRef<std::uint8_t> stream =
      bitStream({{kByte, 4}, {2, 8}, {0x00, 8}, {0xFF, 8}, {kNumeric, 4}, {1, 10}, {9, 4}, {kByte, 4}, {1, 8},
                 {0x7F, 8}});
  Ref<DecoderResult> result =
      DecodedBitStreamParser::decode(stream, Version::getVersionForNumber(1), ErrorCorrectionLevel::Q);
  ASSERT_TRUE(result);
  // The explicit length 4 keeps the leading NUL byte inside the expected string.
  EXPECT_EQ(result->getText()->getText(), std::string("\x00\xFF" "9\x7F", 4));
  EXPECT_EQ(result->getEcLevel(), "Q");
  EXPECT_EQ(result->getRawBytes().array(), stream.array());
  ArrayRef<ArrayRef<std::uint8_t>> segments = result->getByteSegments();
  ASSERT_EQ(segments.size(), 2);
  EXPECT_EQ(segments[0].values(), (std::vector<std::uint8_t>{0x00, 0xFF}));
  EXPECT_EQ(segments[1].values(), (std::vector<std::uint8_t>{0x7F}));
}

TEST(BitSourceTest, ReadsAcrossBytesAndNeverPastTheEnd) {
  BitSource bits(ArrayRef<std::uint8_t>(std::vector<std::uint8_t>{0xA5, 0x0F, 0xF0, 0x12, 0x34}));
  EXPECT_EQ(bits.available(), 40);
  // 0xA5 is 10100101, so the first 3 bits read 101.
  EXPECT_EQ(bits.readBits(3), 0b101);
  // Widths of 0, -1 and 33 return 0 and consume nothing, so the next read still starts at bit 3.
  EXPECT_EQ(bits.readBits(0), 0);
  EXPECT_EQ(bits.readBits(-1), 0);
  EXPECT_EQ(bits.readBits(33), 0);
  // Bits 3 to 11 are 00101 from 0xA5 and 0000 from 0x0F, which gives 001010000. The position is
  // then byte 1, bit 4.
  EXPECT_EQ(bits.readBits(9), 0b001010000);
  EXPECT_EQ(bits.getByteOffset(), 1);
  EXPECT_EQ(bits.getBitOffset(), 4);
  EXPECT_EQ(bits.available(), 28);
  EXPECT_EQ(bits.readBits(29), 0);  // more than is left: nothing consumed
  EXPECT_EQ(bits.available(), 28);
  // The low nibble of 0x0F, then 0xF0, 0x12 and 0x34, give 0xFF01234.
  EXPECT_EQ(bits.readBits(28), 0xFF01234);
  EXPECT_EQ(bits.available(), 0);
  EXPECT_EQ(bits.readBits(1), 0);
  BitSource whole(ArrayRef<std::uint8_t>(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 0x80}));
  EXPECT_EQ(whole.readBits(1), 1);
  // After one bit, 32 bits span five bytes: 7 ones, 16 ones, 11111110 and the top bit of 0x80,
  // which makes 0xFFFFFFFD. The cast makes the comparison unsigned.
  EXPECT_EQ(static_cast<unsigned>(whole.readBits(32)), 0xFFFFFFFDu);
}

}  // namespace
}  // namespace qrlib::qrcode
