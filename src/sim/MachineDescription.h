// A simulated machine described in one line, for updatefw --simulate=MACHINE: its drives,
// what their devices answer INQUIRY with, how fast they are and where they fail.
//
// MACHINE is a comma-separated list of key=value items (MachineDescriptionHelp() lists the
// keys). A device's fault, latency or identity may name the device: "fail-at=12@G:",
// "latency=20@PhysicalDrive7";
// without one it applies to every device, and a device's own setting takes the place
// of the common one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimMachine.h"

namespace sim {

// One device place of the machine: a drive letter, or a disk without one.
struct SimulatedDrive {
  char letter = 0;  // 'A' to 'Z'; 0 for a disk without a letter
  int slot = -1;    // its place on the machine (sim::SlotOfName)
  UINT type = DRIVE_REMOVABLE;
  uint32_t openError = 0;  // 0: it opens; else the Windows error CreateFileA fails with
  bool inUse = false;      // another program has files open on it: its volume does not lock
};

// What the description says about the devices of one scope (every device, or one), key by key.
struct DeviceSettings {
  std::optional<Identity> inquiry;
  std::optional<unsigned> latencyMs;
  std::optional<int> failAt;  // the download command that fails, 1 to 35
  // How it fails; one of these, or none of them for CHECK CONDITION without sense.
  // Given for a device, they replace the ones given for every device, as a whole.
  std::optional<uint8_t> status;              // status=..., a SCSI status other than GOOD
  std::optional<std::vector<uint8_t>> sense;  // sense=KK/AA/QQ as fixed-format sense data
  std::optional<uint32_t> callFails;          // call-fails[=WINERROR]
  bool noByteCount = false;                   // no-byte-count
  std::optional<std::string> port;            // port=1-4.3@X: (one device's only)
  std::optional<std::string> serial;          // serial=TEXT@X: (one device's only)
  std::optional<unsigned> restartMs;          // reenumerate=MS[:Y:]
  std::optional<char> returnLetter;           // the Y: of reenumerate=MS:Y:
  std::optional<std::string> revisionAfter;   // revision-after=REV
  std::optional<bool> returns;                // returns=no|yes
};

struct MachineDescription {
  // In the order given; the demo machine's (C: fixed, D: CD-ROM, E: removable) when
  // the description has no drives key.
  std::vector<SimulatedDrive> drives;
  DeviceSettings everyDevice;
  std::map<int, DeviceSettings> byDevice;  // by slot (sim::SlotOfName)
  // arrive= and remove=, in the order given (the machine orders them by time).
  std::vector<PlugEvent> timeline;
};

// Reads MACHINE ("" is the demo machine, without faults). Throws std::invalid_argument
// for a usage error, with a message that names the item and what is wrong with it.
MachineDescription ParseMachineDescription(const std::string& description);

// How the device behind drive letter behaves under description (its own settings over the
// common ones).
DeviceBehaviour BehaviourOf(const MachineDescription& description, char letter);
DeviceBehaviour BehaviourOf(const MachineDescription& description, const std::string& name);

// Resets Machine::Instance() to the machine description describes and starts its
// timeline: the times of arrive= and remove= count from this call.
void ApplyMachineDescription(const MachineDescription& description);

// The keys and their values, for --help.
std::string MachineDescriptionHelp();

}  // namespace sim
