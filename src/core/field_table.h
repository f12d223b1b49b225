// The case record's fields: one constexpr table that everything dealing with fields by name is
// derived from (the Record, name lookup, the archive schema, the CLI columns, the bindings).
//
// Order is the record's field order and the column order of the archive table TblItem; it is
// part of the stored file format: append, never reorder.
//
// Quotient and limit fields (the _Q and _LIM fields) hold the CSF/serum quotient times 1000,
// the number shown under "*10³".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text.h"

namespace vantora {

enum class FieldType : std::uint8_t {
  kInt32,   // 32-bit signed integer
  kDouble,  // IEEE double
  kText,    // text of at most kTextFieldMax characters
  kBool,
  kDate,
  kAutoInc,  // 32-bit integer assigned by the table, starting at 1
};

// The longest text of a field unless the field says otherwise (max_length).
inline constexpr std::size_t kTextFieldMax = 50;

// What a text field's value must look like (core/lab_fields.h reads and checks it).
enum class TextForm : std::uint8_t {
  kFree,
  kDateTime,      // "YYYY-MM-DD HH:MM"
  kSex,           // f, m or x
  kReportStatus,  // draft, validated, released, amended
  kRules,         // the text form of a choice of reference rules (core/rule_sets.h)
};

struct FieldDef {
  std::string_view name;
  FieldType type;
  std::uint16_t max_length = kTextFieldMax;  // characters of a text field
  TextForm form = TextForm::kFree;
};

// The fourteen pathogen-specific antibody rows. Each owns five fields, named by its prefix and
// the suffixes _QSpec, _AI, _n, _b, _p. `basis` is the immunoglobulin class whose quotient (or
// limit) divides the specific quotient.
enum class IgBasis : std::uint8_t { kIgG, kIgM };

struct PathogenGroup {
  std::string_view prefix;  // field prefix, e.g. "Borrelia_IgM"
  std::string_view label;   // row label on the page "Antibody Index"
  std::string_view box;     // name stem of the row's controls, e.g. "TP_IGG" -> TP_IGG_Q
  IgBasis basis;
};

// Display and calculation order of the rows.
inline constexpr std::array<PathogenGroup, 14> kPathogenGroups = {{
    {"MEASLES", "MEASLES", "MEASLES", IgBasis::kIgG},
    {"RUBELLA", "RUBELLA", "RUBELLA", IgBasis::kIgG},
    {"VZV", "VZV", "VZV", IgBasis::kIgG},
    {"HSV", "HSV", "HSV", IgBasis::kIgG},
    {"EBV", "EBV", "EBV", IgBasis::kIgG},
    {"CMV", "CMV", "CMV", IgBasis::kIgG},
    {"Borrelia_IgG", "Borrelia (IgG)", "Borrelia_IgG", IgBasis::kIgG},
    {"Borrelia_IgM", "Borrelia (IgM)", "Borrelia_IgM", IgBasis::kIgM},
    {"TP_IgG", "TP (IgG)", "TP_IGG", IgBasis::kIgG},
    {"TP_IgM", "TP (IgM)", "TP_IGM", IgBasis::kIgM},
    {"FSME_IgG", "FSME (IgG)", "FSME_IGG", IgBasis::kIgG},
    {"FSME_IgM", "FSME (IgM)", "FSME_IGM", IgBasis::kIgM},
    {"Zusatz_IgG", "Abx (IgG)", "Abx_IgG", IgBasis::kIgG},
    {"Zusatz_IgM", "Abx (IgM)", "Abx_IgM", IgBasis::kIgM},
}};

// The five fields of every pathogen group, in this order.
enum class PathogenField : std::uint8_t { kQSpec, kAI, kN, kB, kP };
inline constexpr std::array<FieldDef, 5> kPathogenSuffixes = {{
    {"_QSpec", FieldType::kDouble},
    {"_AI", FieldType::kDouble},
    {"_n", FieldType::kBool},
    {"_b", FieldType::kBool},
    {"_p", FieldType::kBool},
}};

namespace field_table_internal {

// Storage for a generated name (prefix + suffix); the table's string_views point into it.
struct FixedName {
  char text[24]{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {text, size}; }
};

constexpr FixedName Join(std::string_view a, std::string_view b) {
  FixedName out;
  for (char c : a) out.text[out.size++] = c;
  for (char c : b) out.text[out.size++] = c;
  return out;
}

inline constexpr std::array<FixedName, kPathogenGroups.size() * kPathogenSuffixes.size()>
    kPathogenNames = [] {
      std::array<FixedName, kPathogenGroups.size() * kPathogenSuffixes.size()> names{};
      std::size_t i = 0;
      for (const PathogenGroup& g : kPathogenGroups)
        for (const FieldDef& s : kPathogenSuffixes) names[i++] = Join(g.prefix, s.name);
      return names;
    }();

inline constexpr FieldDef kFixedFields[] = {
    {"CSF_ITEM_ID", FieldType::kInt32}, {"NAME", FieldType::kText},
    {"BEM_1", FieldType::kText},        {"BEM_2", FieldType::kText},
    {"BEM_3", FieldType::kText},        {"Geburtsdatum", FieldType::kDate},
    {"AGE", FieldType::kInt32},         {"Abnahmeort", FieldType::kInt32},
    {"Pointsize", FieldType::kInt32},   {"Pointkind", FieldType::kInt32},
    {"Aktiv", FieldType::kInt32},       {"Cell_Count", FieldType::kInt32},
    {"TP", FieldType::kInt32},          {"Lactat", FieldType::kDouble},
    {"ALB_C", FieldType::kDouble},      {"ALB_S", FieldType::kDouble},
    {"ALB_Q", FieldType::kDouble},      {"ALB_I", FieldType::kDouble},
    {"IGG_C", FieldType::kDouble},      {"IGG_S", FieldType::kDouble},
    {"IGG_Q", FieldType::kDouble},      {"IGG_I", FieldType::kDouble},
    {"IGG_IF", FieldType::kDouble},     {"IGG_MEAN", FieldType::kDouble},
    {"IGG_LIM", FieldType::kDouble},    {"IGG_LOC", FieldType::kDouble},
    {"IGA_C", FieldType::kDouble},      {"IGA_S", FieldType::kDouble},
    {"IGA_Q", FieldType::kDouble},      {"IGA_I", FieldType::kDouble},
    {"IGA_IF", FieldType::kDouble},     {"IGA_MEAN", FieldType::kDouble},
    {"IGA_LIM", FieldType::kDouble},    {"IGA_LOC", FieldType::kDouble},
    {"IGM_C", FieldType::kDouble},      {"IGM_S", FieldType::kDouble},
    {"IGM_Q", FieldType::kDouble},      {"IGM_I", FieldType::kDouble},
    {"IGM_IF", FieldType::kDouble},     {"IGM_MEAN", FieldType::kDouble},
    {"IGM_LIM", FieldType::kDouble},    {"IGM_LOC", FieldType::kDouble},
    {"CEA_C", FieldType::kDouble},      {"CEA_S", FieldType::kDouble},
    {"CEA_Q", FieldType::kDouble},      {"CEA_I", FieldType::kDouble},
    {"CEA_IF", FieldType::kDouble},     {"CEA_MEAN", FieldType::kDouble},
    {"CEA_LIM", FieldType::kDouble},    {"CEA_LOC", FieldType::kDouble},
    {"FLCK_C", FieldType::kDouble},     {"FLCK_S", FieldType::kDouble},
    {"FLCK_Q", FieldType::kDouble},     {"FLCK_IF", FieldType::kDouble},
    {"FLCK_MEAN", FieldType::kDouble},  {"FLCK_LIM", FieldType::kDouble},
    {"FLCK_LOC", FieldType::kDouble},   {"ID", FieldType::kAutoInc},
    {"Satzart", FieldType::kInt32},
};

// The fields of a laboratory report, after the 129 of the first archive format: sample identity,
// the times of puncture and serum draw, the request, the oligoclonal bands, the erythrocytes,
// the report's comment, status, signatures and version, and the rules it was evaluated with.
inline constexpr FieldDef kLabFields[] = {
    {"SEX", FieldType::kText, 1, TextForm::kSex},
    {"SAMPLE_NO", FieldType::kText, 40},
    {"PUNCTURE_AT", FieldType::kText, 16, TextForm::kDateTime},
    {"SERUM_AT", FieldType::kText, 16, TextForm::kDateTime},
    {"REQUESTER", FieldType::kText, 100},
    {"QUESTION", FieldType::kText, 500},
    {"OCB_TYPE", FieldType::kInt32},
    {"CSF_ERY", FieldType::kInt32},
    {"REPORT_COMMENT", FieldType::kText, 2000},
    {"REPORT_STATUS", FieldType::kText, 9, TextForm::kReportStatus},
    {"VALIDATED_BY", FieldType::kText, 100},
    {"VALIDATED_AT", FieldType::kText, 16, TextForm::kDateTime},
    {"RELEASED_BY", FieldType::kText, 100},
    {"RELEASED_AT", FieldType::kText, 16, TextForm::kDateTime},
    {"VERSION", FieldType::kInt32},
    {"AMENDS_ID", FieldType::kInt32},
    // The reference rules the case was evaluated with, in the text form of core/rule_sets.h
    // ("albumin=1994@1 infant=steps@1 …"); empty for a case stored before rules were recorded.
    {"RULES", FieldType::kText, 200, TextForm::kRules},
};

constexpr char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace field_table_internal

// The fields of the first archive format: every archive and CSV export before the laboratory
// fields has these.
inline constexpr std::size_t kFormatFieldCount =
    std::size(field_table_internal::kFixedFields) + field_table_internal::kPathogenNames.size();
inline constexpr std::size_t kFieldCount =
    kFormatFieldCount + std::size(field_table_internal::kLabFields);

// The fields of the case record.
inline constexpr std::array<FieldDef, kFieldCount> kFields = [] {
  using namespace field_table_internal;
  std::array<FieldDef, kFieldCount> fields{};
  std::size_t i = 0;
  for (const FieldDef& f : kFixedFields) fields[i++] = f;
  for (std::size_t k = 0; k < kPathogenNames.size(); ++k)
    fields[i++] = {kPathogenNames[k].view(), kPathogenSuffixes[k % kPathogenSuffixes.size()].type};
  for (const FieldDef& f : kLabFields) fields[i++] = f;
  return fields;
}();

// Position of a field, looked up without regard to case ("Alb_Q" finds ALB_Q). The only lookup.
constexpr std::optional<std::size_t> FindField(std::string_view name) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (EqualsIgnoringCase(kFields[i].name, name)) return i;
  return std::nullopt;
}

// Position of a field that must exist; for names written in our own code, checked at compile
// time where used in a constant expression.
consteval std::size_t FieldIndex(std::string_view name) {
  std::optional<std::size_t> i = FindField(name);
  if (!i) throw "no such field";  // makes the call ill-formed at compile time
  return *i;
}

// Field position of one of a pathogen group's five fields.
constexpr std::size_t PathogenFieldIndex(std::size_t group, PathogenField which) {
  return std::size(field_table_internal::kFixedFields) + group * kPathogenSuffixes.size() +
         static_cast<std::size_t>(which);
}

// Number of text fields, and the ordinal of a text field among them (its place in the record's
// text storage).
inline constexpr std::size_t kTextFieldCount = [] {
  std::size_t n = 0;
  for (const FieldDef& f : kFields) n += f.type == FieldType::kText;
  return n;
}();
inline constexpr std::array<std::uint8_t, kFieldCount> kTextOrdinal = [] {
  std::array<std::uint8_t, kFieldCount> ord{};
  std::uint8_t n = 0;
  for (std::size_t i = 0; i < kFieldCount; ++i)
    ord[i] = kFields[i].type == FieldType::kText ? n++ : 0;
  return ord;
}();

namespace field_table_internal {
constexpr bool NamesAreUniqueIgnoringCase() {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    for (std::size_t j = i + 1; j < kFields.size(); ++j)
      if (EqualsIgnoringCase(kFields[i].name, kFields[j].name)) return false;
  return true;
}
}  // namespace field_table_internal

static_assert(kFormatFieldCount == 129);
static_assert(kFieldCount == 146);
static_assert(field_table_internal::NamesAreUniqueIgnoringCase());
static_assert(kFields[FieldIndex("Satzart")].name == "Satzart");
static_assert(kFields[PathogenFieldIndex(13, PathogenField::kP)].name == "Zusatz_IgM_p");

}  // namespace vantora
