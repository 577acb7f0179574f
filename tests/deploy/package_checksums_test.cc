/*
 * Checks how a SHA256SUMS list in sha256sum's format is read and how a package is verified against
 * it. parseChecksumList turns the text into digest and relative-path pairs, or fails with
 * installer error 19 naming the line. verifyPackageChecksums reads checksums/SHA256SUMS below a
 * package and reports each matching file to an optional callback. It fails with code 17 for a
 * listed entry that is not a regular file, and with code 20 once an interruption has been caught.
 */
#include "deploy/package_checksums.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "core/installer_error.h"
#include "platform/interruption.h"
#include "support/temp_dir.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

// The package-relative paths that verification found matching.
std::set<std::string> verified(const fs::path& package) {
  std::set<std::string> paths;
  verifyPackageChecksums(package, [&](const std::string& path) { paths.insert(path); });
  return paths;
}

// The digest the tests list for files holding the three bytes abc. The verification tests write
// exactly that content and expect a match.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A backslash before the digest marks an escaped name, in which backslash-n, double backslash and
// backslash-r stand for a line feed, a backslash and a carriage return. A leading ./ is dropped.
// Two spaces separate digest and name, while later spaces belong to the name. Empty lines and CR
// LF endings are accepted.
TEST(ParseChecksumList, ReadsWhatSha256sumWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"text and binary notation",
       kAbc + "  a.md\n" + kAbc + " *二进制 文件.bin\n",
       {"a.md", "二进制 文件.bin"}},
      {"no final line feed, CR LF, empty lines",
       "\n" + kAbc + "  a\r\n\n" + kAbc + "  b",
       {"a", "b"}},
      {"a leading ./ is dropped", kAbc + "  ./manuals/x.md\n", {"manuals/x.md"}},
      {"escaped names", "\\" + kAbc + "  a\\nb\\\\c\\rd\n", {"a\nb\\c\rd"}},
      {"two spaces inside a name", kAbc + "  a  b\n", {"a  b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const ListedChecksum& entry : parseChecksumList(c.text)) {
      EXPECT_EQ(entry.digest, kAbc) << c.name;
      paths.push_back(entry.relativePath);
    }
    EXPECT_EQ(paths, c.paths) << c.name;
  }
  std::string upper = kAbc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A digest written in upper case comes back in lower case.
  EXPECT_EQ(parseChecksumList(upper + "  a").at(0).digest, kAbc);
}

TEST(ParseChecksumList, RefusesLinesItCannotHonour) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"short digest", kAbc.substr(1) + "  a"},
      {"one space only", kAbc + " a"},
      {"tab instead of spaces", kAbc + "\t\ta"},
      {"no path", kAbc + "  "},
      {"not hexadecimal", std::string(64, 'g') + "  a"},
      {"absolute path", kAbc + "  /etc/passwd"},
      {"leaves the package", kAbc + "  manuals/../../x"},
      {"unknown escape", "\\" + kAbc + "  a\\tb"},
      {"BSD notation", "SHA256 (a) = " + kAbc},
  };
  for (const Case& c : cases) {
    // The bad line is the second, after a good one.
    try {
      parseChecksumList(kAbc + "  ok\n" + c.text + "\n");
      ADD_FAILURE() << c.name << ": expected an error";
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 19) << c.name;
      EXPECT_EQ(error.message(), "安装包校验失败，checksums/SHA256SUMS 第 2 行无法识别") << c.name;
    }
  }
}

class VerifyChecksumsTest : public ::testing::Test {
 protected:
  void list(const std::string& text) { writeFile(package_ / "checksums/SHA256SUMS", text); }

  // The installer error verification ends with, or 0 when it passes.
  std::pair<int, std::string> failure() {
    try {
      verifyPackageChecksums(package_.path());
      return {0, ""};
    } catch (const core::InstallerError& error) {
      return {error.code(), error.message()};
    }
  }

  testing::TempDir package_;
};

TEST_F(VerifyChecksumsTest, WithoutAListNothingIsHashed) {
  writeFile(package_ / "a.md", "abc");
  EXPECT_TRUE(verified(package_.path()).empty());
}

// link.md points at a regular file yet is refused like the fifo, so the entry's own type is what
// counts.
TEST_F(VerifyChecksumsTest, ListedFilesMustBeRegularFilesEvenBehindALink) {
  writeFile(package_ / "real.md", "abc");
  fs::create_symlink("real.md", package_ / "link.md");
  // mkfifo makes an entry that is neither a regular file nor a link.
  ASSERT_EQ(::mkfifo((package_ / "fifo.md").c_str(), 0644), 0);
  list(kAbc + "  real.md\n");
  EXPECT_EQ(verified(package_.path()), std::set<std::string>{"real.md"});
  for (const char* name : {"link.md", "fifo.md"}) {
    list(kAbc + "  " + name + "\n");
    EXPECT_EQ(failure(),
              std::make_pair(17, "安装包文件不是普通文件：" + (package_ / name).string()));
  }
}

// The list file is held to the same rule as the files it names, with the same code 17 message.
TEST_F(VerifyChecksumsTest, TheListItselfMustBeARegularFile) {
  fs::create_directories(package_ / "checksums");
  ASSERT_EQ(::mkfifo((package_ / "checksums/SHA256SUMS").c_str(), 0644), 0);
  EXPECT_EQ(failure(), std::make_pair(17, "安装包文件不是普通文件：" +
                                              (package_ / "checksums/SHA256SUMS").string()));
}

TEST_F(VerifyChecksumsTest, AnInterruptionStopsItBetweenTwoFiles) {
  writeFile(package_ / "a.md", "abc");
  list(kAbc + "  a.md\n");
  // In a child, so the test process keeps its own signal dispositions.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::catchInterruptions();
    ::raise(SIGTERM);
    try {
      verifyPackageChecksums(package_.path());
    } catch (const core::InstallerError& error) {
      ::_exit(error.code() == 20 && error.message() == "安装被中断：收到信号 SIGTERM" ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Only a normal exit with status 0 shows that every check in the child passed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vesk::deploy
