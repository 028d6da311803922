/*
 * Tests how the window treats links. judge_new_window hands web, mail and tel links to the system
 * and refuses the other schemes tried, the empty string included. judge_navigation loads ordinary
 * navigations but hands mail and tel links to the system only after a click. Two predicates keep
 * local-file URLs out of the top document and the app's own origin out of frames. Schemes match
 * case-insensitively, as the uppercase cases show.
 */
#include "shell/serving/navigation.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(Navigation, NewWindowsGoToTheSystemOnlyForWebAndMailLinks) {
  // The loopback http address is treated like any other web link.
  const std::pair<std::string_view, LinkAction> cases[] = {
      {"https://zarvo.photo/impressum", LinkAction::hand_to_system},
      {"http://127.0.0.1:4000/", LinkAction::hand_to_system},
      {"mailto:hello@zarvo.photo", LinkAction::hand_to_system},
      {"MAILTO:hello@zarvo.photo", LinkAction::hand_to_system},
      {"tel:+4930123456", LinkAction::hand_to_system},
      {"file:///etc/passwd", LinkAction::refuse},
      {"asset://localhost/%2Ftmp%2Fa.jpg", LinkAction::refuse},
      {"zarvo://localhost/index.html", LinkAction::refuse},
      {"zarvo-ipc://localhost/extract_exif", LinkAction::refuse},
      {"javascript:alert(1)", LinkAction::refuse},
      {"data:text/html,<script>1</script>", LinkAction::refuse},
      {"smb://attacker.example/share", LinkAction::refuse},
      {"", LinkAction::refuse},
  };
  for (const auto& [uri, action] : cases) EXPECT_EQ(judge_new_window(uri), action) << uri;
}

TEST(Navigation, MailLinksInTheWindowNeedAClick) {
  // true marks a navigation started by a click.
  EXPECT_EQ(judge_navigation("mailto:hello@zarvo.photo", true), LinkAction::hand_to_system);
  EXPECT_EQ(judge_navigation("mailto:hello@zarvo.photo", false), LinkAction::refuse);
  EXPECT_EQ(judge_navigation("tel:+4930123456", false), LinkAction::refuse);
  for (const char* uri :
       {"zarvo://localhost/dashboard", "https://accounts.example.com/o/oauth2", "about:blank"}) {
    EXPECT_EQ(judge_navigation(uri, false), LinkAction::load) << uri;
    EXPECT_EQ(judge_navigation(uri, true), LinkAction::load) << uri;
  }
}

TEST(Navigation, ALocalFileNeverBecomesTheTopDocument) {
  // The "asset" scheme is refused as the top document whatever its case.
  EXPECT_TRUE(refuses_top_document("asset://localhost/%2Ftmp%2Fpage.jpg"));
  EXPECT_TRUE(refuses_top_document("ASSET://localhost/x"));
  EXPECT_FALSE(refuses_top_document("zarvo://localhost/index.html"));
  EXPECT_FALSE(refuses_top_document("https://accounts.example.com/"));
}

TEST(Navigation, OurPageNeverBecomesAFrameDocument) {
  EXPECT_TRUE(refuses_frame_document("zarvo://localhost/auth/callback?code=x"));
  EXPECT_TRUE(refuses_frame_document("ZARVO://localhost/index.html"));
  EXPECT_FALSE(refuses_frame_document("https://example.com/embed"));
  EXPECT_FALSE(refuses_frame_document("data:text/html,x"));
}

}  // namespace
}  // namespace zarvo
