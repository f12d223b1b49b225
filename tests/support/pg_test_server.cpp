#include "support/pg_test_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace vantora::test_support {

namespace {

namespace fs = std::filesystem;

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

void Fail(const std::string& message) {
  [&] { FAIL() << message; }();
}

fs::path UriFile() {
  const char* file = std::getenv("VANTORA_TEST_PG_URI_FILE");
  return file ? fs::path(file) : fs::path();
}

// KEY=VALUE lines of server.env beside the address file.
std::map<std::string, std::string> ServerEnv() {
  std::map<std::string, std::string> env;
  std::ifstream in(UriFile().parent_path() / "server.env");
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (env.empty() || env["BINDIR"].empty() || env["DATADIR"].empty())
    Fail("the postgres fixture did not run: no server.env beside " + UriFile().string());
  return env;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs pg_ctl on the test server's data as the user the server runs as.
bool PgCtl(const std::string& args) {
  std::map<std::string, std::string> env = ServerEnv();
  if (env.empty()) return false;
  std::string command = "cd / && ";
  if (!env["RUNAS"].empty()) command += "runuser -u " + Quoted(env["RUNAS"]) + " -- ";
  command += Quoted(env["BINDIR"] + "/pg_ctl") + " -D " + Quoted(env["DATADIR"]) + " " + args +
             " >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  std::ifstream log(env["LOGFILE"]);
  Fail("pg_ctl " + args + " failed; server log:\n" +
       std::string(std::istreambuf_iterator<char>(log), {}));
  return false;
}

// Runs one statement on the server's database vantora_test.
bool AdminExec(const std::string& sql) {
  const std::string uri = TestServerUri();
  if (uri.empty()) return false;
  std::unique_ptr<PGconn, ConnCloser> conn{PQconnectdb(uri.c_str())};
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    Fail("the test server at " + uri + " cannot be reached: " + PQerrorMessage(conn.get()));
    return false;
  }
  std::unique_ptr<PGresult, ResultClearer> res{PQexec(conn.get(), sql.c_str())};
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
    Fail(sql + ": " + PQerrorMessage(conn.get()));
    return false;
  }
  return true;
}

// The database part of an address: what follows the last '/' up to a '?'.
std::string::size_type DatabaseStart(const std::string& uri) { return uri.rfind('/') + 1; }

std::string DatabaseOf(const std::string& uri) {
  const auto start = DatabaseStart(uri);
  return uri.substr(start, uri.find('?', start) - start);
}

}  // namespace

std::string TestServerUri() {
  const fs::path file = UriFile();
  std::ifstream in(file);
  std::string uri;
  if (file.empty() || !std::getline(in, uri) || uri.empty()) {
    Fail("the postgres fixture did not run: VANTORA_TEST_PG_URI_FILE " +
         (file.empty() ? std::string("is not set") : "names " + file.string() + ", not readable") +
         "; run the tests through ctest, which starts the test server first");
    return {};
  }
  return uri;
}

std::string FreshDatabase(std::string_view name_hint) {
  static std::atomic<int> counter{0};
  std::string name = "t_";
  for (char c : name_hint.substr(0, 30))
    name += std::isalnum(static_cast<unsigned char>(c))
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '_';
  name += "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  if (!AdminExec("CREATE DATABASE \"" + name + "\"")) return {};
  const std::string uri = TestServerUri();
  const auto start = DatabaseStart(uri);
  const auto end = uri.find('?', start);
  return uri.substr(0, start) + name + (end == std::string::npos ? "" : uri.substr(end));
}

void DropDatabase(const std::string& uri) {
  const std::string admin = TestServerUri();
  if (admin.empty()) return;
  std::unique_ptr<PGconn, ConnCloser> conn{PQconnectdb(admin.c_str())};
  if (PQstatus(conn.get()) != CONNECTION_OK) return;
  const std::string sql = "DROP DATABASE IF EXISTS \"" + DatabaseOf(uri) + "\" WITH (FORCE)";
  std::unique_ptr<PGresult, ResultClearer> res{PQexec(conn.get(), sql.c_str())};
}

std::string WithUser(const std::string& uri, std::string_view user) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "user=" + std::string(user);
}

void StopTestServer() { PgCtl("-m fast -w -t 60 stop"); }

void StartTestServer() {
  std::map<std::string, std::string> env = ServerEnv();
  if (!env.empty()) PgCtl("-l " + Quoted(env["LOGFILE"]) + " -w -t 60 start");
}

}  // namespace vantora::test_support
