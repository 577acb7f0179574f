/*
 * Tests showAlert's three outcomes. In headless mode the alert is logged and answered with the
 * first button, without asking the person. In interactive mode the scripted person is asked and
 * their answer is returned, with nothing logged. An alert the person never saw is logged and
 * declined. Each test starts with an empty log buffer and reads it through logLines.
 */
#include "core/alerts.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/fake_values.h"
#include "support/temp_dir.h"

namespace vesk::core {
namespace {

class AlertsTest : public ::testing::Test {
 protected:
  // The log buffer outlives a single test, so clearing it first keeps the line counts exact.
  void SetUp() override { clearLogForTesting(); }
  platform::Alert confirmation() const {
    platform::Alert alert;
    alert.title = "标题";
    alert.message = "第一行\n第二行";
    alert.buttons = {"开始安装", "取消"};
    return alert;
  }
  testing::TempDir home_;
};

TEST_F(AlertsTest, HeadlessRecordsTheAlertAndAnswersTheFirstButton) {
  testing::ScriptedPerson person;
  // This scripted answer must go unused in headless mode.
  person.answers = {platform::AlertAnswer{1001, ""}};
  auto values = testing::fakeValues(home_.path(), {{"VESK_INSTALLER_HEADLESS", "1"}}, &person);
  // 1000 is the response that stands for the first button, here "开始安装".
  EXPECT_EQ(showAlert(values, confirmation()).response, 1000);
  EXPECT_TRUE(person.shown.empty());
  ASSERT_EQ(logLines().size(), 1u);
  // substr(23) skips the bracketed UTC stamp and the space after it; the message keeps its line
  // break.
  EXPECT_EQ(logLines()[0].substr(23), "HEADLESS_ALERT: 标题 - 第一行\n第二行");

  platform::Alert empty;
  empty.title = "";
  empty.message = "";
  showAlert(values, empty);
  // An empty title and message still leave the " - " between them.
  EXPECT_EQ(logLines()[1].substr(23), "HEADLESS_ALERT:  - ");
}

TEST_F(AlertsTest, InteractiveAsksThePersonAndLogsNothing) {
  testing::ScriptedPerson person;
  person.answers = {platform::AlertAnswer{1001, "typed"}};
  auto values = testing::fakeValues(home_.path(), {}, &person);
  platform::AlertAnswer answer = showAlert(values, confirmation());
  EXPECT_EQ(answer.response, 1001);
  EXPECT_EQ(answer.fieldText, "typed");
  ASSERT_EQ(person.shown.size(), 1u);
  EXPECT_EQ(person.shown[0].buttons, (std::vector<std::string>{"开始安装", "取消"}));
  EXPECT_TRUE(logLines().empty());
}

TEST_F(AlertsTest, AnAlertNobodySawIsLoggedAndDeclined) {
  testing::ScriptedPerson person;
  // nullopt scripts an alert that was never shown to the person.
  person.answers = {std::nullopt};
  auto values = testing::fakeValues(home_.path(), {}, &person);
  EXPECT_NE(showAlert(values, confirmation()).response, 1000);
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_EQ(logLines()[0].substr(23), "UNSHOWN_ALERT: 标题 - 第一行\n第二行");
}

}  // namespace
}  // namespace vesk::core
