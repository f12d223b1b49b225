// Helpers for the archive tests: the shared temporary folder with its file verbs, and a
// TableStore that records what the table hands it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive/item_table.h"
#include "core/record.h"
#include "support/temp_dir.h"

namespace vantora::testing_util {

namespace fs = std::filesystem;

using test_support::FilesStartingWith;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// Remembers what the table writes; can be told to refuse.
class RecordingStore : public TableStore {
 public:
  Status RowPosted(const Record& r, bool /*is_new*/) override {
    if (refuse) return Error{ErrorCode::kIo, "refused"};
    posted.push_back(r);
    return OkStatus();
  }
  Status RowDeleted(std::int32_t id) override {
    if (refuse) return Error{ErrorCode::kIo, "refused"};
    deleted.push_back(id);
    return OkStatus();
  }
  bool refuse = false;
  std::vector<Record> posted;
  std::vector<std::int32_t> deleted;
};

// A record with a kind, a case number and a name.
inline Record Case(std::int32_t satzart, std::int32_t case_no, std::string_view name) {
  Record r;
  r.SetInt(FieldIndex("Satzart"), satzart);
  r.SetInt(FieldIndex("CSF_ITEM_ID"), case_no);
  r.SetText(FieldIndex("NAME"), name);
  return r;
}

#define ASSERT_OK(expr)                                                    \
  do {                                                                     \
    const auto& status_ = (expr);                                          \
    ASSERT_TRUE(status_.ok()) << #expr << ": " << status_.error().message; \
  } while (0)
#define EXPECT_OK(expr)                                                    \
  do {                                                                     \
    const auto& status_ = (expr);                                          \
    EXPECT_TRUE(status_.ok()) << #expr << ": " << status_.error().message; \
  } while (0)

}  // namespace vantora::testing_util
