/*
 * Turns a failed run's RunFailure and RunRecord into the text people see: the note added to the
 * log's ERROR line and the failure alert's description. causeOf sorts a failure into space,
 * refused, interrupted or other from its code and its system error, and whatHappened and whatToDo
 * pick the sentences for that cause. Both public texts branch on record.rolledBack: unset means
 * the run changed nothing, true means the account was put back, and false adds the backup's path
 * and a recover command quoted by shellWord.
 */
#include "app/failure_text.h"

#include <cerrno>

#include "platform/unicode.h"

namespace vesk::app {
namespace {

enum class Cause { space, refused, interrupted, other };

Cause causeOf(const install::RunFailure& failure) {
  // Code 20 is sorted as interrupted before any system error is read, so such a run reads as
  // interrupted even when it also carries a reason.
  if (failure.code == 20) return Cause::interrupted;
  if (!failure.reason) return Cause::other;
  const std::error_code& reason = *failure.reason;
  // EDQUOT has no std::errc name, so it is compared by its raw value; an exceeded quota is told
  // like a full disk.
  if (reason == std::errc::no_space_on_device || reason == std::errc::file_too_large ||
      reason.value() == EDQUOT) {
    return Cause::space;
  }
  if (reason == std::errc::permission_denied || reason == std::errc::operation_not_permitted ||
      reason == std::errc::read_only_file_system) {
    return Cause::refused;
  }
  return Cause::other;
}

std::string whatHappened(const install::RunFailure& failure, Cause cause) {
  switch (cause) {
    case Cause::space:
      return "安装没有完成：磁盘空间不足，文件写不下。";
    case Cause::refused:
      return "安装没有完成：账号目录里有文件或文件夹不允许修改（只读、被锁定，或在只读的磁盘上）。";
    case Cause::interrupted:
      return "安装没有完成：" + failure.message + "。";
    case Cause::other:
      break;
  }
  // The installer's own errors are already written for people; a system
  // error is summed up here and told in full in the log.
  if (failure.code) return "安装没有完成：" + failure.message;
  return "安装没有完成：读写文件时出错。";
}

std::string whatToDo(Cause cause) {
  switch (cause) {
    case Cause::space:
      return "请先释放磁盘空间，再重新运行安装器。";
    case Cause::refused:
      return "请检查账号目录的权限（或请管理员解除锁定），再重新运行安装器。";
    case Cause::interrupted:
      return "需要时重新运行安装器即可。";
    case Cause::other:
      break;
  }
  return "请重新运行安装器。";
}

constexpr const char* kAskSupport = "如果仍然失败，请把日志文件发给技术支持。";

}  // namespace

// Example: "a'b" becomes 'a'\''b', which closes the quote, adds an escaped quote and reopens it,
// so the shell sees one word.
std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string recoverCommand(const std::string& accountID) {
  return "vesk-restore recover --account " + shellWord(accountID);
}

std::string rollbackNote(const install::RunRecord& record) {
  if (!record.rolledBack) return {};
  // With no backup on record the path reads as empty text.
  const std::string backup = record.backup ? platform::visibleForm(record.backup->string()) : "";
  if (*record.rolledBack) {
    return " (rolled back: the account is as it was before the run; backup " + backup + ")";
  }
  return " (not rolled back: the account may be incomplete; its backup is " + backup +
         "; finish with: " + recoverCommand(record.accountID.value_or("")) + ")";
}

std::string failureDescription(const install::RunFailure& failure,
                               const install::RunRecord& record) {
  // No rollback status means nothing was changed, so the raw message stands.
  if (!record.rolledBack) return failure.message;
  const Cause cause = causeOf(failure);
  const std::string backup = record.backup ? platform::visibleForm(record.backup->string()) : "";
  if (*record.rolledBack) {
    return whatHappened(failure, cause) +
           "\n\n账号已恢复为安装前的样子，没有任何改动，你的文件都在原处。\n\n" + whatToDo(cause) +
           kAskSupport;
  }
  return whatHappened(failure, cause) +
         "\n\n账号没能自动恢复为安装前的样子，部分 VESK 智能体和技能可能暂时缺失。"
         "安装前的内容都保存在备份中：\n" +
         backup + "\n\n请再次运行安装器（它会先完成恢复），或请技术支持运行：\n" +
         recoverCommand(record.accountID.value_or("")) + "\n\n" + kAskSupport;
}

}  // namespace vesk::app
