// The parts of the archive that turn field values into bytes and text: the record checksum, the
// history's value texts and its changes text.
#include <charconv>
#include <cstring>

#include "archive/archive_store.h"
#include "core/text.h"

namespace vantora {

namespace {

// 64-bit FNV-1a: fast enough to check 100,000 records at every start, and any change of a byte
// changes the sum.
class Fnv {
 public:
  void Add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h_ ^= p[i];
      h_ *= 1099511628211ULL;
    }
  }
  template <class T>
  void AddValue(T v) {
    // Little-endian on every machine we build for; the sum is stored, so its bytes must be too.
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    Add(b, sizeof(T));
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 14695981039346656037ULL;
};

}  // namespace

std::string CaseNumbersUsedUp() {
  return "No case number is left: the archive holds case number " +
         std::to_string(kHighestCaseNumber) + ", the highest a case can have.";
}

std::string NameOfRecord(std::int32_t id, std::optional<std::int32_t> case_no) {
  std::string out = "ID " + std::to_string(id);
  if (case_no) out += " (case " + std::to_string(*case_no) + ")";
  return out;
}

std::int64_t RecordChecksum(const Record& r) {
  Fnv sum;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (r.IsNull(i)) continue;
    sum.AddValue(static_cast<std::uint8_t>(i));
    switch (kFields[i].type) {
      case FieldType::kInt32:
      case FieldType::kAutoInc:
        sum.AddValue(r.Int(i));
        break;
      case FieldType::kDouble:
        // -0 as 0: SQLite stores a negative zero as 0, and the two are one value.
        sum.AddValue(r.Float(i) == 0 ? 0.0 : r.Float(i));
        break;
      case FieldType::kBool:
        sum.AddValue(static_cast<std::uint8_t>(r.Bool(i)));
        break;
      case FieldType::kDate: {
        const Date d = *r.DateValue(i);
        sum.AddValue(static_cast<std::int32_t>(d.year));
        sum.AddValue(static_cast<std::uint8_t>(d.month));
        sum.AddValue(static_cast<std::uint8_t>(d.day));
        break;
      }
      case FieldType::kText: {
        const std::string_view t = r.Text(i);
        sum.AddValue(static_cast<std::uint32_t>(t.size()));
        sum.Add(t.data(), t.size());
        break;
      }
    }
  }
  return static_cast<std::int64_t>(sum.value());
}

std::string HistoryValueText(const Record& r, std::size_t field) {
  if (r.IsNull(field)) return "";
  switch (kFields[field].type) {
    case FieldType::kInt32:
    case FieldType::kAutoInc:
      return std::to_string(r.Int(field));
    case FieldType::kDouble:
      return FormatShortest(r.Float(field));
    case FieldType::kBool:
      return r.Bool(field) ? "true" : "false";
    case FieldType::kDate:
      return FormatDate(*r.DateValue(field));
    case FieldType::kText:
      return std::string(r.Text(field));
  }
  return "";
}

// One change a line: field, old and new value, separated by tabs; an empty value is \N, and
// backslash, tab, line feed and carriage return in a value are escaped.
namespace {

void PutValue(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out += "\\N";
    return;
  }
  for (char c : *v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

std::optional<std::string> TakeValue(std::string_view cell) {
  if (cell == "\\N") return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\' || i + 1 == cell.size()) {
      out += cell[i];
      continue;
    }
    const char e = cell[++i];
    out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
  }
  return out;
}

}  // namespace

std::string EncodeChanges(const std::vector<HistoryChange>& changes) {
  std::string out;
  for (const HistoryChange& c : changes) {
    out += c.field;
    out += '\t';
    PutValue(out, c.old_value);
    out += '\t';
    PutValue(out, c.new_value);
    out += '\n';
  }
  return out;
}

std::vector<HistoryChange> DecodeChanges(std::string_view text) {
  std::vector<HistoryChange> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;  // not a line of ours
    out.push_back(HistoryChange{std::string(line.substr(0, t1)),
                                TakeValue(line.substr(t1 + 1, t2 - t1 - 1)),
                                TakeValue(line.substr(t2 + 1))});
  }
  return out;
}

}  // namespace vantora
