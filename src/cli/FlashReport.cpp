#include "cli/FlashReport.h"

#include <sstream>

#include "cli/Output.h"
#include "text/NumberText.h"

namespace {

std::string Hex2(unsigned value) { return HexNumber(value & 0xFFu, 2); }

}  // namespace

std::string WhoItIs(const DeviceRun& run) {
  return run.identity.answered ? run.identity.Describe() : run.target.kind;
}

const char* StateName(DeviceState state) {
  switch (state) {
    case DeviceState::Refused: return "refused";
    case DeviceState::Skipped: return "skipped";
    case DeviceState::Ready: return "ready";
    case DeviceState::Flashed: return "flashed";
    case DeviceState::Failed: return "failed";
    case DeviceState::Interrupted: return "interrupted";
  }
  return "?";
}

// Only a step that sends data gets its name after the opcode; the others are shown by the opcode
// alone.
std::string CommandName(const UpdateStep& step) {
  std::string name = Hex2(step.Opcode());
  if (step.sendsData) name += " " + step.Name();
  return name;
}

// Without sense data the result is JSON null, so a failed step keeps its "sense" key and the
// reader sees that there was none.
nlohmann::ordered_json SenseJson(const CommandFailure& failure) {
  if (!failure.hasSense) return nullptr;
  const scsi::SenseInfo& sense = failure.sense;
  return {
      {"response_code", sense.responseCode},
      {"key", sense.key},
      {"key_name", scsi::SenseKeyName(sense.key)},
      {"asc", sense.asc},
      {"ascq", sense.ascq},
      {"asc_name", scsi::AscAscqName(sense.asc, sense.ascq)},
      {"raw", failure.senseHex},
  };
}

nlohmann::ordered_json StepJson(const DeviceRun& run, const StepReport& step) {
  nlohmann::ordered_json object = {
      {"type", "step"},
      {"device", run.target.name},
      {"step", step.step.number},
      {"opcode", step.step.Opcode()},
      {"bank", step.step.Opcode() == kOpcodeDownloadBank ? nlohmann::ordered_json(step.step.block)
                                                         : nlohmann::ordered_json(nullptr)},
      {"cdb", step.cdbHex},
      {"data_length", step.dataLength},
      {"milliseconds", step.milliseconds},
      {"outcome", step.accepted ? "accepted" : "failed"},
      {"status", step.result.callSucceeded && step.result.byteCountSet
                     ? nlohmann::ordered_json(scsi::StatusName(step.result.scsiStatus))
                     : nlohmann::ordered_json(nullptr)},
      {"status_code", step.result.callSucceeded && step.result.byteCountSet
                          ? nlohmann::ordered_json(step.result.scsiStatus)
                          : nlohmann::ordered_json(nullptr)},
  };
  if (!step.accepted) {
    const CommandFailure failure = DescribeFailure(step.result);
    object["error"] = failure.summary;
    object["exit_code"] = failure.exitCode;
    object["sense"] = SenseJson(failure);
    if (!step.result.callSucceeded) {
      object["platform_error"] = {{"code", step.result.failure.code},
                                  {"name", step.result.failure.codeName},
                                  {"text", step.result.failure.text},
                                  {"adapter", step.result.failure.adapterStatus}};
    }
  }
  return object;
}

nlohmann::ordered_json IdentityJson(const DeviceIdentity& identity) {
  if (!identity.answered) return nullptr;
  return {{"vendor", identity.vendor},
          {"product", identity.product},
          {"revision", identity.revision},
          {"removable", identity.removable},
          {"peripheral_type", identity.peripheralType}};
}

nlohmann::ordered_json LocationJson(const DeviceLocation& location) {
  return {{"port", location.port},
          {"usb_id", location.usbId.empty() ? nlohmann::ordered_json(nullptr)
                                            : nlohmann::ordered_json(location.usbId)},
          {"serial", location.serial}};
}

const char* ReturnOutcomeName(ReturnOutcome outcome) {
  switch (outcome) {
    case ReturnOutcome::NotAwaited: return "not-awaited";
    case ReturnOutcome::Back: return "back";
    case ReturnOutcome::NotBack: return "not-back";
    case ReturnOutcome::WrongRevision: return "wrong-revision";
    case ReturnOutcome::Stopped: return "stopped";
  }
  return "?";
}

nlohmann::ordered_json ReturnJson(const DeviceRun& run) {
  const DeviceReturn& back = run.returned;
  nlohmann::ordered_json object = {{"outcome", ReturnOutcomeName(back.outcome)}};
  if (back.outcome == ReturnOutcome::NotAwaited) return object;
  object["timeout_seconds"] = back.timeoutSeconds;
  object["followed_by"] = back.followedBy;
  object["left"] = back.left;
  object["seconds"] = back.seconds;
  object["revision_before"] = run.identity.revision;
  object["revision_after"] =
      back.after.answered ? nlohmann::ordered_json(back.after.revision) : nullptr;
  object["device_after"] = back.after.answered ? nlohmann::ordered_json(back.where.name) : nullptr;
  object["identity_after"] = IdentityJson(back.after);
  object["new_revision_seen"] = back.RevisionChanged(run.identity);
  return object;
}

std::vector<std::string> FailureReportLines(const DeviceRun& run) {
  std::vector<std::string> lines;
  if (run.ReturnUnproven()) {
    lines.push_back(run.reason);
    lines.push_back("location: " + cli::PrintableLine(run.target.location.Describe()));
    return lines;
  }
  if (run.state == DeviceState::Refused || run.state == DeviceState::Skipped) {
    lines.push_back(std::string(run.state == DeviceState::Skipped ? "skipped: " : "refused: ") +
                    run.reason);
    lines.push_back("nothing was sent to " + run.target.name +
                    (run.identity.answered ? " but INQUIRY" : ""));
    return lines;
  }
  if (run.state == DeviceState::Interrupted) {
    lines.push_back(run.reason);
    lines.push_back(run.DeviceStateAdvice());
    return lines;
  }
  if (run.state != DeviceState::Failed) return lines;
  const UpdateStep step = UpdateStepAt(run.failedStep);
  lines.push_back("step " + std::to_string(run.failedStep) + "/" +
                  std::to_string(kUpdateStepCount) + " (" + CommandName(step) + ") on " +
                  run.target.name + " was not accepted: " + run.failure.summary);
  if (run.failure.hasSense) {
    const scsi::SenseInfo& sense = run.failure.sense;
    // The pair's numbers, then its name when it has one (without, the name would be the numbers
    // again).
    std::string line = "sense: response code " + Hex2(sense.responseCode) + ", key " +
                       Hex2(sense.key) + " " + scsi::SenseKeyName(sense.key) + ", ASC " +
                       Hex2(sense.asc) + " ASCQ " + Hex2(sense.ascq);
    if (scsi::IsKnownAscAscq(sense.asc, sense.ascq))
      line += " " + scsi::AscAscqName(sense.asc, sense.ascq);
    lines.push_back(line);
  }
  if (!run.failure.senseHex.empty()) lines.push_back("sense bytes: " + run.failure.senseHex);
  // A right that was missing: what to do, a line each (a refusal has it in its reason).
  std::istringstream advice(run.advice);
  for (std::string line; std::getline(advice, line);) lines.push_back(line);
  lines.push_back(run.DeviceStateAdvice());
  return lines;
}

std::string DeviceResultLine(const DeviceRun& run) {
  std::string line = run.target.name + "  " + WhoItIs(run) + "  ";
  switch (run.state) {
    case DeviceState::Flashed:
      if (run.ReturnUnproven())
        return line + "flashed in " + Seconds(run.seconds) + ", then: " + run.reason + " (exit " +
               std::to_string(run.exitCode) + ")";
      if (run.returned.outcome == ReturnOutcome::Back)
        return line + "flashed in " + Seconds(run.seconds) + ", back: revision " +
               run.identity.revision + " -> " + run.returned.after.revision +
               (run.returned.RevisionChanged(run.identity) ? ""
                                                           : " (the new revision is not yet seen)");
      return line + "flashed in " + Seconds(run.seconds);
    case DeviceState::Failed:
      return line + "failed at step " + std::to_string(run.failedStep) + "/" +
             std::to_string(kUpdateStepCount) + " (" + CommandName(UpdateStepAt(run.failedStep)) +
             "): " + run.reason + " (exit " + std::to_string(run.exitCode) + ")";
    case DeviceState::Interrupted:
      return line +
             (run.lastStep == 0
                  ? std::string("interrupted before step 1: nothing sent")
                  : "interrupted after step " + std::to_string(run.lastStep) + "/" +
                        std::to_string(kUpdateStepCount) +
                        (run.PartlyWritten() ? ": partly written" : ": nothing written")) +
             " (exit " + std::to_string(run.exitCode) + ")";
    case DeviceState::Skipped: return line + "skipped: " + run.reason;
    case DeviceState::Refused:
      return line + "refused: " + run.reason + " (exit " + std::to_string(run.exitCode) + ")";
    case DeviceState::Ready: return line + "ready";
  }
  return line;
}

void DeviceTally::Add(const DeviceRun& run, bool toFlash) {
  if (run.state == DeviceState::Interrupted || run.returned.outcome == ReturnOutcome::Stopped)
    ++interrupted;
  else if (run.state == DeviceState::Failed || run.ReturnUnproven())
    ++failed;
  else if (run.state == DeviceState::Flashed)
    ++flashed;
  else if (run.state == DeviceState::Skipped || !toFlash)
    ++skipped;
  else
    ++failed;
}
