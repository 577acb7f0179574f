#include "source/manifest.h"

#include <gtest/gtest.h>

#include "core/installer_error.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::source {
namespace {

using Names = std::vector<std::string>;

TEST(ManifestListsTest, FollowTheListRules) {
  struct Case {
    const char* name;
    const char* manifest;
    Names agents;
    Names skills;
  };
  const Case cases[] = {
      {"empty object", R"({})", {}, {}},
      {"skill entries without a string id are dropped",
       R"({"skills": [{"id": "a"}, {"name": "b"}, {"id": 7}]})", {}, {"a"}},
      {"one non-object element empties the skills", R"({"skills": [{"id": "a"}, "b"]})", {}, {}},
      {"skills as an object", R"({"skills": {"id": "a"}})", {}, {}},
      {"null element empties the agents", R"({"agents": [{"id": "a"}, null]})", {}, {}},
      {"nested array empties the agents", R"({"agents": [{"id": "a"}, []]})", {}, {}},
      {"target_dir wins over id", R"({"agents": [{"id": "x", "target_dir": "y"}]})", {"y"}, {}},
      {"non-string target_dir falls back to id",
       R"({"agents": [{"id": "x", "target_dir": null}, {"id": "z", "target_dir": 3}]})",
       {"x", "z"},
       {}},
      {"agent without strings is dropped", R"({"agents": [{"id": 1}, {"id": "b"}]})", {"b"}, {}},
      {"duplicates and order kept",
       R"({"agents": [{"id": "b"}, {"id": "a"}, {"id": "b"}],
           "skills": [{"id": "s2"}, {"id": "s1"}, {"id": "s2"}]})",
       {"b", "a", "b"},
       {"s2", "s1", "s2"}},
      {"values taken exactly as written", R"({"skills": [{"id": " A b "}]})", {}, {" A b "}},
  };
  for (const Case& c : cases) {
    Manifest manifest = nlohmann::json::parse(c.manifest);
    EXPECT_EQ(manifestAgentTargets(manifest), c.agents) << c.name;
    EXPECT_EQ(manifestSkillIDs(manifest), c.skills) << c.name;
  }
}

class LoadManifestTest : public ::testing::Test {
 protected:
  void write(std::string_view content) { testing::writeFile(root_ / "manifest.json", content); }
  testing::TempDir root_;
};

TEST_F(LoadManifestTest, ReturnsTheTopLevelObject) {
  write(R"({"agents": [{"id": "甲"}], "extra": true})");
  Manifest manifest = loadManifest(root_.path());
  EXPECT_EQ(manifestAgentTargets(manifest), Names{"甲"});
  EXPECT_TRUE(manifest["extra"].get<bool>());
}

TEST_F(LoadManifestTest, TopLevelArrayIsInstallerError3) {
  write("[]");
  try {
    loadManifest(root_.path());
    FAIL() << "expected an error";
  } catch (const core::InstallerError& error) {
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(error.message(), "manifest.json 无法解析。");
    EXPECT_STREQ(error.domain(), "VESKInstaller");
  }
}

TEST_F(LoadManifestTest, UnreadableOrInvalidJsonIsThePlatformsError) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file at all
    const char* operation;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "open"},
      {"empty file", "", "parse JSON"},
      {"syntax error", "{\"agents\": [", "parse JSON"},
      {"bare scalar", "42", "parse JSON"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(root_ / "manifest.json");
    if (c.content) write(*c.content);
    try {
      loadManifest(root_.path());
      ADD_FAILURE() << c.name << ": expected an error";
    } catch (const platform::PlatformError& error) {
      std::string expected = std::string(c.operation) + " \"" + (root_ / "manifest.json").string();
      EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << c.name << ": " << error.what();
    }
  }
}

TEST_F(LoadManifestTest, DirectoryNamedLikeTheManifestIsThePlatformsError) {
  std::filesystem::create_directories(root_ / "manifest.json");
  EXPECT_THROW(loadManifest(root_.path()), platform::PlatformError);
}

TEST(ManifestDirectoryNamesTest, RefusesNamesThatLeaveTheirDirectory) {
  struct Case {
    const char* name;
    nlohmann::json manifest;
    std::optional<std::string> offending;
  };
  const Case cases[] = {
      {"plain names", {{"agents", {{{"id", "a"}}}}, {"skills", {{{"id", "技能 1"}}}}}, std::nullopt},
      {"empty agent target", {{"agents", {{{"id", ""}}}}}, ""},
      {"dot", {{"skills", {{{"id", "."}}}}}, "."},
      {"dot dot", {{"agents", {{{"target_dir", ".."}}}}}, ".."},
      {"slash", {{"skills", {{{"id", "a/b"}}}}}, "a/b"},
      {"NUL", {{"skills", {{{"id", std::string("a\0b", 3)}}}}}, std::string("a\0b", 3)},
      {"agents are checked before skills",
       {{"skills", {{{"id", "../s"}}}}, {"agents", {{{"id", "ok"}}, {{"id", "/etc"}}}}},
       "/etc"},
      {"hidden names are allowed", {{"skills", {{{"id", ".x"}}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    try {
      checkManifestDirectoryNames(c.manifest);
      EXPECT_FALSE(c.offending) << c.name << ": expected an error";
    } catch (const core::InstallerError& error) {
      ASSERT_TRUE(c.offending) << c.name << ": unexpected " << error.message();
      EXPECT_EQ(error.code(), 12) << c.name;
      EXPECT_EQ(error.message(), "manifest.json 含有无效的目录名：" + *c.offending) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk::source
