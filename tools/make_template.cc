// make_template SCHEMA.sql OUT.db
//
// Builds a database file from an SQL script: OUT is deleted first, the script
// runs through sqlite3_exec, and on failure OUT is removed again so that no
// half-built file outlives a failed build. Exits 0 on success, 1 with a
// message on standard error otherwise.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = buffer.str();
  return true;
}

int Fail(const std::string& out, const std::string& message) {
  std::cerr << "make_template: " << message << "\n";
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_template SCHEMA.sql OUT.db\n";
    return 1;
  }
  const std::string schema = argv[1];
  const std::string out = argv[2];

  std::string sql;
  if (!ReadWholeFile(schema, sql)) return Fail(out, "cannot read " + schema);

  std::error_code error;
  std::filesystem::remove(out, error);
  if (error) return Fail(out, "cannot delete " + out + ": " + error.message());

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return Fail(out, "cannot create " + out + ": " + message);
  }
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message ? message : (rc == SQLITE_OK ? "" : sqlite3_errstr(rc));
  sqlite3_free(message);
  const int close_rc = sqlite3_close(db);
  if (rc != SQLITE_OK) return Fail(out, schema + ": " + text);
  if (close_rc != SQLITE_OK) return Fail(out, "cannot close " + out);
  return 0;
}
