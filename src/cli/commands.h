// The subcommands of vantora-cli. Each takes its arguments after the command word and returns
// the process exit status: 0 done, 1 usage or file error, 2 some input rejected.
#pragma once

#include <string>
#include <vector>

namespace vantora::cli {

using Args = std::vector<std::string>;

int RunEval(const Args& args);
int RunSvg(const Args& args);
int RunReport(const Args& args);
int RunArchive(const Args& args);
// Every reference rule a laboratory can choose, with its formula and source.
int RunRules(const Args& args);
// Results from the laboratory system in (hl7 import, hl7 listen) and out (hl7 export).
int RunHl7(const Args& args);
// The results of archived cases for the laboratory system. RunHl7Export takes the words after
// "hl7 export"; RunFhir those after "fhir" (its action, "export", first).
int RunHl7Export(const Args& args);
int RunFhir(const Args& args);

}  // namespace vantora::cli
