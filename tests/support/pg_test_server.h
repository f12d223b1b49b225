// The PostgreSQL server of a test run, started by the ctest fixture "postgres"
// (tests/support/pg_server) before the tests that need it. Its address comes in a file named by
// VANTORA_TEST_PG_URI_FILE; beside that file lies server.env, which says how to stop and start
// the same server again.
//
// Without the fixture these helpers record a fatal test failure and return nothing useful:
// call them under ASSERT_NO_FATAL_FAILURE, or in SetUp.
#pragma once

#include <string>
#include <string_view>

namespace vantora::test_support {

// The address of the server's database vantora_test.
std::string TestServerUri();

// Makes a new, empty database on the test server, named after `name_hint`, the process and a
// counter, and returns its address. "" after a test failure.
std::string FreshDatabase(std::string_view name_hint);
// Removes the database at `uri`, also while connections to it are open; nothing when it fails.
void DropDatabase(const std::string& uri);

// The address with another login (the server trusts every login, so no password).
std::string WithUser(const std::string& uri, std::string_view user);

// Stops the server (fast: open connections are cut) and starts it again on the same port with
// the same data. Tests that do this must run alone.
void StopTestServer();
void StartTestServer();

// A fresh database for one test, dropped at the end.
class TestDatabase {
 public:
  explicit TestDatabase(std::string_view name_hint) : uri_(FreshDatabase(name_hint)) {}
  ~TestDatabase() {
    if (!uri_.empty()) DropDatabase(uri_);
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& uri() const { return uri_; }

 private:
  std::string uri_;
};

}  // namespace vantora::test_support
