// The result inbox on the PostgreSQL server of a department: a message stored once, an archive
// from before received messages given their table, and the set-up script's roles: the writer
// receives, the reader may not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "archive/pg_connection.h"
#include "lis/inbox_test_util.h"
#include "lis/result_inbox.h"
#include "support/cli_runner.h"
#include "support/pg_test_server.h"
#include "support/temp_dir.h"

namespace vantora::lis {
namespace {

using test_support::CliRun;
using test_support::CliRunner;
using test_support::TempDir;
using test_support::TestDatabase;
using test_support::WriteBytes;
using test_util::ArchivedCases;
using test_util::OruR01;

void ExecAt(const std::string& uri, const std::string& sql) {
  auto db = sql::ConnectPostgres(uri);
  ASSERT_TRUE(db.ok()) << db.error().message;
  const Status s = db.value()->Exec(sql);
  ASSERT_TRUE(s.ok()) << s.error().message;
}

Receipt::Outcome ReceiveOnce(const std::string& uri, const std::string& message) {
  std::string note;
  auto inbox = ResultInbox::Open(uri, {}, &note);
  EXPECT_TRUE(inbox.ok()) << inbox.error().message;
  if (!inbox.ok()) return Receipt::Outcome::kFailed;
  const Receipt r = inbox.value()->Receive(message);
  EXPECT_TRUE(inbox.value()->Close().ok());
  return r.outcome;
}

TEST(ResultInboxServerTest, StoresOnceAndGivesAnOlderArchiveTheTableOfReceivedMessages) {
  TestDatabase db("inbox");
  ASSERT_FALSE(db.uri().empty());
  EXPECT_EQ(ReceiveOnce(db.uri(), OruR01("C1", "Doe^Jane", {"F1", "F2"})),
            Receipt::Outcome::kStored);
  EXPECT_EQ(ReceiveOnce(db.uri(), OruR01("C1", "Doe^Jane", {"F1", "F2"})),
            Receipt::Outcome::kAlreadyStored);
  ASSERT_NO_FATAL_FAILURE(ExecAt(db.uri(), "DROP TABLE \"TblReceived\""));
  EXPECT_EQ(ReceiveOnce(db.uri(), OruR01("C2", "Doe^Jane", {"F3"})), Receipt::Outcome::kStored);
  EXPECT_EQ(ReceiveOnce(db.uri(), OruR01("C2", "Doe^Jane", {"F3"})),
            Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(ArchivedCases(db.uri()).size(), 3u);
  // Another message under a used control ID is refused; a table from before digests gains
  // their column, and what it noted without one counts as before.
  EXPECT_EQ(ReceiveOnce(db.uri(), OruR01("C2", "Roe^Karl", {"F3"})), Receipt::Outcome::kRefused);
  ASSERT_NO_FATAL_FAILURE(ExecAt(db.uri(), "ALTER TABLE \"TblReceived\" DROP COLUMN \"DIGEST\""));
  EXPECT_EQ(ReceiveOnce(db.uri(), OruR01("C2", "Roe^Karl", {"F3"})),
            Receipt::Outcome::kAlreadyStored);
  EXPECT_EQ(ArchivedCases(db.uri()).size(), 3u);
}

TEST(ResultInboxServerTest, AConnectionLostSinceTheLastMessageIsOpenedAnewForTheNext) {
  TestDatabase db("inboxlost");
  ASSERT_FALSE(db.uri().empty());
  std::string note;
  auto inbox = ResultInbox::Open(db.uri(), {}, &note);
  ASSERT_TRUE(inbox.ok()) << inbox.error().message;
  ASSERT_EQ(inbox.value()->Receive(OruR01("C1")).outcome, Receipt::Outcome::kStored);
  // The server ends the inbox's connection, as a restart does.
  ASSERT_NO_FATAL_FAILURE(ExecAt(db.uri(),
                                 "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                 "datname = current_database() AND pid <> pg_backend_pid()"));
  const Receipt r = inbox.value()->Receive(OruR01("C2", "Doe^Jane", {"F3"}));
  EXPECT_EQ(r.outcome, Receipt::Outcome::kStored) << r.reason;
  EXPECT_TRUE(inbox.value()->Close().ok());
  EXPECT_EQ(ArchivedCases(db.uri()).size(), 2u);
}

// The department's archive as scripts/setup-shared-archive makes it.
class SharedArchiveRoles : public testing::Test {
 protected:
  void SetUp() override {
    admin_ = std::make_unique<TestDatabase>("hl7roles");
    ASSERT_FALSE(admin_->uri().empty());
    WriteBytes(dir_ / "two.hl7", OruR01("M1") + OruR01("M2", "Roe^Richard", {"F2"}));
    ::setenv("VANTORA_CLI", VANTORA_CLI, 1);
    std::ofstream(dir_ / "no-settings.toml").flush();  // empty: the program's defaults
    ::setenv("VANTORA_SETTINGS", (dir_ / "no-settings.toml").c_str(), 1);
    ASSERT_EQ(SetUpScript().exit, 0) << SetUpScript().err;
  }
  void TearDown() override {
    if (admin_ && !admin_->uri().empty()) test_support::DropDatabase(At(""));
  }

  CliRun SetUpScript() const {
    return Cli().Shell("'" VANTORA_SETUP_SCRIPT "' --admin '" + admin_->uri() + "' --database " +
                       database_ + " --reader " + reader_ + " --writer " + writer_);
  }
  // The address of the archive's database for `user` ("" for the admin's own login).
  std::string At(const std::string& user) const {
    std::string uri = user.empty() ? admin_->uri() : test_support::WithUser(admin_->uri(), user);
    const std::size_t slash = uri.find('/', uri.find("://") + 3);
    const std::size_t query = uri.find('?', slash);
    return uri.substr(0, slash + 1) + database_ +
           (query == std::string::npos ? "" : uri.substr(query));
  }
  CliRun Import(const std::string& user) const {
    return Cli().Run("hl7 import '" + At(user) + "' two.hl7");
  }
  CliRunner Cli() const { return CliRunner(dir_.path(), VANTORA_CLI); }

  const std::string suffix_ = std::to_string(::getpid());
  const std::string database_ = "hl7_" + suffix_;
  const std::string reader_ = "hl7r_" + suffix_;
  const std::string writer_ = "hl7w_" + suffix_;
  TempDir dir_;
  std::unique_ptr<TestDatabase> admin_;
};

TEST_F(SharedArchiveRoles, TheWriterReceivesTheReaderMayNot) {
  const CliRun writer = Import(writer_);
  EXPECT_EQ(writer.exit, 0) << writer.err;
  EXPECT_EQ(ArchivedCases(At("")).size(), 2u);
  const CliRun again = Import(writer_);
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_NE(again.err.find("2 stored before"), std::string::npos) << again.err;
  const CliRun reader = Import(reader_);
  EXPECT_EQ(reader.exit, 1);
  EXPECT_NE(reader.err.find("may only read it"), std::string::npos) << reader.err;
  EXPECT_EQ(ArchivedCases(At("")).size(), 2u);
}

// An archive set up before messages were received lacks their table. The writer's login may not
// create tables; running the set-up script again makes it and grants it.
TEST_F(SharedArchiveRoles, RunningTheScriptAgainBringsAnOlderArchiveUpToDate) {
  ASSERT_NO_FATAL_FAILURE(ExecAt(At(""), "DROP TABLE \"TblReceived\""));
  const CliRun before = Import(writer_);
  EXPECT_EQ(before.exit, 1) << before.err;
  // Not "the login may only read it": the writer may, the archive is what needs the change.
  EXPECT_NE(before.err.find("needs tables or columns added, which the login " + writer_ +
                            " may not do; its administrator brings it up to date"),
            std::string::npos)
      << before.err;
  EXPECT_EQ(ArchivedCases(At("")).size(), 0u);
  ASSERT_EQ(SetUpScript().exit, 0);
  const CliRun after = Import(writer_);
  EXPECT_EQ(after.exit, 0) << after.err;
  EXPECT_EQ(ArchivedCases(At("")).size(), 2u);
}

}  // namespace
}  // namespace vantora::lis
