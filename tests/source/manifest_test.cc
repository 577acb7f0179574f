/*
 * Tests manifest handling: extracting agent target directories and skill ids from parsed JSON,
 * loading manifest.json from a package root, and checking that every listed directory name stays
 * inside its directory and is safe to show. In the list rules, a non-array or any single
 * non-object element empties the whole list, while object entries without a usable string are
 * dropped one by one. Loading keeps platform errors for open and JSON parse failures apart from
 * installer errors: 3 for a top level that is not an object, and 17 for anything that is not a
 * regular file. Name checks report code 12 with the first offending name, agents before skills.
 */
#include "source/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/installer_error.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::source {
namespace {

using Names = std::vector<std::string>;

// Agents use target_dir when it is a string and fall back to id otherwise. Skills use only a
// string id.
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
       R"({"skills": [{"id": "a"}, {"name": "b"}, {"id": 7}]})",
       {},
       {"a"}},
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
    // A parsed nlohmann::json converts directly to Manifest, so the list functions are tested
    // without any file on disk.
    Manifest manifest = nlohmann::json::parse(c.manifest);
    EXPECT_EQ(manifestAgentTargets(manifest), c.agents) << c.name;
    // Results keep duplicates and order and are not trimmed, so " A b " comes back exactly as
    // written.
    EXPECT_EQ(manifestSkillIDs(manifest), c.skills) << c.name;
  }
}

class LoadManifestTest : public ::testing::Test {
 protected:
  // Every test writes its manifest into the fresh temporary root, so no file carries over between
  // tests.
  void write(std::string_view content) { testing::writeFile(root_ / "manifest.json", content); }
  testing::TempDir root_;
};

TEST_F(LoadManifestTest, ReturnsTheTopLevelObject) {
  write(R"({"agents": [{"id": "甲"}], "extra": true})");
  Manifest manifest = loadManifest(root_.path());
  EXPECT_EQ(manifestAgentTargets(manifest), Names{"甲"});
  EXPECT_TRUE(manifest["extra"].get<bool>());
}

// "[]" parses as valid JSON, so the failure is the installer's own code 3 in the VESKInstaller
// domain, not a platform parse error. A bare scalar such as "42" is instead reported as a JSON
// parse failure in the next test.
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

// The platform error text must begin with the failed operation, a space and the quoted manifest
// path. rfind(expected, 0) == 0 is the prefix test.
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
    // The file is removed first so that the missing-file case truly finds nothing and each case
    // starts clean.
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

// Each maker leaves something other than a regular file at the manifest path: a directory, a FIFO,
// a link to a FIFO, a link to a regular file, or a link to itself. Every one must give code 17
// naming the manifest path. The FIFO cases also show that the run never opens the file in a way
// that would wait for a writer.
TEST_F(LoadManifestTest, AnythingButARegularFileIsError17AndNeverWaits) {
  const std::filesystem::path manifest = root_ / "manifest.json";
  const std::function<void()> makers[] = {
      [&] { std::filesystem::create_directories(manifest); },
      // Opening a FIFO nobody writes to would block the run for ever.
      [&] { ASSERT_EQ(::mkfifo(manifest.c_str(), 0644), 0); },
      [&] {
        ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
        std::filesystem::create_symlink("fifo", manifest);
      },
      // A link is refused wherever the run reads a package file, even one
      // that leads to a regular manifest.
      [&] {
        testing::writeFile(root_ / "real.json", R"({"name": "linked"})");
        std::filesystem::create_symlink("real.json", manifest);
      },
      [&] { std::filesystem::create_symlink("manifest.json", manifest); },
  };
  for (const auto& make : makers) {
    // remove_all deletes the previous maker's entry; for a link it removes the link itself, so
    // each maker starts with nothing at the path.
    std::filesystem::remove_all(manifest);
    make();
    try {
      loadManifest(root_.path());
      ADD_FAILURE() << "expected an error";
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 17);
      EXPECT_EQ(error.message(), "安装包文件不是普通文件：" + manifest.string());
    }
  }
}

// Names are refused with code 12. A printable name is shown raw. A name that is empty, blank only,
// or holds controls, invisible or bidirectional characters, or bytes that are not UTF-8 is shown
// quoted. Once quoted, quotes and backslashes are escaped too, but an ideographic space stays
// unescaped inside the quotes.
TEST(ManifestDirectoryNamesTest, RefusesNamesThatLeaveTheirDirectory) {
  struct Case {
    const char* name;
    nlohmann::json manifest;
    std::optional<std::string> offending;
  };
  const Case cases[] = {
      {"plain names",
       {{"agents", {{{"id", "a"}}}}, {"skills", {{{"id", "技能 1"}}}}},
       std::nullopt},
      // Shown so that the merchant can see which entry is wrong.
      {"empty agent target", {{"agents", {{{"id", ""}}}}}, "\"\""},
      {"dot", {{"skills", {{{"id", "."}}}}}, "."},
      {"dot dot", {{"agents", {{{"target_dir", ".."}}}}}, ".."},
      {"slash", {{"skills", {{{"id", "a/b"}}}}}, "a/b"},
      {"NUL", {{"skills", {{{"id", std::string("a\0b", 3)}}}}}, "\"a\\u0000b\""},
      {"line feed and tab", {{"skills", {{{"id", "a/\n\tb"}}}}}, "\"a/\\n\\tb\""},
      {"quote and backslash beside a control",
       {{"skills", {{{"id", "\"/\\\x1b"}}}}},
       "\"\\\"/\\\\\\u001B\""},
      {"only blanks around a slash", {{"skills", {{{"id", " / "}}}}}, "\" / \""},
      {"zero-width space", {{"skills", {{{"id", "a/\u200Bb"}}}}}, "\"a/\\u200Bb\""},
      {"bytes that are not UTF-8", {{"skills", {{{"id", "a/\xff"}}}}}, "\"a/\\xFF\""},
      {"printable names stay as they are", {{"skills", {{{"id", "../技能 一"}}}}}, "../技能 一"},
      {"agents are checked before skills",
       {{"skills", {{{"id", "../s"}}}}, {"agents", {{{"id", "ok"}}, {{"id", "/etc"}}}}},
       "/etc"},
      {"hidden names are allowed", {{"skills", {{{"id", ".x"}}}}}, std::nullopt},
      // Names reach the log and the alerts: nothing in one may forge a log
      // entry, act on a terminal or be nothing to see.
      {"a line feed", {{"skills", {{{"id", "a\nb"}}}}}, "\"a\\nb\""},
      {"an escape sequence", {{"agents", {{{"id", "a\x1b]0;x\x07"}}}}}, "\"a\\u001B]0;x\\u0007\""},
      {"a C1 control", {{"skills", {{{"id", "a\u009b2J"}}}}}, "\"a\\u009B2J\""},
      {"a bidirectional control", {{"skills", {{{"id", "\u202Eab"}}}}}, "\"\\u202Eab\""},
      {"blanks only", {{"skills", {{{"id", "  "}}}}}, "\"  \""},
      {"an ideographic space only", {{"agents", {{{"target_dir", "\u3000"}}}}}, "\"\u3000\""},
      {"inner blanks are a name", {{"skills", {{{"id", "技能 一"}}}}}, std::nullopt},
  };
  // A case without an offending name must pass silently. An unexpected error stops the test
  // through ASSERT_TRUE before its message is compared.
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
