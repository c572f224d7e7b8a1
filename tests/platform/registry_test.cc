/*
 * Tests the registration-text reader and the folder helpers. Registry::FromText parses exported
 * registry text into keys with named string values, and Load does the same from a file, putting
 * its path in front of any error. ReadString looks a value up by key and name and returns nullopt
 * when either is absent. A failed parse leaves error() naming the line and the registry empty. The
 * Folders tests change environment variables through ScopedEnv, which puts each one back when its
 * scope ends, so cases do not leak into each other.
 */
#include "platform/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quovera::platform {
namespace {

using testing::HasSubstr;

// A key that the first sections share, so both its default value and its InprocServer32 sub-key
// can be looked up under one spelling.
constexpr const char* kClsidKey =
    "HKEY_CLASSES_ROOT\\CLSID\\{6C1A0F6E-3B2D-4E55-9A51-0D7C2B9E1F30}";

// Sets (or, with nullopt, removes) environment variables for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      // The old value is copied into a std::string before Set runs, because setenv and unsetenv
      // may invalidate the pointer that getenv returned.
      const char* old = std::getenv(name);
      // A variable that was unset is saved as nullopt, so the destructor removes it again instead
      // of setting it to an empty value.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Set(name, value);
    }
  }
  ~ScopedEnv() {
    // Restoring in reverse order matters when a name is listed twice: the variable ends at the
    // value it had before the first entry, not at the one that entry set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Set(it->first, it->second);
  }

 private:
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Only the name pointers are kept, so the names passed in must outlive this object; the tests
  // pass string literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(RegistryTest, ReadsStringValuesOfBothFormats) {
  const std::string body = std::string("[") + kClsidKey +
                           "]\r\n"
                           "@=\"Quovera.Application\"\r\n"
                           "\r\n"
                           "; the module\r\n"
                           "[" +
                           kClsidKey +
                           "\\InprocServer32]\r\n"
                           "@=\"C:\\\\Program Files\\\\Q\\\\q.dll\"\r\n"
                           "\"ThreadingModel\" = \"Apartment\"\r\n"
                           "\"Quoted \\\"Name\\\"\"=\"say \\\"hi\\\"; not a comment\"\r\n"
                           "\"Empty\"=\"\"\r\n"
                           "[HKEY_CLASSES_ROOT\\Quovera.Application]\r\n"
                           "@=\"first\"\r\n"
                           "[hkey_classes_root\\QUOVERA.APPLICATION]\r\n"
                           "@=\"second\"\r\n"
                           "\"Other\"=\"kept\"\r\n";
  // The same body follows both accepted headers: REGEDIT4 with CRLF line ends, and the version 5
  // header after a UTF-8 byte order mark with an LF, so each header, the mark and both line ends
  // are covered.
  const std::vector<std::pair<const char*, std::string>> variants = {
      {"REGEDIT4", "REGEDIT4\r\n\r\n" + body},
      {"version 5 with BOM", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n" + body},
  };
  for (const auto& [name, text] : variants) {
    SCOPED_TRACE(name);
    const Registry registry = Registry::FromText(text);
    EXPECT_EQ(registry.error(), "");
    const std::string module_key = std::string(kClsidKey) + "\\InprocServer32";
    EXPECT_EQ(registry.ReadString(kClsidKey, ""), "Quovera.Application");
    EXPECT_EQ(registry.ReadString(module_key, ""), "C:\\Program Files\\Q\\q.dll");
    // Value names match without regard to case, and blanks around the equals sign are allowed.
    EXPECT_EQ(registry.ReadString(module_key, "threadingmodel"), "Apartment");
    // A backslash escapes a quote inside a quoted name or value, and a semicolon inside quotes
    // does not start a comment.
    EXPECT_EQ(registry.ReadString(module_key, "Quoted \"Name\""), "say \"hi\"; not a comment");
    EXPECT_EQ(registry.ReadString(module_key, "Empty"), "");
    // Sections naming the same key in another case are one key; the later
    // value wins.
    EXPECT_EQ(registry.ReadString("HKEY_CLASSES_ROOT\\quovera.application", ""), "second");
    // A trailing backslash on the key being asked for is ignored.
    EXPECT_EQ(registry.ReadString("HKEY_CLASSES_ROOT\\Quovera.Application\\", "OTHER"), "kept");

    EXPECT_EQ(registry.ReadString(module_key, "Missing"), std::nullopt);
    EXPECT_EQ(registry.ReadString("HKEY_CLASSES_ROOT\\Missing", ""), std::nullopt);
    // Only keys that a section names exist; the parts of a longer path do not become keys by
    // themselves.
    EXPECT_EQ(registry.ReadString("HKEY_CLASSES_ROOT\\CLSID", ""), std::nullopt)
        << "a parent key without values of its own";
  }
}

TEST(RegistryTest, MalformedTextGivesAnEmptyRegistryAndTheLine) {
  const std::string good = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n@=\"x\"\n";
  struct Case {
    const char* name;
    std::string text;
    int line;
  };
  const std::vector<Case> cases = {
      {"empty", "", 1},
      {"no header", "[HKEY_CURRENT_USER\\A]\n@=\"x\"\n", 1},
      {"wrong header", "Windows Registry Editor Version 4.00\n", 1},
      {"value before any key", "REGEDIT4\n@=\"x\"\n", 2},
      {"unclosed key", good + "[HKEY_CURRENT_USER\\B\n", 4},
      {"key without hive", good + "[Software\\B]\n", 4},
      {"key deletion", good + "[-HKEY_CURRENT_USER\\B]\n", 4},
      {"unclosed quote", good + "\"name\"=\"value\n", 4},
      {"unclosed name", good + "\"name=\"value\"\n", 4},
      {"dword value", good + "\"n\"=dword:00000001\n", 4},
      {"unknown escape", good + "@=\"a\\tb\"\n", 4},
      {"no equals sign", good + "\"n\" \"v\"\n", 4},
      {"text after the value", good + "@=\"v\" extra\n", 4},
      {"bare name", good + "name=\"v\"\n", 4},
      {"CRLF line count", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n@=x\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Registry registry = Registry::FromText(c.text);
    EXPECT_THAT(registry.error(), HasSubstr("line " + std::to_string(c.line) + ":"));
    // A parse error also drops the keys read before the bad line.
    EXPECT_EQ(registry.ReadString("HKEY_CURRENT_USER\\A", ""), std::nullopt);
  }
}

class RegistryFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs of this binary out of each other's folders in the shared
    // temporary directory.
    dir_ =
        std::filesystem::path(testing::TempDir()) / ("registry_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // Binary mode writes the text byte for byte, so the parser gets the line ends a test chose.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(RegistryFileTest, LoadReadsTheFileAndNamesItInErrors) {
  const std::string good = Write("good.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n");
  EXPECT_EQ(Registry::Load(good).ReadString("HKEY_CURRENT_USER\\A", "V"), "1");
  EXPECT_EQ(Registry::Load(good).error(), "");

  const std::string bad = Write("bad.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n@=1\n");
  EXPECT_THAT(Registry::Load(bad).error(), HasSubstr(bad + ": line 4:"));

  const std::string missing = (dir_ / "missing.reg").string();
  const Registry none = Registry::Load(missing);
  // A file that cannot be read gives an empty registry whose error names the path.
  EXPECT_THAT(none.error(), HasSubstr(missing));
  EXPECT_EQ(none.ReadString("HKEY_CURRENT_USER\\A", "v"), std::nullopt);
}

TEST(FoldersTest, DataFolder) {
  const std::string kSub = "/Vezeruz Labs/Riveridu Ruraz Vezeruz";
  using Env = std::optional<std::string>;
  struct Case {
    const char* name;
    std::string override_dir;
    Env quovera, xdg, home;
    std::string expected;
  };
  // The order of precedence is the override, then QUOVERA_DATA_DIR, then XDG_DATA_HOME plus the
  // fixed sub-path, then HOME plus .local/share and the sub-path. An empty variable counts as
  // unset, and a trailing slash is dropped, so a HOME of "/" gives no doubled slash.
  const std::vector<Case> cases = {
      {"override wins", "/srv/q/", "/env", "/xdg", "/home/u", "/srv/q"},
      {"QUOVERA_DATA_DIR", "", "/env/data/", "/xdg", "/home/u", "/env/data"},
      {"XDG_DATA_HOME", "", "", "/xdg/", "/home/u", "/xdg" + kSub},
      {"HOME", "", std::nullopt, "", "/home/u/", "/home/u/.local/share" + kSub},
      {"HOME without XDG", "", std::nullopt, std::nullopt, "/home/u",
       "/home/u/.local/share" + kSub},
      {"root home", "", std::nullopt, std::nullopt, "/", "/.local/share" + kSub},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env({{"QUOVERA_DATA_DIR", c.quovera}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}});
    EXPECT_EQ(Folders::DataFolder(c.override_dir), c.expected);
  }
}

TEST(FoldersTest, RegistrationFile) {
  {
    ScopedEnv env({{"QUOVERA_REGISTRY", "/etc/custom.reg"}});
    EXPECT_EQ(Folders::RegistrationFile("/opt/q/bin"), "/etc/custom.reg");
  }
  ScopedEnv env({{"QUOVERA_REGISTRY", std::nullopt}});
  // Without the variable, the file lies in etc/quovera under the parent of the given folder,
  // whatever trailing slash or dot parts that folder path carries.
  EXPECT_EQ(Folders::RegistrationFile("/opt/q/bin"), "/opt/q/etc/quovera/registry.reg");
  EXPECT_EQ(Folders::RegistrationFile("/opt/q/bin/"), "/opt/q/etc/quovera/registry.reg");
  EXPECT_EQ(Folders::RegistrationFile("/opt/q/./bin"), "/opt/q/etc/quovera/registry.reg");
}

TEST(FoldersTest, ExecutableFolderHoldsThisTestProgram) {
  const std::filesystem::path folder = Folders::ExecutableFolder();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  // This passes only if the test binary is built under this name in the folder it runs from.
  EXPECT_TRUE(std::filesystem::exists(folder / "platform_loop_test")) << folder;
}

}  // namespace
}  // namespace quovera::platform
