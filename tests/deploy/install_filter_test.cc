/*
 * Checks the two package-path filters. shouldSkip refuses a path by its components.
 * installableRelativePath accepts a path by its top directory, or, for a path at the root, by the
 * root install file names. The table gives both answers for every path. The two decide
 * independently, so a skipped path can still count as installable.
 */
#include "deploy/install_filter.h"

#include <gtest/gtest.h>

#include "deploy/root_install_files.h"

namespace vesk::deploy {
namespace {

// skipped and installable are the expected answers of shouldSkip and installableRelativePath for
// path.
struct FilterCase {
  const char* name;
  const char* path;
  bool skipped;
  bool installable;
};

// Whether a package file ends up in the account: skipped paths never do,
// whatever the inclusion list says.
TEST(InstallFilter, DecidesEachPackagePath) {
  // Matching is by whole, case-sensitive component. dist-notes.md and Reports pass, while dist as
  // a file name is skipped. A component that is "." counts as hidden, but a dot inside or at the
  // end of a name does not. The build script is skipped only at the root. A doubled slash still
  // leaves an installable path, and the empty path is neither skipped nor installable.
  const FilterCase cases[] = {
      {"agent profile", "agents/a/profile.jsonc", false, true},
      {"deep below runtime-tools", "runtime-tools/x/y/z.sh", false, true},
      {"manifest at the root", "manifest.json", false, true},
      {"Chinese root document", "00-先打开我-安装与启动说明.md", false, true},
      {"root script", "validate_install.py", false, true},
      {"other root file", "notes.md", false, false},
      {"root file named like a directory", "agents", false, false},
      {"longer directory name", "agents-old/a.md", false, false},
      {"directory in another case", "Agents/a.md", false, false},
      {"root file name below an unlisted directory", "docs/manifest.json", false, false},
      {"root file name below a listed directory", "manuals/manifest.json", false, true},
      {"reports directory", "workspaces/w/reports/r.md", true, true},
      {"dist directory", "manuals/dist/a.pdf", true, true},
      {"output directory", "harness/output/o.txt", true, true},
      {"installer directory", "skills/s/installer/i.sh", true, true},
      {"pycache directory", "runtime-tools/__pycache__/m.pyc", true, true},
      {"file named like a skipped directory", "skills/s/dist", true, true},
      {"name merely containing dist", "manuals/distribution.md", false, true},
      {"name beginning with dist", "manuals/dist-notes.md", false, true},
      {"skipped name in another case", "manuals/Reports/r.md", false, true},
      {"hidden file", "agents/a/.DS_Store", true, true},
      {"hidden directory", "skills/s/.git/config", true, true},
      {"dot component", "skills/./s.md", true, true},
      {"dot in the middle", "skills/s/v1.2.md", false, true},
      {"dot at the end", "skills/s/readme.", false, true},
      {"build script at the root", "build_p0_kw_installable_package.py", true, false},
      {"build script below harness", "harness/build_p0_kw_installable_package.py", false, true},
      {"doubled slash", "agents//a.md", false, true},
      {"empty path", "", false, false},
  };
  const std::set<std::string> rootFiles = rootInstallFileNames();
  for (const FilterCase& c : cases) {
    EXPECT_EQ(shouldSkip(c.path), c.skipped) << c.name;
    EXPECT_EQ(installableRelativePath(c.path, rootFiles), c.installable) << c.name;
  }
}

// The 15 root names must pass the skip filter and be installable at the root, but not below an
// unlisted directory such as extras.
TEST(InstallFilter, EveryRootInstallFileIsInstallableAtTheRootOnly) {
  const std::set<std::string> rootFiles = rootInstallFileNames();
  ASSERT_EQ(rootFiles.size(), 15u);
  for (const std::string& name : rootFiles) {
    EXPECT_FALSE(shouldSkip(name)) << name;
    EXPECT_TRUE(installableRelativePath(name, rootFiles)) << name;
    EXPECT_FALSE(installableRelativePath("extras/" + name, rootFiles)) << name;
  }
}

}  // namespace
}  // namespace vesk::deploy
