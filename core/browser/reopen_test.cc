#include "core/browser/reopen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/velto_error.h"

namespace velto {
namespace {

// Records what it is asked; every browser is installed unless told otherwise.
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

TEST(ReopenTest, ChecksTheLinkThenTheBrowserThenOpens) {
  for (const char* url : {"ftp://example.org/file", "javascript:alert(1)", "file:///etc/passwd",
                          "https://user:secret@example.org/", "https:///no-host", ""}) {
    FakeApplicationLauncher launcher;
    EXPECT_EQ(reopenTab(launcher, url, Browser::chrome), Result<void>(VeltoError::onlyWebLinks()));
    EXPECT_EQ(launcher.calls, Calls{}) << url;
  }

  FakeApplicationLauncher launcher;
  launcher.installed = false;
  EXPECT_EQ(reopenTab(launcher, "https://example.org/", Browser::brave),
            Result<void>(VeltoError::notInstalled(Browser::brave)));
  launcher.installed = true;
  launcher.openResult = platformError("The application could not be launched.");
  EXPECT_EQ(reopenTab(launcher, "HTTPS://Example.org/a b?q=1#top", Browser::edge),
            launcher.openResult);
  EXPECT_EQ(launcher.calls, (Calls{"installed? brave", "installed? edge",
                                   "open HTTPS://Example.org/a%20b?q=1#top in edge"}));
}

}  // namespace
}  // namespace velto
