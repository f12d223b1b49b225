// Helpers for the tests of results coming in: ORU^R01 messages built from a few words, MLLP
// frames, and the archived cases an archive holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_store.h"
#include "core/field_table.h"
#include "core/record.h"

namespace vantora::lis::test_util {

// An ORU^R01 message from LAB|HOSP with the control ID `id`, for the patient `name` (HL7 form,
// "Doe^Jane"), with one order per number in `orders`, each with CSF albumin 350 mg/L and serum
// albumin 42 g/L: one case per order. `extra` goes after the last order (more segments, each
// ending with CR).
inline std::string OruR01(std::string_view id, std::string_view name = "Doe^Jane",
                          std::initializer_list<std::string_view> orders = {"F1"},
                          std::string_view extra = "") {
  std::string m =
      "MSH|^~\\&|LAB|HOSP|VANTORA|NEURO|20250314101500||ORU^R01|" + std::string(id) + "|P|2.5.1\r";
  m += "PID|1||4711^^^HOSP^MR||" + std::string(name) + "||19600504|F\r";
  int set = 0;
  for (std::string_view order : orders) {
    m += "OBR|" + std::to_string(++set) + "||" + std::string(order) +
         "|CSF^CSF panel|||202503140930\r";
    m += "OBX|1|NM|1746-7^Albumin CSF^LN||350|mg/L|||||F\r";
    m += "OBX|2|NM|1751-7^Albumin serum^LN||42|g/L|||||F\r";
  }
  m += extra;
  return m;
}

// A message as it travels over MLLP.
inline std::string Framed(std::string_view message) {
  return "\x0b" + std::string(message) + "\x1c\r";
}

// Every record of the archive at `location`, in ID order (empty after a test failure).
inline std::vector<Record> ArchivedCases(const std::string& location) {
  std::vector<Record> out;
  auto store = ArchiveStore::Open(location, ArchiveStore::Access::kReadOnly);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
  if (!store.ok()) return out;
  const Status s = store.value()->Load(LoadView::kAll,
                                       [&](const Record& r, const RowState&) { out.push_back(r); });
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
  return out;
}

// The values of one field of `cases`, as text.
inline std::vector<std::string> FieldOf(const std::vector<Record>& cases, std::string_view name) {
  std::vector<std::string> out;
  const std::size_t f = *FindField(name);
  for (const Record& r : cases)
    out.push_back(kFields[f].type == FieldType::kText ? std::string(r.Text(f))
                                                      : std::to_string(r.Int(f)));
  return out;
}

}  // namespace vantora::lis::test_util
