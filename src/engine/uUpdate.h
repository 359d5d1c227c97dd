// The firmware update procedure: from a chosen HEX file to the last bank sent.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/UpdatePlan.h"
#include "firmware/uCmd.h"
#include "firmware/uSCSI.h"
#include "platform/WinApi.h"
#include "platform/vcl/Classes.h"

// Runs one update on device: clears the log and the buffers, loads fileName, then
// sends 0xDF, 0xDA, 0xD0 with block 0 and 0xD1 for banks 0 to 31, stopping at the
// first failure. Every step and every failure is a line of log; nothing is returned.
// Errors of the loader (EFOpenError, EConvertError, ...) pass through uncaught.
// It is LoadUpdateFile followed, when that loaded the file, by SendDownloadSequence
// with FwBlocks.
void RunFirmwareUpdate(const std::string& fileName, HANDLE device, TStrings& log);

// Nothing around an update.
struct NothingAround {};

// The button's order: show the chooser; on cancel return having touched nothing
// (log, buffers, device); otherwise run the update on the chosen file.
// Chooser needs bool Execute() and a FileName() with the full path. Around: made
// before the update and destroyed after it (the machine kept awake), nothing more.
template <class Around = NothingAround, class Chooser>
void ChooseFileAndRunUpdate(Chooser& chooser, HANDLE device, TStrings& log) {
  if (!chooser.Execute()) return;
  [[maybe_unused]] const Around around{};
  RunFirmwareUpdate(chooser.FileName(), device, log);
}

// ---- the two halves of an update, for the command-line tool ----------------------

// The first half: clears the log, FwBlocks and FwImage, writes the first four lines,
// loads fileName with FetchFwCode (progress is handed to it) and writes the line of
// its verdict ("Fetch the fw code success!" and an empty line, or the failure line).
// Result: true when the file was loaded. Errors of the loader pass through uncaught.
bool LoadUpdateFile(const std::string& fileName, TStrings& log,
                    ProgressHook progress = ProgressStub);

// The 32 download blocks of an update, blocks[n] for bank n (FwBlocks, or a copy).
using DownloadBlocks = uint8_t[kBankCount][kBlockSize];

// Told of every command as it is sent, with what came back (the tool's reports; the
// window has none). Called on the sending thread.
class UpdateObserver {
 public:
  virtual ~UpdateObserver() = default;
  // Before the command goes out (after its log line, if it has one).
  virtual void StepStarting(const UpdateStep& step) = 0;
  // After it came back: accepted means GOOD status; result holds the rest.
  virtual void StepDone(const UpdateStep& step, bool accepted, const PassThroughResult& result) = 0;
  // Asked before each step, ahead of its log line: true ends the sequence there, with
  // nothing more sent and no line written (the command before it has completed).
  virtual bool StopBeforeNextStep() { return false; }
};

// The second half: sends the 35 commands with the given blocks (blocks[n] for bank n,
// blocks[0] also under 0xD0) to device, one after the other, stopping at the first
// failure, with the log lines of the window. Reads blocks only, so several devices
// may be sent the same blocks at once, each with its own log and observer.
// Result: 0 when all 35 were accepted, otherwise the number of the step that failed,
// or minus the number of the step the observer stopped the sequence before.
int SendDownloadSequence(HANDLE device, const uint8_t (*blocks)[kBlockSize], TStrings& log,
                         UpdateObserver* observer = nullptr);
