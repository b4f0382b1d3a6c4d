#include "core/browser/browser_bridge.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "core/browser/browser_scripts.h"
#include "core/browser/fake_script_runner.h"
#include "core/browser/script_queue.h"
#include "core/model/velto_error.h"

namespace velto {
namespace {

using V = ScriptValue;
using Strings = std::vector<std::string>;

std::string threadName() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Records what the bridge asked of the applications.
class RecordingLauncher : public ApplicationLauncher {
 public:
  bool isInstalled(Browser browser) override {
    asked.push_back("installed " + std::string(rawValue(browser)));
    return installed;
  }
  bool isRunning(Browser browser) override {
    asked.push_back("running " + std::string(rawValue(browser)));
    return true;
  }
  Result<void> open(std::string_view url, Browser browser) override {
    asked.push_back("open " + std::string(url) + " " + std::string(rawValue(browser)));
    return opened;
  }
  bool installed = true;
  Result<void> opened;
  Strings asked;
};

V row(std::string window, V tabID, V index, V title, V url, V active) {
  return V::list({V::text(std::move(window)), std::move(tabID), std::move(index), std::move(title),
                  std::move(url), std::move(active)});
}
V row(std::string window) {
  return row(std::move(window), V::text("567"), V::integer(2), V::text("Title"),
             V::text("https://a.org/"), V::boolean(false));
}

class BrowserBridgeTest : public testing::Test {
 protected:
  FakeScriptRunner runner_;
  ScriptTabSource scripts_{runner_};
  RecordingLauncher launcher_;
  BrowserBridge bridge_{scripts_, launcher_};
};

TEST_F(BrowserBridgeTest, SnapshotRowsBecomeLiveTabs) {
  const Date before = now();
  const auto tabs =
      liveTabsFromSnapshot(V::list({row("1234", V::text("567"), V::integer(1), V::text("One"),
                                        V::text("https://a.org/"), V::boolean(true)),
                                    row("-5", V::integer(9), V::text("2"), V::text(""),
                                        V::text("https://b.org/"), V::boolean(false))}),
                           Browser::chrome);
  ASSERT_EQ(tabs.size(), 2u);
  LiveTab expected;
  expected.id = "chrome:1234:567";
  expected.browser = Browser::chrome;
  expected.windowID = 1234;
  expected.tabID = "567";
  expected.index = 1;
  expected.title = "One";
  expected.url = "https://a.org/";
  expected.isActive = true;
  expected.pinState = PinState::unknown;
  expected.lastActiveAt = expected.observedAt = tabs[0].observedAt;
  EXPECT_EQ(tabs[0], expected);
  EXPECT_GE(tabs[0].observedAt, before);
  EXPECT_LE(tabs[1].observedAt, now());
  // An integer tab id, a textual position and an empty title, which becomes the URL.
  EXPECT_EQ(tabs[1].id, "chrome:-5:9");
  EXPECT_EQ(tabs[1].tabID, "9");
  EXPECT_EQ(tabs[1].index, 2);
  EXPECT_EQ(tabs[1].title, "https://b.org/");
  EXPECT_FALSE(tabs[1].isActive);

  // Safari tabs are known by position, whatever the tab id item says; a `missing value`
  // active flag counts as active.
  const auto safari = liveTabsFromSnapshot(
      V::list({row("88", V::text("ignored"), V::integer(3), V::text("t"), V::text("u"), V())}),
      Browser::safari);
  ASSERT_EQ(safari.size(), 1u);
  EXPECT_EQ(safari[0].id, "safari:88:3");
  EXPECT_EQ(safari[0].tabID, std::nullopt);
  EXPECT_TRUE(safari[0].isActive);
}

TEST_F(BrowserBridgeTest, MalformedRowsAreSkippedAndTheRestKept) {
  std::vector<V> rows = {
      V::list({V::text("7"), V::text("1"), V::integer(1), V::text("t"), V::text("u")}),
      V::list({V::text("7"), V::text("1"), V::integer(1), V::text("t"), V::text("u"),
               V::boolean(true), V::boolean(true)}),
      V::text("not a row"),
      row("7", V(), V::integer(1), V::text("t"), V::text("u"), V::boolean(true)),
      row("7", V::text("1"), V::integer(1), V(), V::text("u"), V::boolean(true)),
      row("7", V::text("1"), V::integer(1), V::text("t"), V::boolean(true), V::boolean(true)),
      V::list({V(), V::text("1"), V::integer(1), V::text("t"), V::text("u"), V::boolean(true)}),
  };
  for (const char* window : {"12a", "", "+", "-", "+-12", " 12", "9223372036854775808", "1e3"}) {
    rows.push_back(row(window));
  }
  for (const V& bad : rows) {
    const auto tabs = liveTabsFromSnapshot(V::list({bad, row("7")}), Browser::brave);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].id, "brave:7:567");
  }
  const struct {
    std::string window;
    int64_t id;
  } accepted[] = {{"+12", 12}, {"-12", -12}, {"9223372036854775807", INT64_MAX}};
  for (const auto& c : accepted) {
    const auto tabs = liveTabsFromSnapshot(V::list({row(c.window)}), Browser::edge);
    ASSERT_EQ(tabs.size(), 1u) << c.window;
    EXPECT_EQ(tabs[0].windowID, c.id);
  }
  EXPECT_TRUE(liveTabsFromSnapshot(V::text("tabs"), Browser::chrome).empty());
}

TEST_F(BrowserBridgeTest, SnapshotRunsTheBrowsersScriptAndPassesFailuresOn) {
  runner_.replies.push_back(V::list({row("1")}));
  runner_.replies.push_back(VeltoError::automationFailure(-1743));
  const auto tabs = bridge_.snapshot(Browser::edge).get();
  ASSERT_TRUE(tabs.ok());
  EXPECT_EQ(tabs->size(), 1u);
  EXPECT_EQ(bridge_.snapshot(Browser::safari).get().error(), VeltoError::automationFailure(-1743));
  EXPECT_EQ(runner_.ran, (Strings{BrowserScripts::snapshotScript(Browser::edge),
                                  BrowserScripts::snapshotScript(Browser::safari)}));
}

TEST_F(BrowserBridgeTest, CloseSucceedsOnlyWhenTheScriptAnswersTrue) {
  LiveTab tab;
  tab.browser = Browser::chrome;
  tab.tabID = "44";
  tab.url = "https://a.org/";
  const struct {
    Result<ScriptValue> reply;
    Result<void> expected;
  } cases[] = {
      {V::boolean(true), {}},
      {V::boolean(false), VeltoError::tabChanged()},
      {V(), VeltoError::tabChanged()},
      {VeltoError::automationFailure(-1712), VeltoError::automationFailure(-1712)},
  };
  for (const auto& c : cases) {
    runner_.replies.push_back(c.reply);
    EXPECT_EQ(bridge_.close(tab, true, 3).get(), c.expected);
  }
  EXPECT_EQ(runner_.ran, Strings(4, BrowserScripts::closeScript(tab, true, 3)));

  // An automatic close of a pinned tab is refused before anything is queued; the user
  // may still close it.
  runner_.ran.clear();
  tab.pinState = PinState::pinned;
  auto refused = bridge_.close(tab, true, 0);
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(refused.get(), Result<void>(VeltoError::tabPinned()));
  EXPECT_TRUE(runner_.ran.empty());
  runner_.replies.push_back(V::boolean(true));
  EXPECT_TRUE(bridge_.close(tab, false, 0).get().ok());
  EXPECT_EQ(runner_.ran, Strings{BrowserScripts::closeScript(tab, false, 0)});
}

TEST_F(BrowserBridgeTest, ScriptsOfEveryBridgeRunOnOneNamedWorker) {
  FakeScriptRunner otherRunner;
  ScriptTabSource otherScripts(otherRunner);
  BrowserBridge other(otherScripts, launcher_);
  std::vector<std::future<Result<std::vector<LiveTab>>>> pending;
  for (int i = 0; i < 20; ++i) {
    pending.push_back(bridge_.snapshot(Browser::chrome));
    pending.push_back(other.snapshot(Browser::brave));
  }
  for (auto& future : pending) EXPECT_TRUE(future.get().ok());
  ASSERT_EQ(runner_.threads.size(), 20u);
  const auto worker = runner_.threads.front();
  EXPECT_NE(worker, std::this_thread::get_id());
  for (const auto& id : runner_.threads) EXPECT_EQ(id, worker);
  EXPECT_EQ(otherRunner.threads, runner_.threads);

  // The worker is the process-wide queue's, named after its label as far as the platform
  // allows (15 bytes on Linux).
  const std::string name = ScriptQueue::shared().submit(threadName).get();
  EXPECT_GE(name.size(), 15u);
  EXPECT_TRUE(ScriptQueue::kLabel.starts_with(name)) << name;
}

TEST_F(BrowserBridgeTest, ReopenChecksTheLinkThenTheBrowserThenOpens) {
  for (const char* url : {"ftp://a.org/file", "javascript:alert(1)", "file:///etc/passwd",
                          "https://user:secret@a.org/", "https:///no-host", ""}) {
    EXPECT_EQ(bridge_.reopen(url, Browser::chrome), Result<void>(VeltoError::onlyWebLinks()))
        << url;
  }
  EXPECT_EQ(launcher_.asked, Strings{});

  launcher_.installed = false;
  EXPECT_EQ(bridge_.reopen("https://a.org/", Browser::brave),
            Result<void>(VeltoError::notInstalled(Browser::brave)));
  launcher_.installed = true;
  launcher_.opened = platformError("The application could not be launched.");
  EXPECT_EQ(bridge_.reopen("HTTPS://A.org/a b?q=1#top", Browser::edge), launcher_.opened);
  EXPECT_TRUE(bridge_.isInstalled(Browser::safari));
  EXPECT_TRUE(bridge_.isRunning(Browser::edge));
  EXPECT_EQ(launcher_.asked,
            (Strings{"installed brave", "installed edge", "open HTTPS://A.org/a%20b?q=1#top edge",
                     "installed safari", "running edge"}));
  EXPECT_TRUE(runner_.ran.empty());
}

}  // namespace
}  // namespace velto
