// What `updatefw flash` and `updatefw list` write about devices: the JSON objects of
// the machine-readable output and the lines of the text output, from the records of
// the flash engine. Pure functions, so the texts are tested without a device.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flash/FlashSession.h"

// "0xD1 bank 13", "0xDF", "0xD0 block 0"
std::string CommandName(const UpdateStep& step);

// The "sense" object: response code, key and its name, ASC/ASCQ and their name, raw bytes.
nlohmann::ordered_json SenseJson(const CommandFailure& failure);

// A "step" object of one command as it completed.
nlohmann::ordered_json StepJson(const DeviceRun& run, const StepReport& step);

// The identity object of a device ("vendor", "product", "revision", "removable",
// "peripheral_type"), or null when it did not answer.
nlohmann::ordered_json IdentityJson(const DeviceIdentity& identity);

// The location object of a device ("port", "usb_id", "serial"; usb_id null off USB).
nlohmann::ordered_json LocationJson(const DeviceLocation& location);

// The "return" object of a device that accepted every command: how it came back.
nlohmann::ordered_json ReturnJson(const DeviceRun& run);

// The failure report of a device whose sequence failed or that was refused: the
// line a user reads first, then the facts, then the device's probable state.
std::vector<std::string> FailureReportLines(const DeviceRun& run);

// One line for a device when it has finished (many devices, or no terminal):
// "E:  ACME Flash Stick 1.20  flashed in 1.23 s",
// "G:  ACME Flash Stick 1.20  failed at step 12/35 (0xD1 bank 8): ... (exit 5)",
// "H:  ACME Flash Stick 1.20  interrupted after step 10/35: partly written (exit 71)".
std::string DeviceResultLine(const DeviceRun& run);

// The device's identity, or its kind when it was not asked (or did not answer).
std::string WhoItIs(const DeviceRun& run);

// The state word of a device record: "refused", "skipped", "ready", "flashed", "failed",
// "interrupted".
const char* StateName(DeviceState state);

// The devices of a flash or a station as the summary counts them: flashed (every
// command accepted, and back where it was followed), failed (one that was to be
// flashed and failed, did not come back right, or was refused), skipped (one that was
// not to be flashed: another product than --expect, beyond watch's --count, and in
// watch a device that is not removable, such as the machine's own disks) and
// interrupted. One count for flash and watch alike.
struct DeviceTally {
  int flashed = 0, failed = 0, skipped = 0, interrupted = 0;
  // toFlash: the device was one the command meant to flash (every device flash is
  // given; in watch, a removable one).
  void Add(const DeviceRun& run, bool toFlash);
};
