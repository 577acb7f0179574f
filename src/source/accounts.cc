#include "source/accounts.h"

#include <algorithm>

#include "core/alerts.h"
#include "core/installer_error.h"
#include "platform/file_system.h"
#include "platform/unicode.h"
#include "source/manifest.h"

namespace vesk::source {
namespace {

platform::Alert accountDialog(const std::vector<std::string>& accounts) {
  platform::Alert alert;
  alert.title = "选择 Korvo Vuvo 账号";
  alert.message = "检测到多个 Korvo Vuvo 账号目录，请输入要安装的账号 ID：\n\n";
  for (size_t index = 0; index < accounts.size(); ++index) {
    if (index > 0) alert.message += "\n";
    // Names on disk may hold anything: a line feed here would forge a log
    // entry of a headless run, an escape sequence act on a terminal.
    alert.message += platform::visibleForm(accounts[index]);
  }
  alert.buttons = {"继续安装", "取消"};
  alert.fieldText = accounts.empty() ? std::string() : accounts.front();
  alert.choices = accounts;
  return alert;
}

// Korvo Vuvo not installed, or installed with nobody logged in: either way
// the merchant logs in first.
core::InstallerError noAccountsError() {
  return core::InstallerError(2, "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。");
}

}  // namespace

std::filesystem::path accountsRoot(const std::filesystem::path& home) {
  return home / ".korvo" / "accounts";
}

std::vector<std::string> accountDirectories(const core::ProcessValues& values) {
  std::filesystem::path root = accountsRoot(values.home);
  if (!platform::directoryExists(root)) throw noAccountsError();
  std::vector<std::string> accounts;
  for (const platform::DirectoryEntry& entry : platform::listDirectory(root)) {
    if (entry.isDirectory.value_or(false)) accounts.push_back(entry.name);
  }
  // UTF-8 byte order is code point order.
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

std::optional<std::string> chooseAccount(const core::ProcessValues& values,
                                         const std::vector<std::string>& accounts) {
  if (auto fromEnvironment = values.environment.find("VESK_INSTALLER_ACCOUNT");
      fromEnvironment != values.environment.end()) {
    std::string id = platform::trimWhitespace(fromEnvironment->second);
    if (!id.empty()) return id;
  }
  if (accounts.empty()) throw noAccountsError();
  if (accounts.size() == 1) return accounts.front();
  platform::AlertAnswer answer = core::showAlert(values, accountDialog(accounts));
  if (answer.response != platform::kFirstButtonResponse) return std::nullopt;
  std::string id = platform::trimWhitespace(answer.fieldText);
  if (id.empty()) return std::nullopt;
  return id;
}

void checkAccountID(const std::string& accountID) {
  // An id goes into the log, the alerts, the report and the profiles: a
  // line feed in it would forge log entries, other control characters would
  // reach a terminal raw, and bytes that are not UTF-8 cannot be stored
  // unchanged in JSON. The message shows such an id escaped, on one line.
  if (!isPlainDirectoryName(accountID) || platform::holdsControlCharacters(accountID) ||
      !platform::isValidUtf8(accountID)) {
    throw invalidAccountID(accountID);
  }
}

core::InstallerError invalidAccountID(const std::string& accountID) {
  return core::InstallerError(11, "账号 ID 无效：" + platform::visibleForm(accountID));
}

}  // namespace vesk::source
