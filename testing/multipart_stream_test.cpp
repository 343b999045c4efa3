// The streaming multipart reader of the upload routes: the same parts
// whatever pieces the body arrives in.
#include "testing/multipart_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace localsvc {
namespace {

struct Part {
  std::string name, filename, contentType, content;
  bool operator==(const Part&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Part& p) {
  return out << "{" << p.name << ", " << p.filename << ", " << p.contentType << ", " << p.content.size() << " bytes}";
}

// Reads `body` fed in pieces of `piece` bytes; the parts, and whether the
// body was read whole (`feed` and `finish` both true).
std::pair<std::vector<Part>, bool> read(const std::string& body, std::size_t piece) {
  std::vector<Part> parts;
  MultipartStream stream(
      "XyZ-42",
      [&](const httplib::MultipartFormData& h) {
        parts.push_back({h.name, h.filename, h.content_type, ""});
        return true;
      },
      [&](const char* data, std::size_t size) {
        if (parts.empty()) return false;
        parts.back().content.append(data, size);
        return true;
      });
  bool ok = true;
  for (std::size_t at = 0; ok && at < body.size(); at += piece) {
    ok = stream.feed(body.data() + at, std::min(piece, body.size() - at));
  }
  return {parts, ok && stream.finish()};
}

TEST(MultipartStream, PartsAreTheSameInPiecesOfAnyLength) {
  // Content that looks like the start of a delimiter, ends in a line end or a
  // lone "\r", and binary bytes.
  std::string binary = "\r\n--XyZ-4\r\r\n--XyZ\r";
  for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 37);
  binary += "\r\n-";
  struct Case {
    const char* name;
    std::string body;
    std::vector<Part> parts;
    bool whole;
  };
  const std::vector<Case> cases{
      {"a field and a file",
       "--XyZ-42\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nabc\r\n"
       "--XyZ-42\r\ncontent-disposition: form-data; name=\"file\"; filename=\"c.bin\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n" +
           binary + "\r\n--XyZ-42--\r\n",
       {{"token", "", "", "abc"}, {"file", "c.bin", "application/octet-stream", binary}},
       true},
      {"preamble, padding, a part without fields, epilogue",
       "ignored\r\n--XyZ-42  \r\n\r\nbare\r\n--XyZ-42\r\nContent-Disposition: form-data; name=empty\r\n\r\n"
       "\r\n--XyZ-42--\r\nignored too",
       {{"", "", "", "bare"}, {"empty", "", "", ""}},
       true},
      {"no closing delimiter",
       "--XyZ-42\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ncut off",
       {{"a", "", "", "cut off"}},
       false},
      {"a delimiter followed by something else",
       "--XyZ-42\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--XyZ-42x\r\n",
       {{"a", "", "", "x"}},
       false},
      {"header fields without end", "--XyZ-42\r\n" + std::string(MultipartStream::kHeaderLimit + 10, 'h'), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                    c.body.size()}) {
      SCOPED_TRACE(piece);
      const auto [parts, whole] = read(c.body, piece);
      EXPECT_EQ(whole, c.whole);
      if (c.whole) {
        EXPECT_EQ(parts, c.parts);
      }
      // A body read only in part still gave the parts it held, as far as they came.
      if (!c.whole && !c.parts.empty()) {
        ASSERT_EQ(parts.size(), c.parts.size());
        EXPECT_EQ(parts.back().name, c.parts.back().name);
        EXPECT_TRUE(c.parts.back().content.starts_with(parts.back().content));
      }
    }
  }
}

TEST(MultipartStream, TheBoundaryComesFromTheContentType) {
  struct Case {
    const char* type;
    std::optional<std::string> boundary;
  };
  const Case cases[] = {
      {"multipart/form-data; boundary=XyZ-42", "XyZ-42"},
      {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=q", "q"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"application/octet-stream; boundary=x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(MultipartStream::boundaryOf(c.type), c.boundary);
  }
}

}  // namespace
}  // namespace localsvc
