// Every OS failure reaches the user through the failure alert as
// `operation "path": reason`. One case per kind of operation checks the
// exact wording, provoked by a real fault (root ignores permission bits, so
// none of these relies on them).

#include "platform/platform_error.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "platform/file_system.h"
#include "platform/json_file.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// Caps the size of files this process may write, so that writes fail with
// EFBIG ("File too large") the way they fail with ENOSPC on a full disk;
// SIGXFSZ is ignored meanwhile so the failure is an error, not a signal.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit stays as saved, so the destructor may raise the
  // soft limit back.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The previous disposition is kept so the destructor can put it back.
    savedHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  // Runs during unwinding too, so a case that throws with the limit in scope still leaves later
  // cases unlimited.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedHandler_);
  }
  // Not copyable: a copy's destructor would restore the limit and the handler a second time.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t savedHandler_ = SIG_DFL;
};

// One provoked failure: `fail` must throw a PlatformError whose text is `operation "path":
// reason`, with the path built from relativePath.
struct Case {
  const char* name;
  std::function<void(const TempDir&)> fail;
  std::string operation;
  // Below the case's directory, unless absolute or "." (no directory left to name).
  std::filesystem::path relativePath;
  std::string reason;
};

TEST(PlatformErrorTest, EveryKindNamesTheOperationThePathAndTheReason) {
  // 64 KiB, far above the 4096-byte limit the write cases set.
  const std::string big(64 * 1024, 'x');
  // 300 characters, over the 255-byte limit Linux sets on one name component, so removal fails
  // with File name too long.
  const std::string longName(300, 'n');
  const Case cases[] = {
      {"open", [](const TempDir& d) { readFile(d / "缺失.txt"); }, "open", "缺失.txt",
       "No such file or directory"},
      {"open something that is not a file", [](const TempDir& d) { readFile(d / "目录"); }, "open",
       "目录", "not a regular file"},
      {"create the new file",
       [](const TempDir& d) { writeFileAtomically(d / "no dir" / "f.json", "{}"); }, "create",
       "no dir/f.json", "No such file or directory"},
      {"write",
       [&](const TempDir& d) {
         // The limit lives only inside the lambda, so it is lifted as the expected error leaves
         // it.
         FileSizeLimit limit(4096);
         writeFileAtomically(d / "大.bin", big);
       },
       "write", "大.bin", "File too large"},
      {"write through the kernel's copy",
       [&](const TempDir& d) {
         // The source is written before the limit takes effect, so only the copy's own writes hit
         // it.
         writeFile(d / "source.bin", big);
         FileSizeLimit limit(4096);
         copyFileAtomically(d / "source.bin", d / "copy.bin");
       },
       "write", "copy.bin", "File too large"},
      {"rename into place", [](const TempDir& d) { writeFileAtomically(d / "目录", "bytes"); },
       "rename into place", "目录", "Is a directory"},
      {"remove", [&](const TempDir& d) { removeItem(d / longName); }, "remove", longName,
       "File name too long"},
      {"remove what the system keeps", [](const TempDir&) { removeItem("/proc/version"); },
       "remove", "/proc/version", "Operation not permitted"},
      {"create directory", [](const TempDir& d) { createDirectories(d / "文件.txt" / "sub"); },
       "create directory", "文件.txt/sub", "Not a directory"},
      {"list directory", [](const TempDir& d) { listDirectory(d / "缺失"); }, "list directory",
       "缺失", "No such file or directory"},
      {"copy a missing source", [](const TempDir& d) { copyItem(d / "缺失", d / "copy"); }, "copy",
       "缺失", "No such file or directory"},
      {"copy onto an existing item", [](const TempDir& d) { copyItem(d / "文件.txt", d / "目录"); },
       "copy to", "目录", "File exists"},
      {"copy a file into a missing directory",
       [](const TempDir& d) { copyItem(d / "文件.txt", d / "no dir" / "文件.txt"); }, "create",
       "no dir/文件.txt", "No such file or directory"},
      {"copy a directory into a missing directory",
       [](const TempDir& d) { copyItem(d / "目录", d / "no dir" / "目录"); }, "create directory",
       "no dir/目录", "No such file or directory"},
      {"copy a link into a missing directory",
       [](const TempDir& d) { copyItem(d / "链接", d / "no dir" / "链接"); }, "create link",
       "no dir/链接", "No such file or directory"},
      {"parse JSON", [](const TempDir& d) { parseJson("{", d / "manifest.json"); }, "parse JSON",
       "manifest.json",
       "parse error at line 1, column 2: syntax error while parsing object key - unexpected end "
       "of input; expected string literal"},
      {"parse JSON of a scalar", [](const TempDir& d) { parseJson("7", d / "manifest.json"); },
       "parse JSON", "manifest.json", "the top level is neither an object nor an array"},
      {"read current directory",
       [](const TempDir& d) {
         // The working directory is deleted under the process; the test
         // process gets its own back afterwards.
         fs::path saved = fs::current_path();
         // The working directory is made, entered and then deleted, so reading it fails with
         // ENOENT.
         fs::create_directories(d / "gone");
         fs::current_path(d / "gone");
         fs::remove(d / "gone");
         try {
           currentDirectory();
         } catch (...) {
           fs::current_path(saved);
           throw;
         }
         fs::current_path(saved);
       },
       "read current directory", ".", "No such file or directory"},
      {"set permissions",
       [](const TempDir& d) { setPermissions(d / "缺失.command", std::filesystem::perms(0755)); },
       "set permissions of", "缺失.command", "No such file or directory"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh directory holding a file, a directory with one file in it and a
    // relative link to the file, so cases can name them directly.
    TempDir dir;
    writeFile(dir / "文件.txt", "content");
    writeFile(dir / "目录" / "inner.txt", "inner");
    std::filesystem::create_symlink("文件.txt", dir / "链接");
    // Relative expected paths are joined to this case's directory; "." stays as it is because the
    // deleted working directory has no name left.
    std::filesystem::path path = c.relativePath.is_absolute() || c.relativePath == "."
                                     ? c.relativePath
                                     : dir.path() / c.relativePath;
    try {
      c.fail(dir);
      // Reaching here means nothing was thrown; the case fails but the loop goes on to the rest.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PlatformError& error) {
      EXPECT_EQ(std::string(error.what()), c.operation + " \"" + path.string() + "\": " + c.reason)
          << c.name;
    }
  }
}

TEST(PlatformErrorTest, NamesAndTheBytesAParserQuotesAreShownVisibly) {
  TempDir dir;
  // The directory part of every expected message, as the error spells it.
  const std::string base = dir.path().string();
  struct VisibleCase {
    const char* name;
    std::function<void()> fail;
    std::string description;
  };
  const VisibleCase cases[] = {
      {"a line feed in a name never starts a log entry",
       [&] { readFile(dir / "a\n[2026-01-01T00:00:00Z] forged"); },
       "open \"" + base + "/a\\n[2026-01-01T00:00:00Z] forged\": No such file or directory"},
      {"an escape sequence and a byte that is not UTF-8",
       [&] { readFile(dir / "t\x1b]0;x\x07\xff"); },
       "open \"" + base + "/t\\u001B]0;x\\u0007\\xFF\": No such file or directory"},
      {"a quote in a name", [&] { readFile(dir / "say \"hi\""); },
       "open \"" + base + "/say \\\"hi\\\"\": No such file or directory"},
      {"the parser's reason quotes a byte that is not UTF-8",
       [&] { parseJson("{\"a\": \"\xff\"}", dir / "manifest.json"); },
       "parse JSON \"" + base +
           "/manifest.json\": \"parse error at line 1, column 8: syntax error while parsing value "
           "- invalid string: ill-formed UTF-8 byte; last read: '\\\"\\xFF'\""},
  };
  for (const VisibleCase& c : cases) {
    try {
      c.fail();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PlatformError& error) {
      EXPECT_EQ(std::string(error.what()), c.description) << c.name;
    }
  }
}

TEST(PlatformErrorTest, FailedCopyLeavesNoTruncatedFile) {
  TempDir dir;
  writeFile(dir / "source.bin", std::string(64 * 1024, 'x'));
  writeFile(dir / "tree" / "a.txt", "a");
  // a.txt fits within the 4096-byte limit and z.bin does not, so the tree copy fails on the large
  // file.
  writeFile(dir / "tree" / "z.bin", std::string(64 * 1024, 'z'));
  {
    FileSizeLimit limit(4096);
    // Both a single-file copy and a tree copy must fail under the limit.
    EXPECT_THROW(copyItem(dir / "source.bin", dir / "copy.bin"), PlatformError);
    EXPECT_THROW(copyItem(dir / "tree", dir / "tree copy"), PlatformError);
  }
  // A short copy would pass for the original; what was copied whole stays.
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tree copy" / "z.bin"));
  // What the failed tree copy did finish must match its source byte for byte; only the file over
  // the limit is missing.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "tree copy")) {
    EXPECT_EQ(testing::readFile(entry.path()),
              testing::readFile(dir / "tree" / entry.path().filename()))
        << entry.path();
  }
}

}  // namespace
}  // namespace vesk::platform
