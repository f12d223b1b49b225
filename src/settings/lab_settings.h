// The laboratory's settings: what a laboratory configures once and every report then uses (its
// name and address for the report header, its reference intervals, its method notes, the comment
// a new report starts with), kept in one TOML file.
//
// A complete file:
//
//   [laboratory]
//   name = "Neurochemistry Laboratory"
//   address = "University Hospital\nDepartment of Neurology\nMain Street 1, 12345 Town"
//   contact = "Phone +49 123 4567-890, csf-lab@example.org"
//   accreditation = "Accredited to ISO 15189 (D-ML-12345-01-00)"
//   logo = "/etc/vantora/logo.png"   # a PNG picture; relative to this file's folder; "" for none
//   default_comment = "Findings discussed with the ward."
//   erythrocyte_hint = 500           # erythrocytes per µl in CSF above which blood is suspected
//
//   [rules]                          # the reference rules (`vantora-cli rules` lists them all)
//   albumin = "1994"                 # upper limit of QAlb from 5 years: 1994, 2016 or 1993
//   infant = "steps"                 # below 5 years: the program's steps, or the month table
//   kappa = "6.1"                    # κ index cut-off: 6.1, 6.6, 12.6 or 14.6
//   igg_index = "0.7"                # upper limit of the IgG index: 0.7, 0.66 or 0.85
//   ai = "1.5"                       # antibody index of intrathecal synthesis
//
//   [intervals.cell_count]           # a bound is a number, or "none" for no bound
//   low = "none"
//   high = 4
//   unit = "/µl"
//
//   [intervals.total_protein]
//   low = 150
//   high = 450
//   unit = "mg/l"
//
//   [intervals.lactate]
//   low = 1.2
//   high = 2.1
//   unit = "mmol/l"
//
//   [intervals.igg_index]
//   high = 0.7
//   unit = ""
//
//   [methods]                        # one note per analyte; any of the keys below
//   albumin = "Nephelometry, BN ProSpec"
//   igg = "Nephelometry, BN ProSpec"
//   iga = "Nephelometry, BN ProSpec"
//   igm = "Nephelometry, BN ProSpec"
//   flc_kappa = "Turbidimetry, Optilite"
//   cells = "Fuchs-Rosenthal chamber"
//   protein = "Benzethonium chloride, photometric"
//   lactate = "Enzymatic, photometric"
//   ocb = "Isoelectric focusing with IgG immunoblot"
//
//   [local_codes]                    # the laboratory's own result codes -> field names
//   "ALB-L" = "ALB_C"
//
// A rule is named by its value as text or as a number (kappa = 6.6), optionally with the version
// ("6.6@1"); an unknown one is an error that lists the allowed values.
//
// Every key may be left out and then keeps its default (DefaultLabSettings), a bound of an
// interval too: a file that gives only `high = 400` for the total protein keeps the lower bound
// 150. Numbers may be written with or without a decimal point. Texts are TOML strings, so a line
// break in the address is "\n" in a basic string or a real one in a """multi-line""" string.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/rule_sets.h"

namespace vantora {

// A reference interval, printed beside a result. Both bounds belong to the interval.
struct ReferenceInterval {
  std::optional<double> low;   // none: no lower bound
  std::optional<double> high;  // none: no upper bound
  std::string unit;            // "" for a quantity without unit (an index)

  bool operator==(const ReferenceInterval&) const = default;
};

struct LabSettings {
  std::string name;            // the laboratory's name, first line of the report header
  std::string address;         // may hold line breaks
  std::string contact;         // phone, e-mail
  std::string accreditation;   // "Accredited to ISO 15189 (D-ML-12345-01-00)"
  std::filesystem::path logo;  // a PNG picture for the report header; empty: none
  // Analyte -> a note on the assay or method. Keys: albumin, igg, iga, igm, flc_kappa, cells,
  // protein, lactate, ocb (kMethodKeys).
  std::map<std::string, std::string> method_notes;
  ReferenceInterval cell_count;     // ≤ 4 /µl
  ReferenceInterval total_protein;  // 150 – 450 mg/l
  ReferenceInterval lactate;        // 1.2 – 2.1 mmol/l
  ReferenceInterval igg_index;      // ≤ 0.7
  // Erythrocytes per µl in CSF above which blood contamination of the sample is suggested.
  double erythrocyte_hint = 500;
  std::string default_comment;  // the report comment a new report starts with
  // The laboratory's own result codes -> field names. Read and kept for the interface to the
  // laboratory system, not interpreted here.
  std::map<std::string, std::string> local_codes;
  // The reference rules the laboratory has chosen: every case evaluated from now on is
  // evaluated with them and records them (core/rule_sets.h).
  RuleSet rules;

  bool operator==(const LabSettings&) const = default;
};

// The analytes a method note may be given for, in the order the file lists them.
inline constexpr const char* kMethodKeys[] = {"albumin", "igg",     "iga",     "igm", "flc_kappa",
                                              "cells",   "protein", "lactate", "ocb"};

// The longest text the file may hold for any one value, in characters.
inline constexpr std::size_t kMaxSettingsText = 2000;

// The settings of a laboratory that has configured nothing: no identity, no method notes, the
// reference intervals above, erythrocyte hint 500, no default comment, no local codes, the
// program's default rules.
LabSettings DefaultLabSettings();

// Reads `file`. A file that does not exist gives the defaults when `missing_ok`, else an error
// (kNotFound). Errors in the file (kInvalidInput) name the file, the line and the column, and
// what is wrong there: a TOML syntax error, a value of the wrong type, a negative or non-finite
// number, a lower bound above the upper one, an unknown key (a misspelt key never passes
// silently), a text longer than kMaxSettingsText characters, a logo that does not exist, is no
// whole PNG picture or is above 5000 pixels a side or 10 MB, an IgG index interval bound against
// its rule, a rule that is not in the table (the message lists the allowed values). A file that
// cannot be read: kIo. A relative logo path is taken from the file's folder, and the settings hold
// it so joined.
Result<LabSettings> ReadLabSettings(const std::filesystem::path& file, bool missing_ok);

// Writes `s` to `file`, complete or not at all: into a temporary file beside it, flushed to the
// disk, then renamed over the name (a symbolic link is followed and the file it names replaced;
// a replaced file keeps its permissions; a missing folder is created). Every key is written, so
// reading the file gives back exactly `s`, whatever the texts hold (quotes, backslashes, line
// breaks, control characters, any UTF-8). Settings the reader would refuse are not written
// (kInvalidInput, the same checks as ReadLabSettings). A folder or file that cannot be written:
// kReadOnly or kIo; the old file then stays as it was.
Status WriteLabSettings(const std::filesystem::path& file, const LabSettings& s);

// Where the settings live unless told otherwise: $VANTORA_SETTINGS, else
// $XDG_CONFIG_HOME/vantora/lab.toml (an absolute $XDG_CONFIG_HOME only, as XDG says), else
// ~/.config/vantora/lab.toml (the home folder from $HOME, else from the user database). Empty
// when there is no home folder either. Variables set to "" count as not set.
std::filesystem::path DefaultSettingsPath();
// Whether $VANTORA_SETTINGS names the settings file: a file named on purpose must exist, while
// the user's usual file may be missing.
bool SettingsNamedByEnvironment();

// The interval as a report prints it, both bounds inclusive: "150 – 450 mg/l" (an en dash),
// "≤ 4 /µl" with only an upper bound, "≥ 10 mg/l" with only a lower one, "≤ 0.7" without unit.
// Numbers in their shortest form. "" when the interval has no bound.
std::string IntervalText(const ReferenceInterval& r);

}  // namespace vantora
