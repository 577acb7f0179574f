/*
 * Tests how the package root is found. The vesk-package directory under the bundle's resources is
 * tried first, then the current working directory itself, and each counts only when it holds a
 * manifest.json that resolves. The current directory is passed in as a callable, so tests can make
 * it throw or record whether it was asked. If the working directory cannot be read, it counts as
 * having no manifest, which leads to error 1 when nothing else has one. A bundle package directory
 * that cannot be inspected stops the search with error 16 before the working directory is
 * consulted.
 */
#include "source/package_location.h"

#include <gtest/gtest.h>

#include "core/installer_error.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::source {
namespace {

class PackageLocationTest : public ::testing::Test {
 protected:
  std::filesystem::path resources() const { return dir_ / "Resources"; }
  std::filesystem::path current() const { return dir_ / "当前 目录"; }
  // The returned callable captures this, so it is valid only while the fixture lives, which covers
  // each test body.
  std::function<std::filesystem::path()> currentDirectory() const {
    return [this] { return current(); };
  }
  // The current directory's name contains a space and non-ASCII text, so path handling is
  // exercised beyond plain ASCII.
  void SetUp() override {
    std::filesystem::create_directories(resources());
    std::filesystem::create_directories(current());
  }
  testing::TempDir dir_;
};

TEST_F(PackageLocationTest, BundledPackageWinsOverTheCurrentDirectory) {
  testing::writeFile(resources() / "vesk-package" / "manifest.json", "{}");
  testing::writeFile(current() / "manifest.json", "{}");
  EXPECT_EQ(packageRootFrom(resources(), currentDirectory()), resources() / "vesk-package");
}

// The bundle's vesk-package directory exists but holds no manifest, so the search falls through to
// the current directory. A missing bundle path (nullopt) gives the same result.
TEST_F(PackageLocationTest, FallsBackToTheCurrentDirectoryItself) {
  testing::writeFile(current() / "manifest.json", "{}");
  // A package directory inside the current directory is not looked at.
  testing::writeFile(current() / "vesk-package" / "manifest.json", "{}");
  std::filesystem::create_directories(resources() / "vesk-package");
  EXPECT_EQ(packageRootFrom(resources(), currentDirectory()), current());
  EXPECT_EQ(packageRootFrom(std::nullopt, currentDirectory()), current());
}

// The only manifest sits in current/vesk-package, which is never searched, so the lookup fails
// with error 1.
TEST_F(PackageLocationTest, NoManifestAnywhereIsInstallerError1) {
  testing::writeFile(current() / "vesk-package" / "manifest.json", "{}");
  try {
    packageRootFrom(resources(), currentDirectory());
    FAIL() << "expected an error";
  } catch (const core::InstallerError& error) {
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.message(), "安装器资源缺失：未找到 manifest.json。");
  }
}

// The throwing callable stands for a working directory that cannot be read. Its PlatformError
// becomes installer error 1 whether or not a bundle path is given.
TEST_F(PackageLocationTest, AWorkingDirectoryThatCannotBeToldHoldsNoManifest) {
  auto unreadable = []() -> std::filesystem::path {
    throw platform::PlatformError("read current directory", ".",
                                  std::make_error_code(std::errc::no_such_file_or_directory));
  };
  for (const std::optional<std::filesystem::path>& bundle :
       {std::optional<std::filesystem::path>(resources()),
        std::optional<std::filesystem::path>()}) {
    try {
      packageRootFrom(bundle, unreadable);
      ADD_FAILURE() << "expected an error";
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 1);
      EXPECT_EQ(error.message(), "安装器资源缺失：未找到 manifest.json。");
    }
  }
  testing::writeFile(resources() / "vesk-package" / "manifest.json", "{}");
  // Once the bundle holds a manifest, the same throwing callable no longer matters and the bundle
  // root is returned.
  EXPECT_EQ(packageRootFrom(resources(), unreadable), resources() / "vesk-package");
}

// A manifest link whose target does not exist does not count as a manifest, so the current
// directory's manifest is used instead.
TEST_F(PackageLocationTest, DanglingManifestLinkDoesNotCount) {
  std::filesystem::create_directories(resources() / "vesk-package");
  std::filesystem::create_symlink(dir_ / "missing.json",
                                  resources() / "vesk-package" / "manifest.json");
  testing::writeFile(current() / "manifest.json", "{}");
  EXPECT_EQ(packageRootFrom(resources(), currentDirectory()), current());
}

TEST_F(PackageLocationTest, ABundleThatCannotBeLookedIntoNeverYieldsToTheCurrentDirectory) {
  // Someone else's package in the working directory must not stand in for
  // the one the bundle may carry.
  testing::writeFile(current() / "manifest.json", "{}");
  // A link to itself makes vesk-package impossible to resolve. This is the "cannot be looked into"
  // case, which yields error 16 with the package path at the start of the message.
  std::filesystem::create_symlink(resources() / "vesk-package", resources() / "vesk-package");
  bool currentAsked = false;
  try {
    packageRootFrom(resources(), [&] {
      currentAsked = true;
      return current();
    });
    FAIL() << "expected an error";
  } catch (const core::InstallerError& error) {
    EXPECT_EQ(error.code(), 16);
    EXPECT_TRUE(error.message().starts_with("安装包目录无法读取：" +
                                            (resources() / "vesk-package").string()))
        << error.message();
  }
  // The callable was never called, so an unreadable bundle does not fall through to the working
  // directory.
  EXPECT_FALSE(currentAsked);
}

}  // namespace
}  // namespace vesk::source
