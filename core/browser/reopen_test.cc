#include "core/browser/reopen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/velto_error.h"

namespace velto {
namespace {

// Records every question and every URL it is asked to open.
class FakeApplicationLauncher : public ApplicationLauncher {
 public:
  bool installed = true;
  Result<void> openResult;
  std::vector<std::string> calls;

  bool isInstalled(Browser browser) override {
    calls.push_back("installed? " + std::string(rawValue(browser)));
    return installed;
  }
  bool isRunning(Browser) override { return false; }
  Result<void> open(std::string_view url, Browser browser) override {
    calls.push_back("open " + std::string(url) + " in " + std::string(rawValue(browser)));
    return openResult;
  }
};

using Calls = std::vector<std::string>;

TEST(ReopenTest, OnlyWebLinksReachTheBrowser) {
  for (const char* url :
       {"ftp://example.org/file", "javascript:alert(1)", "file:///etc/passwd",
        "https://user:secret@example.org/", "https:///no-host", "", "not a url"}) {
    FakeApplicationLauncher launcher;
    EXPECT_EQ(reopenTab(launcher, url, Browser::chrome), Result<void>(VeltoError::onlyWebLinks()))
        << url;
    EXPECT_TRUE(launcher.calls.empty()) << url;
  }
}

TEST(ReopenTest, AMissingBrowserIsNamed) {
  FakeApplicationLauncher launcher;
  launcher.installed = false;
  EXPECT_EQ(reopenTab(launcher, "https://example.org/", Browser::brave),
            Result<void>(VeltoError::notInstalled(Browser::brave)));
  EXPECT_EQ(launcher.calls, (Calls{"installed? brave"}));
}

TEST(ReopenTest, OpensTheParsedURLAndPassesTheOutcomeOn) {
  FakeApplicationLauncher launcher;
  EXPECT_TRUE(reopenTab(launcher, "HTTPS://Example.org/a b?q=1#top", Browser::edge).ok());
  EXPECT_EQ(launcher.calls,
            (Calls{"installed? edge", "open HTTPS://Example.org/a%20b?q=1#top in edge"}));

  launcher.openResult = platformError("The application could not be launched.");
  EXPECT_EQ(reopenTab(launcher, "http://example.org", Browser::safari), launcher.openResult);
}

}  // namespace
}  // namespace velto
