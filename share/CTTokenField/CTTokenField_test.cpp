/*
 * Tests CTTokenField by driving it through a UI driver inside a window. One Source object serves
 * as both data source and delegate: it keeps the texts and logs each callback. The fixture builds
 * a 320 × 40 field at y = 100 with a 14-point label. `show` swaps in new texts, reloads and waits
 * out the resize animation. The tests cover row layout, frame-change notices, backspace and
 * typing, Return, drag reordering, tap focus, out-of-range indexes and search mode.
 */
#include "share/CTTokenField/CTTokenField.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/image/geometry.h"
#include "platform/ui/responder.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_animation.h"
#include "platform/ui/window.h"

namespace {

using platform::Point;
using platform::Rect;

// Keeps the texts and writes down what the field told it.
class Source : public CTTokenFieldDataSource, public CTTokenFieldDelegate {
 public:
  // Mirrors the field's token order, because each will-callback edits it at the index the field
  // passes.
  std::vector<std::string> texts;
  // One entry per add, remove, move, resign or search callback, in call order, so tests compare
  // the whole sequence.
  std::vector<std::string> heard;
  // The frame-change dictionaries in arrival order; tests clear them to count only new notices.
  std::vector<platform::Dict> willChange;
  std::vector<platform::Dict> didChange;
  // While false the search question returns nullopt, the "not implemented" answer; once true, any
  // non-empty text is accepted.
  bool searches = false;

  std::size_t numberOfTokensInTokenField(CTTokenField&) override { return texts.size(); }
  // Builds a new token view on each call, so every reload gives the field fresh views; an index
  // past the end gives null.
  std::shared_ptr<CTTokenView> tokenViewAtIndex(CTTokenField&, std::size_t index) override {
    if (index >= texts.size()) return nullptr;
    auto token = std::make_shared<CTTokenView>(Rect{});
    token->setText(texts[index]);
    return token;
  }
  // Accepting every text means Return adds any non-blank text.
  bool shouldAddTokenViewWithText(CTTokenField&, const std::string&) override { return true; }
  void willAddTokenViewWithText(CTTokenField&, const std::string& text, std::size_t index) override {
    heard.push_back("add " + text + " at " + std::to_string(index));
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(index), text);
  }
  void willRemoveTokenViewAtIndex(CTTokenField&, std::size_t index) override {
    heard.push_back("remove " + std::to_string(index));
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void willMoveTokenViewFromIndex(CTTokenField&, std::size_t from, std::size_t to) override {
    heard.push_back("move " + std::to_string(from) + " to " + std::to_string(to));
    // The text is copied before the erase. `to` counts positions after removal, so "move 0 to 1"
    // on a, b, c gives b, a, c.
    auto text = texts[from];
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(from));
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(to), text);
  }
  std::optional<std::string> labelTextInTokenField(CTTokenField&) override { return std::string("收件人："); }
  // Returns a present but null button, which means "no button this time". The field then builds no
  // system button, so the text field reaches 5 points short of the right edge: 320 − 71 − 5 = 244
  // on an empty row 1.
  std::optional<std::shared_ptr<platform::Button>> addButtonInTokenField(CTTokenField&) override {
    return std::shared_ptr<platform::Button>();
  }
  void willChangeFrameWithInfo(CTTokenField&, const platform::Dict& info) override { willChange.push_back(info); }
  void didChangeFrameWithInfo(CTTokenField&, const platform::Dict& info) override { didChange.push_back(info); }
  void textFieldDidResignFirstResponderInTokenField(CTTokenField&) override { heard.push_back("resigned"); }
  std::optional<bool> shouldBecomeSearchModeWithText(CTTokenField&, const std::string& text) override {
    if (!searches) return std::nullopt;
    return !text.empty();
  }
  void didBecomeSearchModeWithText(CTTokenField&, const std::string& text) override {
    heard.push_back("search " + text);
  }
};

// Label "收件人：" at 14 points: 4 × 14 = 56 wide, so row 1 starts at 5 + 56 + 10 = 71.
constexpr double kRow1X = 71;

// The frame-change information as a line: its frame, and options and duration when present.
std::string describe(const platform::Dict& info) {
  std::string out;
  // Whatever the key order, the frame is placed first and the other keys are appended in iteration
  // order. An unknown key is appended by name so a failing comparison shows it.
  for (const auto& [key, value] : info) {
    if (key == CTTokenFieldChangeFrameKey) {
      auto frame = platform::rectFromValue(value);
      // A value that is not a rect prints as "?" rather than failing here.
      out = "frame " + (frame ? platform::toString(*frame) : std::string("?")) + out;
    } else if (key == CTTokenFieldChangeFrameAnimationOptionKey) {
      out += " options " + std::to_string(value.intValue());
    } else if (key == CTTokenFieldChangeFrameAnimationDurationKey) {
      { char text[32]; std::snprintf(text, sizeof text, " duration %g", value.doubleValue()); out += text; }
    } else {
      out += " " + key;
    }
  }
  return out;
}

class CTTokenFieldTest : public ::testing::Test {
 protected:
  CTTokenFieldTest() {
    // Height 40 is one row at the default row height, so a one-row layout causes no resize.
    field_ = CTTokenField::make(Rect::make(0, 100, 320, 40));
    // Fixing the font keeps the label 56 wide, which kRow1X depends on.
    field_->label().setFont(platform::Font::systemFontOfSize(14));
    // The field holds both weakly; source_ keeps them alive for the whole test.
    field_->setDataSource(source_);
    field_->setDelegate(source_);
    // In a window, taps, pans and first-responder changes reach the field.
    ui_.window().addSubview(field_);
  }
  // The field over the texts, laid out and settled.
  void show(std::vector<std::string> texts) {
    source_->texts = std::move(texts);
    // Settling before the reload lays out against the final frame. Advancing by the animation
    // duration lets any resize finish so frames are final.
    ui_.settle();
    field_->reloadData();
    ui_.advance(kCTTokenFieldAnimationDuration);
  }
  std::vector<Rect> tokenFrames() const {
    std::vector<Rect> frames;
    for (const auto& token : field_->tokenViews()) frames.push_back(token->frame());
    return frames;
  }
  std::vector<std::string> shownTexts() const {
    std::vector<std::string> texts;
    for (const auto& token : field_->tokenViews()) texts.push_back(token->text());
    return texts;
  }

  platform::UiDriver ui_;
  std::shared_ptr<Source> source_ = std::make_shared<Source>();
  std::shared_ptr<CTTokenField> field_;
};

TEST_F(CTTokenFieldTest, TokensFlowInRowsAfterTheLabelAndTheTextFieldTakesWhatIsLeft) {
  // 7 points per character at this font, plus 30.
  const std::string four = "abcd";                 // 4 × 7 + 30 = 58 wide
  // 60 × 7 + 30 = 450, which is wider than row 1 (320 − 71 = 249), so the token is cut to 249 − 5.
  const std::string longText(60, 'w');             // 450 wide: cut to row 1 − 5 = 244
  // Traced case: four tokens end at 260 + 58 = 318, and 318 + 5 leaves less than 50 before the
  // right margin, so the text field drops to row 2 at x 10, 320 − 10 − 5 = 305 wide.
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<Rect> tokens;
    Rect textField;
    std::size_t rows;
  } cases[] = {
      {"empty", {}, {}, Rect::make(kRow1X, 0, 244, 40), 1},
      {"three fit row 1 with 55 points left", {four, four, four},
       {Rect::make(71, 6, 58, 28), Rect::make(134, 6, 58, 28), Rect::make(197, 6, 58, 28)},
       Rect::make(260, 0, 55, 40), 1},
      {"four fill row 1: the text field moves to row 2", {four, four, four, four},
       {Rect::make(71, 6, 58, 28), Rect::make(134, 6, 58, 28), Rect::make(197, 6, 58, 28), Rect::make(260, 6, 58, 28)},
       Rect::make(10, 40, 305, 40), 2},
      {"the fifth wraps to row 2", {four, four, four, four, four},
       {Rect::make(71, 6, 58, 28), Rect::make(134, 6, 58, 28), Rect::make(197, 6, 58, 28), Rect::make(260, 6, 58, 28),
        Rect::make(10, 46, 58, 28)},
       Rect::make(73, 40, 242, 40), 2},
      {"a token longer than row 1 is cut to its width − 5", {longText}, {Rect::make(71, 6, 244, 28)},
       Rect::make(10, 40, 305, 40), 2},
      {"on row 2 a long token is cut to 310 − 5", {four, four, four, four, longText},
       {Rect::make(71, 6, 58, 28), Rect::make(134, 6, 58, 28), Rect::make(197, 6, 58, 28), Rect::make(260, 6, 58, 28),
        Rect::make(10, 46, 305, 28)},
       Rect::make(10, 80, 305, 40), 3},
  };
  // The cases share one field; each `show` reloads over the previous case's texts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.texts);
    // The label is centred in row 1: (40 − 18) / 2 = 11; tokens likewise sit at (40 − 28) / 2 = 6.
    EXPECT_EQ(field_->label().frame(), Rect::make(5, 11, 56, 18));
    EXPECT_EQ(tokenFrames(), c.tokens);
    EXPECT_EQ(field_->textField().frame(), c.textField);
    EXPECT_EQ(field_->rowNumber(), c.rows);
    // The field's height follows rowNumber × 40, and its origin does not move.
    EXPECT_EQ(field_->frame(), Rect::make(0, 100, 320, 40.0 * static_cast<double>(c.rows)));
  }
}

TEST_F(CTTokenFieldTest, AGrowingFieldTellsItsFrameBeforeAndAfterAnAnimationOfAFifthOfASecond) {
  show({"abcd", "abcd"});
  source_->willChange.clear();
  source_->didChange.clear();
  // The third token ends at 255, leaving 320 − 260 − 5 = 55 ≥ 50, so the height is unchanged.
  field_->addTokenViewWithText("abcd");
  EXPECT_TRUE(source_->willChange.empty()) << "55 points are left after the third: no resize";
  // The fourth token pushes the text field to row 2, so the height becomes 80 and the will-notice
  // goes out at once.
  field_->addTokenViewWithText("abcd");
  const Rect grown = Rect::make(0, 100, 320, 80);
  ASSERT_EQ(source_->willChange.size(), 1u);
  EXPECT_EQ(describe(source_->willChange[0]), "frame {{0, 100}, {320, 80}} duration 0.2 options 131072");
  EXPECT_TRUE(source_->didChange.empty()) << "told after the animation";
  auto running = platform::ViewAnimation::runningFor(field_.get());
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0]->duration, 0.2);
  EXPECT_EQ(running[0]->options, platform::kViewAnimationOptionCurveEaseOut);
  // Halfway through the 0.2 s animation the did-notice has not yet been sent.
  ui_.advance(0.1);
  EXPECT_TRUE(source_->didChange.empty());
  ui_.advance(0.1);
  ASSERT_EQ(source_->didChange.size(), 1u);
  EXPECT_EQ(describe(source_->didChange[0]), "frame {{0, 100}, {320, 80}}");
  EXPECT_EQ(field_->frame(), grown);
  EXPECT_EQ(field_->textField().frame(), Rect::make(10, 40, 305, 40));

  // The same height again: nothing is told and the completion does not run.
  bool completed = false;
  // The height is already 80, so neither the animated nor the plain call resizes, and neither
  // completion runs.
  field_->resizeIfNeeded(true, [&] { completed = true; });
  field_->resizeIfNeeded(false, [&] { completed = true; });
  ui_.advance(0.2);
  EXPECT_FALSE(completed);
  EXPECT_EQ(source_->willChange.size(), 1u);
  EXPECT_EQ(source_->didChange.size(), 1u);
}

TEST_F(CTTokenFieldTest, BackspaceSelectsTheLastTokenThenRemovesItAndTypingReplacesASelectedToken) {
  show({"a@b.cn", "c@d.cn", "e@f.cn"});
  ASSERT_TRUE(field_->textField().becomeFirstResponder());
  // The text field is empty, so backspace selects the last token and hands it first-responder
  // status.
  ui_.backspace();
  EXPECT_EQ(field_->selectedTokenViewIndex(), 2u);
  EXPECT_TRUE(field_->tokenViews()[2]->isFirstResponder());
  // The dump lists the token's text through displayedText.
  EXPECT_NE(ui_.dump().find("CTTokenView text=\"e@f.cn\""), std::string::npos);
  // A backspace on the selected token removes it; the data source hears index 2 and no selection
  // remains.
  ui_.backspace();
  EXPECT_EQ(source_->heard, std::vector<std::string>{"remove 2"});
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a@b.cn", "c@d.cn"}));
  EXPECT_EQ(field_->selectedTokenViewIndex(), platform::kNotFound);

  // Select by tap, then type: the token goes and the letter starts the text.
  ui_.tap(*field_->tokenViews()[0]);
  EXPECT_EQ(field_->selectedTokenViewIndex(), 0u);
  EXPECT_FALSE(field_->textField().isFirstResponder());
  // Typing on a selected token removes it and gives the text field the typed letter.
  ui_.type("x");
  EXPECT_EQ(source_->heard, (std::vector<std::string>{"remove 2", "remove 0"}));
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"c@d.cn"});
  EXPECT_TRUE(field_->textField().isFirstResponder());
  EXPECT_EQ(field_->textField().text(), "x");
  ui_.advance(0.2);
  EXPECT_EQ(tokenFrames(), std::vector<Rect>{Rect::make(71, 6, 72, 28)}) << "the rest flows again";
}

TEST_F(CTTokenFieldTest, ReturnAddsTheTrimmedTextOrOnBlankTextEndsEditing) {
  show({});
  ASSERT_TRUE(field_->textField().becomeFirstResponder());
  EXPECT_EQ(field_->textField().placeholder(), kCTTokenFieldPlaceholder);
  // Spaces only: Return treats the text as blank, so it ends editing instead of adding a token.
  ui_.type("   ");
  ui_.pressReturn();
  EXPECT_TRUE(field_->tokenViews().empty());
  EXPECT_FALSE(field_->textField().isFirstResponder());
  EXPECT_EQ(source_->heard, std::vector<std::string>{"resigned"});

  ASSERT_TRUE(field_->textField().becomeFirstResponder());
  // Clears the spaces left over from the first attempt.
  field_->textField().setText("");
  ui_.type(" a@b.cn ");
  ui_.pressReturn();
  EXPECT_EQ(source_->texts, std::vector<std::string>{"a@b.cn"});
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"a@b.cn"});
  EXPECT_EQ(field_->textField().text(), "");
  EXPECT_EQ(field_->textField().placeholder(), "") << "the placeholder goes for good";
  EXPECT_TRUE(field_->textField().isFirstResponder());
}

TEST_F(CTTokenFieldTest, ATokenDraggedOntoTheTextFieldMovesToTheLastIndex) {
  show({"a@a", "b@b", "c"});
  ASSERT_EQ(field_->rowNumber(), 1u);
  const auto& first = *field_->tokenViews()[0];
  const Point start{first.frame().midX(), first.frame().midY()};
  const Rect text = field_->textField().frame();
  const Point target{text.midX(), text.midY()};
  // The first sample holds still for 0.6 s so the long press lifts the token before the pan moves
  // it. Ten steps of 1/60 s then carry it to the text field's centre.
  std::vector<platform::PanSample> samples{{{0, 0}, 0.6}};  // held until the long press begins
  for (int step = 1; step <= 10; ++step)
    samples.push_back({{(target.x - start.x) * step / 10, (target.y - start.y) * step / 10}, 1.0 / 60});
  ui_.pan(*field_, samples, start);
  ui_.advance(0.2);
  EXPECT_EQ(source_->texts, (std::vector<std::string>{"b@b", "c", "a@a"}));
  EXPECT_EQ(shownTexts(), source_->texts);
  EXPECT_FALSE(field_->floatingTokenView());
  EXPECT_TRUE(field_->textField().isFirstResponder());
  // The move happens one index at a time as the dragged token passes each neighbour, so there are
  // two moves, not one.
  EXPECT_EQ(source_->heard, (std::vector<std::string>{"move 0 to 1", "move 1 to 2"}));
}

TEST_F(CTTokenFieldTest, ATapBesideTheTokensFocusesTheTextFieldAndTheSelectedTokenStaysHighlighted) {
  show({"a@b.cn", "c@d.cn"});
  ui_.tap(*field_->tokenViews()[1]);
  EXPECT_EQ(field_->selectedTokenViewIndex(), 1u);
  // y 36 is below the label (11 to 29) and there is no token at x 30, so the tap focuses the text
  // field.
  ui_.tap(*field_, Point{30, 36});  // under the label
  EXPECT_TRUE(field_->textField().isFirstResponder());
  EXPECT_TRUE(field_->tokenViews()[1]->isHighlighted());
  // A backspace now selects the last token as well.
  ui_.backspace();
  EXPECT_TRUE(field_->tokenViews()[1]->isHighlighted());
}

TEST_F(CTTokenFieldTest, OutOfRangeIndexesAnswerNothingAndChangeNothing) {
  show({"a@b.cn"});
  EXPECT_FALSE(field_->tokenViewAtIndex(1));
  EXPECT_FALSE(field_->tokenViewAtIndex(platform::kNotFound));
  field_->deselectTokenViewAtIndex(5);
  field_->selectTokenViewAtIndex(5);
  // Both an out-of-range target and a same-index move are ignored, so the data source hears
  // nothing.
  field_->moveTokenViewFromIndex(0, 3);
  field_->moveTokenViewFromIndex(0, 0);
  EXPECT_EQ(field_->selectedTokenViewIndex(), platform::kNotFound);
  EXPECT_TRUE(source_->heard.empty());
  EXPECT_EQ(field_->indexForTokenView(nullptr), platform::kNotFound);
}

TEST_F(CTTokenFieldTest, SearchModeIsAnnouncedAndShrinksTheFieldToOneRow) {
  show({"abcd", "abcd", "abcd", "abcd"});
  ASSERT_EQ(field_->frame().size.height, 80);
  source_->searches = true;
  std::vector<bool> announced;
  // `watch` must outlive the typing so both announcements are recorded.
  auto watch = field_->observe("isSearchMode", [&](platform::View&) { announced.push_back(field_->isSearchMode()); });
  ASSERT_TRUE(field_->textField().becomeFirstResponder());
  // The delegate accepts "z", so the field enters search mode and shrinks to its last row.
  ui_.type("z");
  EXPECT_EQ(announced, std::vector<bool>{true});
  ui_.advance(0.2);
  EXPECT_EQ(field_->frame().size.height, 40);
  // Row 2 holds the text field, so the container shifts up one row and the field clips the rest.
  EXPECT_EQ(field_->containerView().frame().origin.y, -40) << "the last row shows";
  EXPECT_TRUE(field_->clipsToBounds());
  EXPECT_EQ(source_->heard.back(), "search z");
  // Return in search mode adds "z" without asking the data source and leaves search mode, so false
  // is announced and clipping ends.
  ui_.pressReturn();
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
  ui_.advance(0.2);
  EXPECT_EQ(source_->texts.back(), "z");
  EXPECT_FALSE(field_->clipsToBounds());
}

}  // namespace
