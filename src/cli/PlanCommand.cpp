// updatefw plan FILE [--json]: the 35 commands an update with FILE sends, in order,
// with their CDBs and the CRC-32 of their data; nothing is sent.
#include <cstdio>
#include <memory>

#include "cli/Commands.h"
#include "cli/FirmwareFile.h"
#include "firmware/Crc32.h"
#include "firmware/HexFileText.h"
#include "firmware/Sha256.h"
#include "firmware/UpdatePlan.h"
#include "firmware/uCmd.h"
#include "text/NumberText.h"

namespace cli {
namespace {

struct PlanOptions {
  std::string file;
  bool json = false;
};

std::string CdbText(const UpdateStep& step, const char* separator) {
  return HexBytes(step.cdb.data(), step.cdb.size(), separator,
                  separator[0] ? HexCase::Upper : HexCase::Lower);
}

int RunPlan(const PlanOptions& options, CliStreams& io) {
  Output output(io, "plan", options.json);
  const FirmwareLoad load = LoadFirmwareFile(options.file);
  if (load.failure) return output.Fail(*load.failure);
  // What the loader drops without a word (all after a NUL byte) is told, beside the plan.
  std::vector<HexWarning> warnings;
  {
    rtl::TextBuffer bytes;
    if (auto failure = ReadFileBytes(options.file, bytes)) return output.Fail(*failure);
    warnings = HexTextWarnings(ExamineHexFileText(std::string_view(bytes.Data(), bytes.Size())));
  }

  Json steps = Json::array();
  for (const UpdateStep& step : UpdateSteps()) {
    Json row;
    row["step"] = step.number;
    row["name"] = step.Name();
    row["opcode"] = step.Opcode();
    row["cdb"] = CdbText(step, "");
    row["direction"] = step.sendsData ? "out" : "none";
    row["length"] = step.DataLength();
    if (step.sendsData) {
      row["block"] = step.block;
      row["crc32"] = Hex(Crc32((*load.blocks)[step.block], kBlockSize), 8, HexCase::Lower);
    } else {
      row["block"] = nullptr;
      row["crc32"] = nullptr;
    }
    steps.push_back(std::move(row));
  }

  if (output.Json()) {
    Json plan;
    plan["type"] = "plan";
    plan["file"] = options.file;
    plan["sent_sha256"] = ToHex(Sha256::Of(*load.blocks, sizeof *load.blocks));
    plan["steps"] = std::move(steps);
    Json warningObjects = Json::array();
    for (const HexWarning& warning : warnings) warningObjects.push_back(WarningJson(warning));
    plan["warnings"] = std::move(warningObjects);
    output.Write(plan);
    return static_cast<int>(ExitCode::Success);
  }

  WriteTextWarnings(io, warnings);
  std::ostream& out = output.Text();
  out << "plan for " << options.file << ": " << kUpdateStepCount << " commands, nothing sent\n";
  out << "step  name                  cdb                                              data\n";
  std::size_t index = 0;
  for (const UpdateStep& step : UpdateSteps()) {
    const Json& row = steps[index++];
    const std::string data = step.sendsData ? "out " + std::to_string(step.DataLength()) +
                                                  " crc32=" + row["crc32"].get<std::string>()
                                            : std::string("none");
    char line[160];
    std::snprintf(line, sizeof line, "%4d  %-20s  %s  %s\n", step.number, step.Name().c_str(),
                  CdbText(step, " ").c_str(), data.c_str());
    out << line;
  }
  return output.Finish(ExitCode::Success);
}

}  // namespace

void AddPlanCommand(CLI::App& program, CommandRun& selected) {
  auto options = std::make_shared<PlanOptions>();
  CLI::App* command = program.add_subcommand(
      "plan", "Load FILE and list the 35 commands an update would send, without sending any");
  command->add_option("FILE", options->file, "Intel HEX firmware file")
      ->required()
      ->check(NamesAFile());
  command->add_flag("-j,--json", options->json,
                    "Write one JSON object (JSON Lines) instead of text");
  command->callback([options, &selected] {
    selected = [options](CliStreams& io) { return RunPlan(*options, io); };
  });
}

}  // namespace cli
