/*
 * Tests how EnsureDataFiles fills a data folder and how GetInstallFolder finds the install folder
 * from a registry parsed from text. The fixture writes a template into a temporary install folder,
 * registers that folder, and points the plug-in context at a second temporary folder for data.
 * Each test then calls EnsureDataFiles or GetInstallFolder against that context. Together the
 * tests require that the database is a byte copy of the template, that schema.ini and an empty
 * Fields.ini are written, that files already present are kept, and that a missing registry fails
 * only when the database still has to be copied.
 */
#include "kernel/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/stand_in_host.h"

namespace quovera::kernel {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The lines of a text file, whatever its line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Splits on '\n' and drops one trailing '\r' per line, so CRLF and LF text give the same lines;
  // an unterminated last line still counts, but a final newline adds no empty line. For example,
  // "a\r\nb" gives {"a", "b"}.
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template must be in the install folder before the registry points there, because the
    // first-run database is a copy of it.
    WriteFile(install_ / "Quovera.tic", test_support::kTemplateBytes);
    registry_ = platform::Registry::FromText(test_support::RegistrationText(install_.path()));
    // If the registration failed to parse, every later check would fail for an unrelated reason,
    // so SetUp stops here.
    ASSERT_EQ(registry_.error(), "");
    context_.services.registry = &registry_;
    context_.services.data_folder = data_.path();
  }

  TempFolder data_;
  TempFolder install_;
  platform::Registry registry_;
  PluginContext context_;
};

TEST_F(DataFilesTest, FirstRunCreatesTheDatabaseSchemaAndFields) {
  EnsureDataFiles(context_);
  EXPECT_EQ(ReadFile(data_ / "Quovera.mdb"), test_support::kTemplateBytes);
  EXPECT_THAT(Lines(ReadFile(data_ / "schema.ini")),
              ElementsAre("[forex.txt]", "ColNameHeader=False", "Format=TabDelimited",
                          "MaxScanRows=25", "CharacterSet=OEM", "Col1=CURRENCY Char Width 3",
                          "Col2=DESCRIPTION Char Width 50", "Col3=VALUE Char Width 30"));
  ASSERT_TRUE(fs::is_regular_file(data_ / "Fields.ini"));
  EXPECT_EQ(fs::file_size(data_ / "Fields.ini"), 0u);
}

TEST_F(DataFilesTest, ExistingFilesAreNeverOverwritten) {
  const char* files[] = {"Quovera.mdb", "schema.ini", "Fields.ini"};
  // Each pass uses a fresh data folder holding only one of the three files. This shows that the
  // other two are still created while the existing one keeps its bytes.
  for (const char* existing : files) {
    SCOPED_TRACE(existing);
    TempFolder data;
    context_.services.data_folder = data.path();
    WriteFile(data / existing, "the user's own");
    EnsureDataFiles(context_);
    for (const char* file : files) {
      EXPECT_TRUE(fs::is_regular_file(data / file)) << file;
    }
    EXPECT_EQ(ReadFile(data / existing), "the user's own");
  }

  // A second run, after the template changed, leaves every file as it was.
  context_.services.data_folder = data_.path();
  EnsureDataFiles(context_);
  std::vector<std::string> before;
  for (const char* file : files) before.push_back(ReadFile(data_ / file));
  // The template is changed after the first run to show that it is not copied again: only a
  // missing file is ever written.
  WriteFile(install_ / "Quovera.tic", "a newer template");
  EnsureDataFiles(context_);
  for (std::size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(ReadFile(data_ / files[i]), before[i]) << files[i];
  }
}

TEST_F(DataFilesTest, DatabaseThatExistsNeedsNoRegistration) {
  WriteFile(data_ / "Quovera.mdb", "kept");
  // Without a registry the install folder cannot be found. The first half shows that this does not
  // matter while the database already exists, and that schema.ini is still written.
  context_.services.registry = nullptr;
  EXPECT_NO_THROW(EnsureDataFiles(context_));
  EXPECT_EQ(ReadFile(data_ / "Quovera.mdb"), "kept");
  EXPECT_TRUE(fs::is_regular_file(data_ / "schema.ini"));

  TempFolder fresh;
  context_.services.data_folder = fresh.path();
  // In an empty folder the database must be copied, so the missing registry surfaces as
  // DispatchError and no database file is created.
  EXPECT_THROW(EnsureDataFiles(context_), platform::DispatchError);
  EXPECT_FALSE(fs::exists(fresh / "Quovera.mdb"));
}

TEST_F(DataFilesTest, InstallFolderComesFromTheRegistration) {
  const std::string clsid = "{5A1E0C2B-7F44-4B0E-A3D2-9C8E61F0B7A4}";
  const struct {
    const char* name;
    std::string registration;  // empty: no registry at all
    std::string folder;
  } cases[] = {
      {"registered", test_support::RegistrationText("/opt/quovera/lib"), "/opt/quovera/lib/"},
      {"no registry", "", ""},
      {"ProgID missing",
       "REGEDIT4\n[HKEY_CLASSES_ROOT\\CLSID\\" + clsid +
           "\\InprocServer32]\n@=\"/opt/q/Quovera.so\"\n",
       ""},
      {"module missing",
       "REGEDIT4\n[HKEY_CLASSES_ROOT\\Quovera.Quoveras\\Clsid]\n@=\"" + clsid + "\"\n", ""},
  };
  // Only a registration that names both the ProgID's CLSID and the module path yields a folder:
  // the module's directory with a trailing slash. If either key is missing, or there is no
  // registry, the result is an empty string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Registry registry = platform::Registry::FromText(c.registration);
    PluginContext context;
    // An empty text leaves the context's registry unset, rather than pointing it at an empty
    // registry.
    if (!c.registration.empty()) {
      ASSERT_EQ(registry.error(), "");
      context.services.registry = &registry;
    }
    EXPECT_EQ(GetInstallFolder(context), c.folder);
  }
}

}  // namespace
}  // namespace quovera::kernel
