#include "engine/uUpdate.h"

#include <cstring>

namespace {

const char kDownloadFailed[] = "Download Bank fail!!! Exit update process...";

// The log line that reports a failure of this step's command.
const char* FailureLine(const UpdateStep& step) {
  switch (step.Opcode()) {
    case kOpcodeFirstInitial: return "Initial Cmd (0xdf) fail!!!";
    case kOpcodeSecondInitial: return "Initial Cmd (0xda) fail!!!";
    default: return kDownloadFailed;  // the same text for 0xD0 and every bank
  }
}

// Sends the step's command. Result: the commands' failed flag (nonzero = failure).
int SendStep(HANDLE device, const UpdateStep& step, const uint8_t (*blocks)[kBlockSize],
             PassThroughResult* result) {
  switch (step.Opcode()) {
    case kOpcodeFirstInitial:
    case kOpcodeSecondInitial: return SendInitialCmd(device, step.Opcode(), result);
    case kOpcodeDownloadFirstBlock: return DownloadFirstBlock(device, blocks[step.block], result);
    default: return DownloadBank(device, step.cdb[1], blocks[step.block], result);
  }
}

}  // namespace

bool LoadUpdateFile(const std::string& fileName, TStrings& log, ProgressHook progress) {
  log.Clear();
  // Whatever this file does not set goes to the device as 0x00, also where an
  // earlier run in this process loaded data.
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  std::memset(FwImage, 0, sizeof FwImage);

  log.Add("Start to Update FW Code :");
  log.Add(fileName);
  log.Add("");
  log.Add("Fetch the fw code...");

  if (FetchFwCode(fileName, progress, 0) == 0) {
    log.Add("Fetch the fw code fail!!!");
    return false;
  }
  log.Add("Fetch the fw code success!");
  log.Add("");
  return true;
}

int SendDownloadSequence(HANDLE device, const uint8_t (*blocks)[kBlockSize], TStrings& log,
                         UpdateObserver* observer) {
  PassThroughResult result;
  // Without an observer the commands go out exactly as the window sends them.
  PassThroughResult* detail = observer != nullptr ? &result : nullptr;
  // Strictly one after the other, each only after the previous one was accepted.
  // Only the banks get a line before they are sent; block 0 goes out twice, under
  // 0xD0 and again as bank 0.
  for (int number = 1; number <= kUpdateStepCount; ++number) {
    if (observer != nullptr && observer->StopBeforeNextStep()) return -number;
    const UpdateStep step = UpdateStepAt(number);
    if (step.Opcode() == kOpcodeDownloadBank)
      log.Add("Download Bank " + IntToStr(step.block) + "...");
    if (observer != nullptr) observer->StepStarting(step);
    // The commands return a failed flag: nonzero means the device did not accept it.
    const bool accepted = SendStep(device, step, blocks, detail) == 0;
    if (observer != nullptr) observer->StepDone(step, accepted, result);
    if (!accepted) {
      log.Add(FailureLine(step));
      return number;
    }
  }
  log.Add("");
  log.Add("Download Firmware Code success!!!");
  return 0;
}

void RunFirmwareUpdate(const std::string& fileName, HANDLE device, TStrings& log) {
  if (!LoadUpdateFile(fileName, log)) return;
  SendDownloadSequence(device, FwBlocks, log);
}
