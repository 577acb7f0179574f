/*
 * Checks the SHA-256 helpers: the in-memory digest against fixed values, the streamed file digest
 * against the in-memory one across read boundaries along with its progress callback, and the
 * refusal to hash anything but a regular file.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

TEST(Sha256Test, KnownDigests) {
  // Fixed expected digests catch an implementation error that the file-against-memory comparisons
  // below would share and so miss.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, AFileHashesLikeItsBytesAcrossBufferBoundaries) {
  testing::TempDir dir;
  // Just over a few reads' worth, so the streaming seams are crossed.
  std::string bytes;
  // Decimal counters joined to a fixed UTF-8 suffix until just over 600 KiB, so no two chunks of
  // the content are alike and every read boundary falls mid-pattern.
  for (int index = 0; bytes.size() < 600 * 1024 + 7; ++index)
    bytes += std::to_string(index) + "商家";
  testing::writeFile(dir / "大 文件.bin", bytes);
  testing::writeFile(dir / "空.bin", "");
  EXPECT_EQ(sha256HexOfFile(dir / "大 文件.bin"), sha256Hex(bytes));
  EXPECT_EQ(sha256HexOfFile(dir / "空.bin"), sha256Hex(""));

  // Someone watching hears every byte as it is read, in more than one piece.
  std::uint64_t read = 0;
  int pieces = 0;
  EXPECT_EQ(sha256HexOfFile(dir / "大 文件.bin",
                            [&](std::int64_t files, std::uint64_t moreBytes) {
                              // The callback reports bytes only; a hash adds no files.
                              EXPECT_EQ(files, 0);
                              read += moreBytes;
                              ++pieces;
                            }),
            sha256Hex(bytes));
  EXPECT_EQ(read, bytes.size());
  EXPECT_GT(pieces, 1);
}

TEST(Sha256Test, OnlyRegularFilesAreHashedAndNothingWaits) {
  testing::TempDir dir;
  testing::writeFile(dir / "real", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("real", dir / "link");
  fs::create_directory(dir / "dir");
  struct Case {
    const char* name;
    std::string reason;
  };
  // Neither the FIFO nor the directory is read, so nothing blocks; the link is not followed and is
  // expected to fail with the ELOOP text instead.
  const Case cases[] = {
      {"fifo", "not a regular file"},
      {"dir", "not a regular file"},
      {"link", "Too many levels of symbolic links"},
      {"missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      sha256HexOfFile(dir / c.name);
      ADD_FAILURE() << c.name << ": expected an error";
    } catch (const PlatformError& error) {
      EXPECT_EQ(std::string(error.what()), "open \"" + (dir / c.name).string() + "\": " + c.reason);
    }
  }
}

}  // namespace
}  // namespace vesk::platform
