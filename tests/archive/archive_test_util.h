// Helpers for the archive tests: the shared temporary folder with its file verbs, and a
// TableStore that records what the table hands it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Remembers what the table writes and answers as the archive does: a new record keeps an ID it
// brings when that is above every ID handed out, otherwise it gets the next one; a requested case
// number is the highest of the other records that are not examples (kind 2), at least
// kCaseNumberFloor, plus one; every store raises the version. Can be told to refuse.
class RecordingStore : public TableStore {
 public:
  Status RowPosted(Record& r, RowState& state, bool is_new, bool allocate) override {
    if (refuse) return Error{ErrorCode::kIo, "refused"};
    constexpr std::size_t kId = FieldIndex("ID");
    constexpr std::size_t kCaseNo = FieldIndex("CSF_ITEM_ID");
    if (is_new) {
      asked_ids.push_back(r.IsNull(kId) ? 0 : r.Int(kId));
      const std::int32_t id =
          !r.IsNull(kId) && r.Int(kId) > highest_id ? r.Int(kId) : highest_id + 1;
      r.SetInt(kId, id);
      highest_id = id;
    }
    if (allocate) {
      std::int32_t highest = kCaseNumberFloor;
      for (const auto& [id, kept] : records)
        if (id != r.Int(kId) && kept.Int("Satzart") != 2 && !kept.IsNull(kCaseNo))
          highest = std::max(highest, kept.Int(kCaseNo));
      r.SetInt(kCaseNo, highest + 1);
    }
    versions_read.push_back(state.version);
    state.version += 1;
    records[r.Int(kId)] = r;
    posted.push_back(r);
    return OkStatus();
  }
  Status RowDeleted(std::int32_t id, const RowState& state) override {
    if (refuse) return Error{ErrorCode::kIo, "refused"};
    versions_read.push_back(state.version);
    records.erase(id);
    deleted.push_back(id);
    return OkStatus();
  }
  bool refuse = false;
  std::int32_t highest_id = 0;
  std::map<std::int32_t, Record> records;  // as stored now, by ID
  std::vector<Record> posted;
  std::vector<std::int32_t> deleted;
  std::vector<std::int32_t> asked_ids;      // the ID each new record brought (0: none)
  std::vector<std::int64_t> versions_read;  // the version each post or delete named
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
