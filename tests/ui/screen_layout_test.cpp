/*
 * Checks the launcher screen's geometry against fixed numbers: logo_rect and column_top place the
 * logo and the column under it, form_layout stacks the form's rows from that column top,
 * busy_layout hangs the bar and sentence from it, and bar_fill and sheen_rect work inside the bar.
 * The expected values chain: each view's logo bottom is the column top handed to the form or busy
 * layout.
 */
#include <gtest/gtest.h>

#include "ui/screen/screen_layout.h"

namespace ember {
namespace {

// A 1000-wide panel, as the centres at x 500 and the version's right centre at 984 show.
const Rect PANEL{0, 0, WINDOW_WIDTH, WINDOW_HEIGHT};
// Aspect 1200:534, so a 500-wide logo is 222.5 tall and a 560-wide one 249.2.
const ImageSize LOGO{1200, 534};

// The 0.5 steps matter: 1-px borders sit on pixel centres only at these positions.
constexpr float EPS = 1e-3f;

// Each edge is checked alone, so a failure names the side that is off.
void expect_rect(const Rect& r, float left, float top, float right, float bottom) {
  EXPECT_NEAR(r.left, left, EPS);
  EXPECT_NEAR(r.top, top, EPS);
  EXPECT_NEAR(r.right, right, EPS);
  EXPECT_NEAR(r.bottom, bottom, EPS);
}

// Form: 250..750 from top 26 gives bottom 26 + 222.5 = 248.5; Busy: 220..780 from top 110 gives
// 110 + 249.2 = 359.2.
TEST(ScreenLayout, LogoInBothViews) {
  expect_rect(logo_rect(PANEL, LOGO, ScreenView::Form), 250, 26, 750, 248.5f);
  expect_rect(logo_rect(PANEL, LOGO, ScreenView::Busy), 220, 110, 780, 359.2f);
  EXPECT_NEAR(column_top(PANEL, LOGO, ScreenView::Form), 248.5f, EPS);
  EXPECT_NEAR(column_top(PANEL, LOGO, ScreenView::Busy), 359.2f, EPS);
  // Without a logo the column hangs from where its top edge would be.
  EXPECT_NEAR(column_top(PANEL, std::nullopt, ScreenView::Form), 26, EPS);
  EXPECT_NEAR(column_top(PANEL, std::nullopt, ScreenView::Busy), 110, EPS);
}

TEST(ScreenLayout, SignInModeRows) {
  const FormLayout f = form_layout(PANEL, 248.5f, FormMode::SignIn);
  EXPECT_NEAR(f.sign_in_tab.y, 270.5f, EPS);
  EXPECT_NEAR(f.sign_in_tab.x, 410, EPS);
  EXPECT_NEAR(f.separator.x, 500, EPS);
  EXPECT_NEAR(f.create_tab.x, 600, EPS);
  EXPECT_NEAR(f.create_tab.y, 270.5f, EPS);
  EXPECT_NEAR(f.label_x, 270, EPS);
  expect_rect(f.username, 410, 296.5f, 730, 326.5f);
  EXPECT_FALSE(f.email.has_value());
  expect_rect(f.password, 410, 334.5f, 730, 364.5f);
  EXPECT_FALSE(f.repeat.has_value());
  expect_rect(f.language, 410, 372.5f, 730, 402.5f);
  expect_rect(f.language_left, 410, 372.5f, 440, 402.5f);
  expect_rect(f.language_right, 700, 372.5f, 730, 402.5f);
  EXPECT_NEAR(f.check_row_top, 410.5f, EPS);
  expect_rect(f.check_box, 410, 411.5f, 425, 426.5f);
  EXPECT_NEAR(f.check_text_x, 432, EPS);
  expect_rect(f.button, 350, 436.5f, 650, 476.5f);
  EXPECT_NEAR(f.error.x, 500, EPS);
  EXPECT_NEAR(f.error.y, 502.5f, EPS);
}

// The two added rows shift everything below by 2 × 38 = 76, e.g. the button from 436.5 to 512.5.
TEST(ScreenLayout, CreateModeAddsTwoRowsAndMovesEverythingBelow) {
  const FormLayout f = form_layout(PANEL, 248.5f, FormMode::CreateAccount);
  ASSERT_TRUE(f.email && f.repeat);
  const float rows[] = {f.username.top, f.email->top, f.password.top, f.repeat->top,
                        f.language.top};
  const float expected[] = {296.5f, 334.5f, 372.5f, 410.5f, 448.5f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(rows[i], expected[i], EPS) << "row " << i;
  EXPECT_NEAR(f.check_row_top, 486.5f, EPS);
  expect_rect(f.button, 350, 512.5f, 650, 552.5f);
  EXPECT_NEAR(f.error.y, 578.5f, EPS);
}

TEST(ScreenLayout, HitAreasFollowTheMeasuredText) {
  const FormLayout f = form_layout(PANEL, 248.5f, FormMode::SignIn);
  // From the box's left 410 to the text start 432 plus its measured 150 gives 582; the height is
  // 18 from the row top.
  expect_rect(check_click_area(f, 150), 410, 410.5f, 582, 428.5f);
  // 52 measured plus 4 on each side is 60 centred on x 410, and 24 tall centred on 270.5.
  expect_rect(tab_hit_area({410, 270.5f}, 52), 380, 258.5f, 440, 282.5f);
}

TEST(ScreenLayout, BusyViewBarAndSentence) {
  const BusyLayout b = busy_layout(PANEL, 359.2f);
  // 430 wide, 23 below the column top and 22 tall; the orbs sit 2 px in from each end at the bar's
  // vertical centre.
  expect_rect(b.bar, 285, 382.2f, 715, 404.2f);
  EXPECT_NEAR(b.sentence.y, 440.2f, EPS);
  EXPECT_NEAR(b.sentence.x, 500, EPS);
  EXPECT_NEAR(b.orb_radius, 13.64f, EPS);
  EXPECT_NEAR(b.left_orb.x, 287, EPS);
  EXPECT_NEAR(b.right_orb.x, 713, EPS);
  EXPECT_NEAR(b.left_orb.y, 393.2f, EPS);
}

TEST(ScreenLayout, Footer) {
  const FooterLayout f = footer_layout(PANEL);
  EXPECT_EQ(f.dot, (Point{20, 642}));
  EXPECT_EQ(f.dot_radius, 4.5f);
  EXPECT_EQ(f.text_left, 32);
  EXPECT_EQ(f.version_right_centre, (Point{984, 642}));
}

// The fill is inset 11 px at each side and 3 px top and bottom, so it spans 408 and half of it is
// 204.
TEST(ScreenLayout, BarFillFromFraction) {
  const Rect bar{285, 382.2f, 715, 404.2f};
  EXPECT_FALSE(bar_fill(bar, 0).has_value());  // nothing drawn at zero, e.g. 0 of 0 files
  const auto half = bar_fill(bar, 0.5f);
  ASSERT_TRUE(half);
  expect_rect(*half, 296, 385.2f, 296 + 204, 401.2f);
  const auto full = bar_fill(bar, 1.0f);
  ASSERT_TRUE(full);
  EXPECT_NEAR(full->right, 704, EPS);  // 11 px short of the right end, like the left
}

// The band is 0.18 of the fill's width and travels width plus band, 481.44 px, once per 1/0.6 s;
// its left is 296 − 73.44 + phase × 481.44, clipped to the fill, and time 1.5 periods wraps to
// phase 0.5.
TEST(ScreenLayout, SheenSweepsAcrossTheFillAndStaysInsideIt) {
  const Rect fill{296, 385.2f, 704, 401.2f};  // 408 wide, band 73.44
  struct Case {
    double time;
    std::optional<std::pair<float, float>> span;
  };
  const Case cases[] = {
      {0.0, std::nullopt},  // the band starts just left of the fill
      {1.0 / 0.6 * 0.5, std::pair{296 - 73.44f + 0.5f * 481.44f, 296 + 0.5f * 481.44f}},
      {1.0 / 0.6 * 0.1, std::pair{296.0f, 296 - 73.44f + 0.1f * 481.44f + 73.44f}},
      {1.0 / 0.6 * 0.99, std::pair{296 - 73.44f + 0.99f * 481.44f, 704.0f}},
      {1.0 / 0.6 * 1.5, std::pair{296 - 73.44f + 0.5f * 481.44f, 296 + 0.5f * 481.44f}},
  };
  for (const Case& c : cases) {
    const auto sheen = sheen_rect(fill, c.time);
    ASSERT_EQ(sheen.has_value(), c.span.has_value()) << "time " << c.time;
    if (!sheen) continue;
    EXPECT_NEAR(sheen->left, c.span->first, 0.01f) << "time " << c.time;
    EXPECT_NEAR(sheen->right, c.span->second, 0.01f) << "time " << c.time;
    EXPECT_EQ(sheen->top, fill.top);
    EXPECT_EQ(sheen->bottom, fill.bottom);
  }
}

}  // namespace
}  // namespace ember
