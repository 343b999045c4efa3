#include "barcode/dataMatrix/decoder/decoded_bit_stream_parser.h"

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core::datamatrix {
namespace {

constexpr char kFnc1 = 29;

// C40 and Text share their framing and shift rules; they differ in their
// basic set, in shift 3 and in the names of their messages.
struct TripleSet {
  const char* basic;         // 40 entries
  const char* shift3;        // 32 entries, or null: shift 3 gives value + 96
  const char* upperShiftError;
  const char* noCaseError;
};

// Two codewords hold three values of 0 to 40: (c1 × 256 + c2 − 1) in base
// 1600, 40, 1.
void parseTwoBytes(int first, int second, int (&values)[3]) {
  int full = first * 256 + second - 1;
  values[0] = full / 1600;
  full -= values[0] * 1600;
  values[1] = full / 40;
  values[2] = full - values[1] * 40;
}

// Whether a segment of three-value pairs goes on: not when fewer than two
// codewords are left (the last one is ASCII) nor at the unlatch codeword,
// which is consumed. On true, values holds the next three values.
bool nextTriple(ZBitSource& bits, int (&values)[3]) {
  if (bits.available() < 16) return false;
  const int first = bits.readBits(8);
  if (first == 254) return false;
  parseTwoBytes(first, bits.readBits(8), values);
  return true;
}

void decodeTriples(ZBitSource& bits, std::string& result, const TripleSet& set) {
  // The shift state and the upper shift both carry over from one pair of
  // codewords to the next.
  bool upperShift = false;
  int shift = 0;
  auto emit = [&result, &upperShift](int c) {
    if (upperShift) {
      c += 128;
      upperShift = false;
    }
    result += static_cast<char>(c);
  };
  int values[3];
  while (nextTriple(bits, values)) {
    for (int value : values) {
      switch (shift) {
        case 0:
          if (value < 3) {
            shift = value + 1;
          } else if (value < 40) {
            emit(set.basic[value]);
          } else {
            throw ZFormatException(set.noCaseError);
          }
          break;
        case 1:
          emit(value);
          shift = 0;
          break;
        case 2:
          if (value < 27) {
            emit(ZDecodedBitStreamParser::C40_SHIFT2_SET_CHARS[value]);
          } else if (value == 27) {
            result += kFnc1;  // leaves a pending upper shift pending
          } else if (value == 30) {
            upperShift = true;
          } else {
            throw ZFormatException(set.upperShiftError);
          }
          shift = 0;
          break;
        default:
          if (set.shift3 == nullptr) {
            emit(value + 96);
          } else if (value < 32) {
            emit(set.shift3[value]);
          } else {
            throw ZFormatException(set.noCaseError);
          }
          shift = 0;
          break;
      }
    }
  }
}

// The 255-state unrandomising of a Base 256 codeword at its 1-based position.
int unrandomize255State(int randomized, int codewordPosition) {
  const int pseudoRandom = ((149 * codewordPosition) % 255) + 1;
  const int value = randomized - pseudoRandom;
  return value >= 0 ? value : value + 256;
}

}  // namespace

ZRef<ZDecoderResult> ZDecodedBitStreamParser::decode(ZArrayRef<char> bytes) {
  ZBitSource bits(bytes);
  std::string result;
  std::string resultTrailer;
  Mode mode = ASCII_ENCODE;
  do {
    if (mode == ASCII_ENCODE) {
      mode = decodeAsciiSegment(bits, result, resultTrailer);
      continue;
    }
    switch (mode) {
      case C40_ENCODE: decodeC40Segment(bits, result); break;
      case TEXT_ENCODE: decodeTextSegment(bits, result); break;
      case ANSIX12_ENCODE: decodeAnsiX12Segment(bits, result); break;
      case EDIFACT_ENCODE: decodeEdifactSegment(bits, result); break;
      default: decodeBase256Segment(bits, result); break;
    }
    mode = ASCII_ENCODE;
  } while (mode != PAD_ENCODE && bits.available() >= 8);  // codewords are whole bytes
  result += resultTrailer;
  return ZRef<ZDecoderResult>(new ZDecoderResult(bytes, ZRef<String>(new String(std::move(result)))));
}

ZDecodedBitStreamParser::Mode ZDecodedBitStreamParser::decodeAsciiSegment(ZBitSource& bits, std::string& result,
                                                                           std::string& resultTrailer) {
  bool upperShift = false;
  while (bits.available() >= 8) {
    int oneByte = bits.readBits(8);
    if (oneByte == 0) throw ZFormatException("Not enough bits to decode");
    if (oneByte <= 128) {
      if (upperShift) oneByte += 128;
      result += static_cast<char>(oneByte - 1);
      return ASCII_ENCODE;
    }
    if (oneByte == 129) return PAD_ENCODE;
    if (oneByte <= 229) {
      const int value = oneByte - 130;
      result += static_cast<char>('0' + value / 10);
      result += static_cast<char>('0' + value % 10);
      continue;
    }
    switch (oneByte) {
      case 230: return C40_ENCODE;
      case 231: return BASE256_ENCODE;
      case 232: result += kFnc1; break;
      case 233:  // structured append
      case 234:  // reader programming
        break;
      case 235: upperShift = true; break;
      case 236:
        result += "[)>RS05GS";
        resultTrailer += "RSEOT";
        break;
      case 237:
        result += "[)>RS06GS";
        resultTrailer += "RSEOT";
        break;
      case 238: return ANSIX12_ENCODE;
      case 239: return TEXT_ENCODE;
      case 240: return EDIFACT_ENCODE;
      case 241: break;  // ECI: its number follows as ordinary codewords
      default:
        // 254 ends the data only as the last codeword.
        if (oneByte != 254 || bits.available() != 0) throw ZFormatException("Not to be used in ASCII encodation");
        break;
    }
  }
  return ASCII_ENCODE;
}

void ZDecodedBitStreamParser::decodeC40Segment(ZBitSource& bits, std::string& result) {
  decodeTriples(bits, result,
                {C40_BASIC_SET_CHARS, nullptr, "decodeC40Segment: Upper Shift", "decodeC40Segment: no case"});
}

void ZDecodedBitStreamParser::decodeTextSegment(ZBitSource& bits, std::string& result) {
  decodeTriples(bits, result,
                {TEXT_BASIC_SET_CHARS, TEXT_SHIFT3_SET_CHARS, "decodeTextSegment: Upper Shift",
                 "decodeTextSegment: no case"});
}

void ZDecodedBitStreamParser::decodeAnsiX12Segment(ZBitSource& bits, std::string& result) {
  int values[3];
  while (nextTriple(bits, values)) {
    for (int value : values) {
      if (value == 0) {
        result += '\r';
      } else if (value == 1) {
        result += '*';
      } else if (value == 2) {
        result += '>';
      } else if (value == 3) {
        result += ' ';
      } else if (value < 14) {
        result += static_cast<char>(value + 44);
      } else if (value < 40) {
        result += static_cast<char>(value + 51);
      } else {
        throw ZFormatException("decodeAnsiX12Segment: no case");
      }
    }
  }
}

void ZDecodedBitStreamParser::decodeEdifactSegment(ZBitSource& bits, std::string& result) {
  // Groups of four 6-bit values fill three codewords; with two codewords or
  // fewer left, the rest is ASCII.
  while (bits.available() > 16) {
    for (int i = 0; i < 4; ++i) {
      int edifactValue = bits.readBits(6);
      if (edifactValue == 0x1F) {  // unlatch: the rest of the codeword is padding
        const int bitsLeft = 8 - bits.getBitOffset();
        if (bitsLeft != 8) bits.readBits(bitsLeft);
        return;
      }
      if ((edifactValue & 0x20) == 0) edifactValue |= 0x40;
      result += static_cast<char>(edifactValue);
    }
  }
}

void ZDecodedBitStreamParser::decodeBase256Segment(ZBitSource& bits, std::string& result) {
  int codewordPosition = 1 + bits.getByteOffset();
  auto next = [&bits, &codewordPosition] {
    if (bits.available() < 8) throw ZFormatException("byteSegments");
    return unrandomize255State(bits.readBits(8), codewordPosition++);
  };
  const int d1 = next();
  int count;
  if (d1 == 0) {
    count = bits.available() / 8;  // to the end of the data
  } else if (d1 < 250) {
    count = d1;
  } else {
    count = 250 * (d1 - 249) + next();  // a two-codeword length, 250 bytes and more
  }
  result.reserve(result.size() + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) result += static_cast<char>(next());
}

}  // namespace dmlib::core::datamatrix
