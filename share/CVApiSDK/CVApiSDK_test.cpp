/*
 * Tests the share kit against a fake application, a simulated messaging application and python3's
 * urllib. It covers percent-encoding and query parsing in CVApiUtils, the order and escaping of
 * request URLs, the round trip of a request and its answer, how handleOpenURL routes URLs, and
 * what happens when the messaging application is missing or opening fails. The fixture resets the
 * simulated messaging application around each test and registers a fixed id, a 32-character secret
 * and a non-ASCII description, so each fixture test starts registered with the application
 * uninstalled.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/outside/messaging_app.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "share/CVApiSDK/CVApiSDK.h"

using namespace platform;

namespace {

// A text that does not parse fails the test but still returns a placeholder URL, so the caller can
// go on.
URL url(const std::string& text) {
  auto parsed = URL::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : *URL::parse("none:");
}

// Records one line per delegate call. A response line starts with "send-message" only when its
// dynamic type is CVApiSendMessageResponse, which shows the subclass handleOpenURL chose.
struct Heard : CVApiSDKDelegate {
  std::vector<std::string> lines;
  void didReceiveCorvaneRequest(const CVApiBaseRequest& r) override {
    lines.push_back("request type " + std::to_string(r.type) + " " + r.userInfo.value_or("-"));
  }
  void didReceiveCorvaneResponse(const CVApiBaseResponse& r) override {
    const bool sendMessage = dynamic_cast<const CVApiSendMessageResponse*>(&r) != nullptr;
    lines.push_back(std::string(sendMessage ? "send-message " : "") + "response " + std::to_string(r.errorCode) +
                    " type " + std::to_string(r.type));
  }
};

class CVApiSDKTest : public ::testing::Test {
 protected:
  CVApiSDKTest() {
    MessagingApp::shared().reset();
    // The secret is 32 's' characters so that the log check can search for it, and the non-ASCII
    // description shows up in the URL as percent escapes.
    CVApiSDK::registerApp("cvAPPID01234567", std::string(32, 's'), "云舟照片");
  }
  ~CVApiSDKTest() override { MessagingApp::shared().reset(); }

  // The default title holds a space and an ampersand, which are written as %20 and %26. The empty
  // description stays among parse's keys but is left out of the URL.
  std::shared_ptr<CVApiSendMessageRequest> newsRequest(const std::string& title = "a b&c") {
    auto card = CVApiNewsObject::object();
    card->detailURL = "http://s.example/a/KEY";
    card->title = title;
    card->description = "";
    return CVApiSendMessageRequest::requestWithMessage(CVApiMessage::messageWithMedia(card, 0));
  }

  UiDriver ui;  // the main thread and a clean application
  TemporaryRoot root;
  Heard heard;
};

}  // namespace

TEST(CVApiUtils, EncodingAgreesWithPythonsQuoteOnAGeneratedCorpus) {
  TemporaryFolder folder;
  // A fixed seed keeps the corpus the same on every run.
  std::mt19937 random(20261216);
  const std::vector<std::string> pieces = {"a", "Z", "0", " ", "&", "=", "?", "#", "%", "+", "/", ":", "!", "$", "'",
                                           "(", ")", "*", ",", ";", "@", "[", "]", "~", "-", ".", "_", "\"", "<",
                                           "\\", "^", "`", "{", "|", "}", "\t", "\n", "é", "照", "片", "😀"};
  // Hand-picked texts: the empty one, reserved characters, a lone percent sign, and a plus.
  std::vector<std::string> corpus = {"", "a b&c", "%", "100%", "a+b"};
  for (int i = 0; i < 300; ++i) {
    std::string s;
    // Each random text has zero to eleven pieces, mixing ASCII, control characters and multibyte
    // UTF-8.
    for (int n = random() % 12; n > 0; --n) s += pieces[random() % pieces.size()];
    corpus.push_back(s);
  }
  // One text per line, hex-encoded, so that any byte travels.
  const std::string input = folder.path() + "/corpus.txt";
  {
    std::ofstream out(input);
    for (const auto& s : corpus) {
      // Writes the high nibble, then the low nibble, of each byte, so newlines and other bytes
      // inside a text cannot break the one-line-per-text format.
      for (unsigned char c : s) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
      out << "\n";
    }
  }
  // quote with safe='' escapes every character except letters, digits and "_.-~", including "/".
  // Each output line is the quoted text, a space, and the hex of unquote's result, so the
  // reference decoding comes back byte for byte.
  const std::string script =
      "import sys, urllib.parse\n"
      "for line in open(sys.argv[1]):\n"
      "    s = bytes.fromhex(line.strip()).decode('utf-8')\n"
      "    q = urllib.parse.quote(s, safe='')\n"
      "    print(q + ' ' + urllib.parse.unquote(q).encode('utf-8').hex())\n";
  const std::string scriptPath = folder.path() + "/quote.py";
  std::ofstream(scriptPath) << script;
  // Needs python3 at /usr/bin; its lines come back in corpus order.
  std::istringstream python(commandOutput("/usr/bin/python3 '" + scriptPath + "' '" + input + "'"));
  std::size_t compared = 0;
  auto fromHex = [](const std::string& hex) {
    std::string out;
    // Turns each two-digit hex pair back into a byte; an empty hex text gives an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  };
  for (const auto& s : corpus) {
    std::string line;
    ASSERT_TRUE(std::getline(python, line)) << "python3 answered too few lines";
    // Quoted text never contains a space, since quote escapes it, so the first space separates the
    // two fields. For the empty text, the line is a lone space.
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string quoted = line.substr(0, space);
    // Three checks per text: encoding matches quote, decoding matches unquote, and decoding undoes
    // encoding.
    EXPECT_EQ(CVApiUtils::urlencode(s), quoted) << s;
    EXPECT_EQ(CVApiUtils::urldecode(quoted), fromHex(line.substr(space + 1))) << quoted;
    EXPECT_EQ(CVApiUtils::urldecode(quoted), s);
    ++compared;
  }
  // Confirms that every corpus text was compared.
  EXPECT_EQ(compared, corpus.size());

  // "%" alone: escaped to "%25"; as an escape it does not decode.
  EXPECT_EQ(CVApiUtils::urlencode("%"), "%25");
  // A percent sign without two hex digits, or escapes that do not form UTF-8, decode to nothing
  // instead of passing through.
  EXPECT_EQ(CVApiUtils::urldecode("%"), std::nullopt);
  EXPECT_EQ(CVApiUtils::urldecode("%2"), std::nullopt);
  EXPECT_EQ(CVApiUtils::urldecode("%FF"), std::nullopt) << "not UTF-8";
  // A plus stays a plus: this decoding is not form decoding.
  EXPECT_EQ(CVApiUtils::urldecode("a+b"), "a+b");
}

TEST(CVApiUtils, ParamsProtocolAndAddingParams) {
  // From "a=1&&b=x%20y&c=1=2&d&e=&a=3&%FF=4", the later a=3 wins. The empty piece, c with two "=",
  // d without one, and the undecodable key are dropped, and e keeps its empty value.
  EXPECT_EQ(CVApiUtils::urlParams(url("cv://api/response?a=1&&b=x%20y&c=1=2&d&e=&a=3&%FF=4")),
            (Dict{{"a", Value("3")}, {"b", Value("x y")}, {"e", Value("")}}));
  // readableUrlParams refuses the whole query when any escape fails to decode, but it still skips
  // pieces of the wrong shape, as the next check shows.
  EXPECT_EQ(CVApiUtils::readableUrlParams(url("cv://api/response?a=1&%E5=4")), std::nullopt);
  EXPECT_EQ(CVApiUtils::readableUrlParams(url("cv://api/response?a=1&c=1=2&d")), (Dict{{"a", Value("1")}}));
  EXPECT_TRUE(CVApiUtils::urlParams(url("cv://api/response")).empty());
  // The protocol is the text before "://" as written; "mailto:x" has no "//" and gives an empty
  // protocol.
  EXPECT_EQ(CVApiUtils::urlProtocol(url("cvAPP://api/request?x=1")), "cvAPP");
  EXPECT_EQ(CVApiUtils::urlProtocol(url("mailto:x")), "");

  CVApiParams params;
  params.put("k", Value("a b&c"));
  params.put("empty", Value(""));
  params.put("zero", Value(0));
  params.put("real", Value(2.5));
  params.put("list", Value(List{}));
  // The empty text and the list are left out, 0 and 2.5 are written in decimal, and the value's
  // space and ampersand are escaped.
  EXPECT_EQ(CVApiUtils::urlAddParams(url("corvanesso://api/request"), params)->absoluteString(),
            "corvanesso://api/request?k=a%20b%26c&zero=0&real=2.5");
  // An existing query is kept, and the new pairs follow after "&".
  EXPECT_EQ(CVApiUtils::urlAddParams(url("http://h/p?x=1"), params)->absoluteString(),
            "http://h/p?x=1&k=a%20b%26c&zero=0&real=2.5");
  EXPECT_EQ(CVApiUtils::urlAddParams(url("http://h/p"), CVApiParams())->absoluteString(), "http://h/p")
      << "the lone \"?\" is dropped";
  // Keys are written as they are: one that cannot stand in a query makes no
  // URL, a "#" starts the fragment.
  CVApiParams spaced;
  spaced.put("a b", Value("1"));
  EXPECT_EQ(CVApiUtils::urlAddParams(url("cv://api/request"), spaced), std::nullopt);
  CVApiParams hashed;
  hashed.put("x#y", Value("1"));
  auto withFragment = CVApiUtils::urlAddParams(url("cv://api/request"), hashed);
  ASSERT_TRUE(withFragment);
  EXPECT_EQ(withFragment->query(), "x");
  EXPECT_EQ(withFragment->fragment(), "y=1");
}

TEST(CVApiUtils, ParamsOfManyKeysAreTheLastValueOfEachKey) {
  // Keys of one to twenty bytes over a few letters, so that many share their
  // first eight bytes, some escaped, some repeated; the expected dictionary
  // takes the pairs one by one.
  std::mt19937 random(7);
  // '%' stands for a three-byte escape that urldecode accepts, so decoded keys differ in length
  // from their written form.
  const std::string letters = "ab%~";
  std::string query;
  Dict expected;
  for (int i = 0; i < 3000; ++i) {
    std::string key;
    const int length = 1 + static_cast<int>(random() % 20);
    for (int j = 0; j < length; ++j) {
      const char c = letters[random() % letters.size()];
      key += c == '%' ? std::string("%E4%B8%AD") : std::string(1, c);
    }
    const std::string value = "v" + std::to_string(i);
    query += (i ? "&" : "") + key + "=" + value;
    // insert_or_assign keeps the last value of a repeated key, which is the rule urlParams
    // follows.
    expected.insert_or_assign(*CVApiUtils::urldecode(key), Value(value));
  }
  // Makes sure the run actually contains repeated keys.
  ASSERT_LT(expected.size(), 3000u) << "some keys repeat";
  EXPECT_EQ(CVApiUtils::urlParams(url("cv://api/response?" + query)), expected);
  EXPECT_EQ(CVApiUtils::readableUrlParams(url("cv://api/response?" + query)), expected);
}

TEST_F(CVApiSDKTest, ARequestURLHasTheRegistrationFirstAndTheKeysInOrder) {
  MessagingApp::shared().setInstalled(true);
  EXPECT_EQ(CVApiSDK::getApiVersion(), "2.0");
  EXPECT_TRUE(CVApiSDK::isCVAppInstalled());
  auto request = newsRequest();
  request->userInfo = "";
  // userInfo is set to an empty text, so its key appears here but, being empty, is absent from the
  // URL, just like mediaDescription.
  EXPECT_EQ(CVApiSDK::parse(*request).keys(),
            (std::vector<std::string>{"appId", "appSecret", "appDescription", "userInfo", "sdkVersion", "type",
                                      "messageType", "scene", "mediaTitle", "mediaDescription", "newsDetailURL"}));
  LogCapture log;
  ASSERT_TRUE(CVApiSDK::sendRequest(*request));
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(Application::shared().openedURLs()[0].absoluteString(),
            "corvanesso://api/request?appId=cvAPPID01234567&appSecret=" + std::string(32, 's') +
                "&appDescription=%E4%BA%91%E8%88%9F%E7%85%A7%E7%89%87&sdkVersion=2.0&type=0&messageType=2&scene=0"
                "&mediaTitle=a%20b%26c&newsDetailURL=http%3A%2F%2Fs.example%2Fa%2FKEY");
  // The captured log must name the request address without its query, and no captured line may
  // contain the secret.
  EXPECT_TRUE(log.contains("opening corvanesso://api/request (query not logged)"));
  EXPECT_FALSE(log.contains(std::string(32, 's'))) << "the secret is never logged";

  // A request of another type opens nothing.
  auto other = CVApiBaseRequest::request();
  // Type 1 is refused before any URL is built, so the count of opened URLs stays at one.
  other->type = 1;
  EXPECT_FALSE(CVApiSDK::sendRequest(*other));
  EXPECT_EQ(Application::shared().openedURLs().size(), 1u);
  EXPECT_FALSE(CVApiSDK::sendResponse(*CVApiSendMessageResponse::response()));
}

TEST_F(CVApiSDKTest, TheMessagingAppReadsTheRequestAndItsAnswerReachesTheDelegate) {
  MessagingApp& app = MessagingApp::shared();
  app.setInstalled(true);
  // Forwards URLs the application is asked to open to handleOpenURL, the way a host application
  // would route its incoming URLs.
  struct Routing : ApplicationDelegate {
    Heard* heard;
    bool openURL(Application&, const URL& u, const std::string&, const Value&) override {
      return CVApiSDK::handleOpenURL(u, heard);
    }
  };
  auto routing = std::make_shared<Routing>();
  routing->heard = &heard;
  Application::shared().setDelegate(routing);

  auto card = CVApiNewsObject::object();
  card->detailURL = "http://s.example/a/KEY";
  // A 3×3 thumbnail gives the simulated messaging application an image to receive through the
  // pasteboard.
  card->thumbImageData = Image::withColor(Color::rgba(1, 0, 0), Size{3, 3});
  ASSERT_TRUE(CVApiSDK::sendRequest(*CVApiSendMessageRequest::requestWithMessage(CVApiMessage::messageWithMedia(card, 1))));
  // The simulated messaging application reads the opened requests and answers each one; exactly
  // one is expected.
  ASSERT_EQ(app.receiveOpenedRequests(), 1u);
  const auto& got = app.received().back();
  EXPECT_EQ(got.fields.at("newsDetailURL").text(), "http://s.example/a/KEY");
  EXPECT_EQ(got.fields.at("appSecret").text(), std::string(32, 's'));
  // Every query piece decoded on the messaging side.
  EXPECT_EQ(got.undecodedPieces, 0u);
  ASSERT_TRUE(got.pasteboardImage) << "the thumbnail came by the pasteboard";
  ASSERT_TRUE(got.answer);
  // The answer uses the registered id as its scheme and carries errorCode 0 and type 0.
  EXPECT_EQ(got.answer->absoluteString(), "cvAPPID01234567://api/response?errorCode=0&type=0");

  // The answer arrives in the application as a URL; the kit hands it to its delegate.
  ui.settle();
  EXPECT_EQ(heard.lines, std::vector<std::string>{"send-message response 0 type 0"});

  // A failed share: -2.
  app.setAnswerCode(-2);
  ASSERT_TRUE(CVApiSDK::sendRequest(*newsRequest()));
  ASSERT_EQ(app.receiveOpenedRequests(), 1u);
  ui.settle();
  EXPECT_EQ(heard.lines.back(), "send-message response -2 type 0");
  // Drops the routing delegate, which points at this fixture's Heard, before the fixture goes
  // away.
  Application::shared().setDelegate(nullptr);
}

TEST_F(CVApiSDKTest, HandlingURLsByPath) {
  struct Case {
    const char* url;
    bool handled;
    const char* heard;  // nullptr: nothing
  } cases[] = {
      {"cvAPPID01234567://api/response?errorCode=0&type=0", true, "send-message response 0 type 0"},
      {"cvAPPID01234567://api/response?errorCode=-2&type=0&errorDescription=%E5%A4%B1", true,
       "send-message response -2 type 0"},
      {"cvAPPID01234567://api/response?errorCode=3&type=1", true, "response 3 type 1"},
      {"cvAPPID01234567://api/request?type=0&userInfo=u%201", true, "request type 0 u 1"},
      {"cvAPPID01234567://api/other?errorCode=0", false, nullptr},
      {"cvAPPID01234567://response?errorCode=0", false, nullptr},
      {"cvOTHER01234567://api/response?errorCode=0", false, nullptr},
      {"CVAPPID01234567://api/response?errorCode=0", false, nullptr},
      // Answers that cannot be read: no code, a code that is no number, a bad escape.
      {"cvAPPID01234567://api/response?type=0", false, nullptr},
      {"cvAPPID01234567://api/response?errorCode=ok&type=0", false, nullptr},
      {"cvAPPID01234567://api/response?errorCode=0&errorDescription=%E5", false, nullptr},
  };
  // Each case starts with an empty record, so only its own delegate calls are compared. A type-1
  // answer stays a base response. A wrong path, another id, the id in other letter case, and
  // unreadable answers all return false and tell nobody.
  for (const Case& c : cases) {
    heard.lines.clear();
    EXPECT_EQ(CVApiSDK::handleOpenURL(url(c.url), &heard), c.handled) << c.url;
    EXPECT_EQ(heard.lines, c.heard ? std::vector<std::string>{c.heard} : std::vector<std::string>{}) << c.url;
  }
  // A handled URL needs no delegate: the kit skips the call and still answers true.
  EXPECT_TRUE(CVApiSDK::handleOpenURL(url("cvAPPID01234567://api/response?errorCode=0"), nullptr))
      << "no delegate is needed";
}

// Right after the fixture's reset the messaging application is not installed, so both opening
// calls fail and only the store page opens.
TEST_F(CVApiSDKTest, WithoutTheAppTheStorePageOpensAndNothingIsPutOnThePasteboard) {
  GeneralPasteboard::setString("kept");
  auto card = CVApiNewsObject::object();
  card->detailURL = "http://s.example/a/KEY";
  card->thumbImageData = Image::withColor(Color::rgba(1, 0, 0), Size{3, 3});
  EXPECT_FALSE(CVApiSDK::isCVAppInstalled());
  EXPECT_FALSE(CVApiSDK::openCVApp());
  EXPECT_FALSE(CVApiSDK::sendRequest(*CVApiSendMessageRequest::requestWithMessage(CVApiMessage::messageWithMedia(card, 0))));
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(Application::shared().openedURLs()[0].absoluteString(), kCVAppStorePageURL);
  // The pasteboard keeps its text, so the thumbnail was not written when the send stopped early.
  EXPECT_EQ(GeneralPasteboard::string(), "kept");

  // Installed, the app opens.
  MessagingApp::shared().setInstalled(true);
  EXPECT_TRUE(CVApiSDK::openCVApp());
  // openCVApp opens the bare scheme address.
  EXPECT_EQ(Application::shared().openedURLs().back().absoluteString(), "corvanesso://");
}

TEST_F(CVApiSDKTest, AnOpeningThatFailsAnswersFalse) {
  MessagingApp::shared().setInstalled(true);
  // Makes openURL fail while canOpenURL still reports the application as installed.
  Application::shared().setOpeningURLsFails(true);
  EXPECT_TRUE(CVApiSDK::isCVAppInstalled());
  EXPECT_FALSE(CVApiSDK::sendRequest(*newsRequest()));
  // A failed opening records no URL, and sendRequest passes the failure on as false.
  EXPECT_TRUE(Application::shared().openedURLs().empty());
}
