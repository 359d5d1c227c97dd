// Flashing one or many devices with the loaded firmware: the checks before anything
// is sent, then the window's update sequence on each device, many at once.
//
// The firmware is loaded once (LoadUpdateFile) before any device is touched; from
// then on its blocks are only read, by every device's worker at the same time. Each
// worker has its own handle, log, observer and record, and stops at its own first
// failure: a failure on one device never changes what another is sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/uUpdate.h"
#include "flash/CommandFailure.h"
#include "flash/DeviceCatalog.h"
#include "flash/DeviceHandle.h"
#include "flash/DeviceIdentity.h"
#include "flash/DeviceReturn.h"

struct FlashOptions {
  std::string expect;  // VENDOR[:PRODUCT[:REVISION]], or "" for any device
  bool allowFixedDisk = false;
  bool allowCdrom = false;
  bool allowMounted = false;
  bool skipMismatch = false;  // a device whose identity does not match is skipped, not refused
  int jobs = 0;               // devices in flight at most; 0 = all at once
  bool noLock = false;        // send without holding the device exclusively (--no-lock)
  LockPolicy lock;
  // After all 35 commands: how long to wait for each device to come back and answer
  // INQUIRY (0: not at all), and the revision it must then report ("" any).
  int returnTimeoutMs = 0;
  std::string expectRevision;
};

enum class DeviceState {
  Refused,      // a check failed before any vendor opcode: nothing was sent
  Skipped,      // not the expected device (--all-removable with --expect): nothing was sent
  Ready,        // checked, open and identified: the sequence may go out
  Flashed,      // all 35 commands were accepted
  Failed,       // a command was not accepted: the sequence stopped there
  Interrupted,  // told to stop: the command in flight completed, nothing more was sent
};

// One command as it went out and came back.
struct StepReport {
  UpdateStep step;
  std::string cdbHex;  // the 16 CDB bytes, "d10d0000..."
  int dataLength = 0;
  double milliseconds = 0;
  bool accepted = false;
  PassThroughResult result;
};

struct DeviceRun {
  FlashTarget target;
  DeviceIdentity identity;
  DeviceState state = DeviceState::Refused;
  int exitCode = 0;
  std::string reason;  // why it was refused or skipped, or what the failure was
  // What the operator can do about a right that was missing (lines; "" when no right
  // was missing). A refusal's reason ends with it too; a failure's report adds it.
  std::string advice;
  CommandFailure failure;        // the failed command's (or INQUIRY's) decoding
  int failedStep = 0;            // 1 to 35, 0 when none failed
  int lastStep = 0;              // the last step that completed (accepted), 0 to 35
  double seconds = 0;            // the sequence's time
  std::vector<std::string> log;  // this device's lines of the window's log
  DeviceHandle handle;           // open while Ready; closed when the run is done with it
  // Keeps others off the device from its check to its last command (PrepareDevice);
  // released before the handle is closed (declared after it, so gone first).
  std::shared_ptr<ExclusiveUse> hold;
  // How it came back after the last command (state Flashed). A device that did not
  // come back, or with another revision than expected, stays Flashed (every command
  // was accepted) with the failure's exitCode and reason.
  DeviceReturn returned;

  // What state the device is probably in after its sequence failed at failedStep,
  // or was interrupted after lastStep.
  std::string DeviceStateAdvice() const;
  // An interrupted device got a firmware block: from step 3 (block 0) on.
  bool PartlyWritten() const { return lastStep >= 3; }
  // Every command was accepted, but the device did not prove it runs (came back
  // late, with another revision) or the wait for it was stopped.
  bool ReturnUnproven() const { return state == DeviceState::Flashed && exitCode != 0; }
};

// Told of each device's progress, from its worker's thread: implementations must be
// safe to call from several threads at once. Each event is ignored unless overridden,
// so a FlashEvents itself is the listener that hears nothing.
class FlashEvents {
 public:
  virtual ~FlashEvents() = default;
  virtual void LogLine(const DeviceRun&, const std::string&) {}
  virtual void StepStarting(const DeviceRun&, const UpdateStep&) {}
  virtual void StepDone(const DeviceRun&, const StepReport&) {}
  virtual void DeviceFinished(const DeviceRun&) {}
  // Asked before each command and before a device is started: true stops every
  // device after the command it has in flight (Interrupted). Must be cheap.
  virtual bool StopRequested() { return false; }
};

// The checks before anything is sent, in this order: the device exists; its kind may
// be flashed (a removable device; a fixed disk or a CD-ROM drive only when allowed;
// never a network drive, a RAM disk, a drive letter without a volume or a device of
// unknown kind); nothing of it is mounted (unless allowed); it opens (68 for lack of
// rights); it is held exclusively, unless options.noLock (Windows: its volume locked
// and dismounted; Linux: its block device opened exclusively; 67 when another program
// uses it); it answers INQUIRY (the only command sent here); its identity matches
// options.expect. A device that passes is Ready and open.
DeviceRun PrepareDevice(DeviceCatalog& catalog, const FlashTarget& target,
                        const FlashOptions& options);

// PrepareDevice for each of targets, at most options.jobs at once: each device's
// checks wait for its own answers only. The runs are in the order of targets.
std::vector<DeviceRun> PrepareDevices(DeviceCatalog& catalog,
                                      const std::vector<FlashTarget>& targets,
                                      const FlashOptions& options);

// Sends the update sequence with blocks (blocks[n] for bank n) to every Ready device,
// at most options.jobs at once, then releases every hold and closes every handle that
// is open. With options.returnTimeoutMs, each device that accepted all 35 commands is
// then released and followed until it is back (AwaitReturn) in its own worker: one
// that does not come back delays no other; a stop request ends the wait. Returns when all are done;
// blocks are only read. Once events.StopRequested() says so, each device ends after its command in
// flight, and a device not started yet is not started (both Interrupted). A command refused for
// lack of a right gets catalog's advice in its reason.
void SendToDevices(std::vector<DeviceRun>& runs, const DownloadBlocks& blocks,
                   const FlashOptions& options, FlashEvents& events, DeviceCatalog& catalog);

// What SendToDevices does for each Ready device, in the caller's thread: the sequence
// (or Interrupted at once when a stop was requested), the wait for its return, then
// events.DeviceFinished. It leaves the handle and hold to the caller: a device that was
// followed has released them already. The per-device path of every command that flashes.
void FlashReadyDevice(DeviceRun& run, const DownloadBlocks& blocks, const FlashOptions& options,
                      FlashEvents& events, DeviceCatalog& catalog);
