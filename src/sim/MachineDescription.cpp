// Reading a --simulate=MACHINE line and setting the simulated machine up by it.

#include "sim/MachineDescription.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "engine/uDrives.h"
#include "firmware/uCmd.h"
#include "scsi/Scsi.h"
#include "text/Split.h"

namespace sim {

namespace {

constexpr int kDownloadSteps = 3 + kBankCount;  // DF, DA, D0 and one D1 per bank
constexpr unsigned kMaxLatencyMs = 60000;
constexpr unsigned long kMaxPlugMs = 86400000;  // a day of a station's timeline

[[noreturn]] void Fail(const std::string& message) { throw std::invalid_argument(message); }

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An unsigned number in decimal, or in hex after 0x; false for anything else or
// beyond max.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Ten digits, leading zeros included, are enough for 4294967295, the largest 32-bit value.
  if (digits.empty() || digits.size() > 10) return false;
  for (char c : digits) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(hex ? std::isxdigit(u) : std::isdigit(u))) return false;
  }
  // value is written even when it turns out to be beyond max, so callers may use it only after a
  // true result.
  value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  return value <= max;
}

bool ParseHexByte(const std::string& text, uint8_t& value) {
  if (text.empty() || text.size() > 2) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  value = static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

// ---- drives ------------------------------------------------------------------------

struct NamedType {
  const char* name;
  UINT type;
};
// Names are in lower case because ParseDrive lowers the text before it compares. A new name also
// belongs in ParseDrive's message and in the help text.
constexpr NamedType kDriveTypes[] = {
    {"fixed", DRIVE_FIXED},   {"removable", DRIVE_REMOVABLE}, {"cdrom", DRIVE_CDROM},
    {"remote", DRIVE_REMOTE}, {"ramdisk", DRIVE_RAMDISK},     {"unknown", DRIVE_UNKNOWN},
};

struct NamedOpenError {
  const char* name;
  uint32_t error;
};
// No entry may hold error 0: ParseDrive takes an openError that is still 0 as an unknown option.
constexpr NamedOpenError kOpenErrors[] = {
    {"denied", 5},  // ERROR_ACCESS_DENIED: the process lacks the right to open the volume
    {"absent", 2},  // ERROR_FILE_NOT_FOUND: listed, but gone by the time it is opened
};

int LetterIndexOf(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

// The slots of "PhysicalDriveN" or of a range "PhysicalDriveN-M"; none for anything else.
std::vector<int> DiskSlotsOf(const std::string& name) {
  const std::size_t dash = name.find('-');
  const int first = SlotOfName(name.substr(0, dash));
  if (first < kLetterSlots) return {};
  if (dash == std::string::npos) return {first};
  const int last = SlotOfName("PhysicalDrive" + name.substr(dash + 1));
  if (last < first) return {};
  std::vector<int> slots;
  for (int slot = first; slot <= last; ++slot) slots.push_back(slot);
  return slots;
}

// "E:removable", "E:removable:denied" or "E:removable:in-use"; a disk without a letter
// "PhysicalDrive5:removable", or a range of them "PhysicalDrive1-64:removable".
std::vector<SimulatedDrive> ParseDrive(const std::string& item) {
  const std::vector<std::string> parts = SplitAt(item, ':');
  const std::string where = "drives: '" + item + "'";
  const std::string form =
      " is not LETTER:TYPE[:denied|:absent|:in-use] or PhysicalDriveN[-M]:TYPE[:...] (N <= M <= "
      "127)";
  if (parts.size() < 2 || parts.size() > 3) Fail(where + form);
  std::vector<int> slots;
  if (parts[0].size() == 1 && LetterIndexOf(parts[0][0]) >= 0) {
    const char letter = static_cast<char>('A' + LetterIndexOf(parts[0][0]));
    if (letter < kFirstListedLetter || letter > kLastListedLetter)
      Fail(where + ": " + letter +
           ": is never listed: updatefw, like the window, takes the drives C: to Y:");
    slots.push_back(letter - 'A');
  } else {
    slots = DiskSlotsOf(parts[0]);
    if (slots.empty()) Fail(where + form);
  }
  const bool disk = slots.front() >= kLetterSlots;
  SimulatedDrive drive;
  const std::string type = Lower(parts[1]);
  bool known = false;
  for (const NamedType& named : kDriveTypes) {
    if (type == named.name &&
        (!disk || named.type == DRIVE_REMOVABLE || named.type == DRIVE_FIXED)) {
      drive.type = named.type;
      known = true;
    }
  }
  if (!known && disk)
    Fail(where + ": a disk without a drive letter is removable or fixed, not '" + parts[1] + "'");
  if (!known)
    Fail(where + ": unknown drive type '" + parts[1] +
         "' (fixed, removable, cdrom, remote, ramdisk, unknown)");
  if (parts.size() == 3) {
    const std::string option = Lower(parts[2]);
    for (const NamedOpenError& named : kOpenErrors) {
      if (option == named.name) drive.openError = named.error;
    }
    drive.inUse = option == "in-use";
    if (drive.openError == 0 && !drive.inUse)
      Fail(where + ": unknown option '" + parts[2] + "' (denied, absent, in-use)");
  }
  std::vector<SimulatedDrive> drives;
  for (int slot : slots) {
    drive.slot = slot;
    drive.letter = slot < kLetterSlots ? static_cast<char>('A' + slot) : 0;
    drives.push_back(drive);
  }
  return drives;
}

// ---- device settings ---------------------------------------------------------------

struct NamedStatus {
  const char* name;
  uint8_t status;
};
constexpr NamedStatus kStatuses[] = {
    {"check", scsi::kStatusCheckCondition},
    {"busy", scsi::kStatusBusy},
    {"reservation", scsi::kStatusReservationConflict},
    {"task-set-full", scsi::kStatusTaskSetFull},
    {"aca-active", scsi::kStatusAcaActive},
    {"task-aborted", scsi::kStatusTaskAborted},
};

Identity ParseInquiry(const std::string& item, const std::string& value) {
  const std::vector<std::string> parts = SplitAt(value, ':');
  if (parts.size() != 3) Fail(item + ": not VENDOR:PRODUCT:REVISION");
  const scsi::InquiryTextField fields[3] = {scsi::kInquiryVendor, scsi::kInquiryProduct,
                                            scsi::kInquiryRevision};
  for (std::size_t i = 0; i < 3; ++i) {
    if (parts[i].size() > fields[i].width)
      Fail(item + ": the " + std::string(fields[i].name) + " has more than " +
           std::to_string(fields[i].width) + " characters");
    for (char c : parts[i]) {
      if (c < 0x20 || c > 0x7E) Fail(item + ": INQUIRY data is printable ASCII");
    }
  }
  return Identity{parts[0], parts[1], parts[2]};
}

std::vector<uint8_t> ParseSense(const std::string& item, const std::string& value) {
  const std::vector<std::string> parts = SplitAt(value, '/');
  uint8_t key = 0, asc = 0, ascq = 0;
  if (parts.size() != 3 || !ParseHexByte(parts[0], key) || !ParseHexByte(parts[1], asc) ||
      !ParseHexByte(parts[2], ascq))
    Fail(item + ": not KK/AA/QQ (sense key, ASC and ASCQ in hex)");
  if (key > 0x0F) Fail(item + ": the sense key is 0 to F");
  return FixedFormatSense(key, asc, ascq);
}

// Applies one key=value (or flag) item to the settings of its scope.
void ApplySetting(DeviceSettings& settings, const std::string& key, const std::string& value,
                  bool hasValue, const std::string& item) {
  auto once = [&](bool given) {
    if (given) Fail(item + ": " + key + " is given twice for the same devices");
  };
  auto needsValue = [&] {
    if (!hasValue || value.empty()) Fail(item + ": " + key + " needs a value");
  };
  unsigned long number = 0;
  if (key == "inquiry") {
    needsValue();
    once(settings.inquiry.has_value());
    settings.inquiry = ParseInquiry(item, value);
  } else if (key == "latency") {
    needsValue();
    once(settings.latencyMs.has_value());
    if (!ParseNumber(value, kMaxLatencyMs, number))
      Fail(item + ": the latency is 0 to " + std::to_string(kMaxLatencyMs) + " milliseconds");
    settings.latencyMs = static_cast<unsigned>(number);
  } else if (key == "fail-at") {
    needsValue();
    once(settings.failAt.has_value());
    if (!ParseNumber(value, static_cast<unsigned long>(kDownloadSteps), number) || number == 0)
      Fail(item + ": the step that fails is 1 to " + std::to_string(kDownloadSteps));
    settings.failAt = static_cast<int>(number);
  } else if (key == "status") {
    needsValue();
    once(settings.status.has_value());
    const std::string name = Lower(value);
    for (const NamedStatus& named : kStatuses) {
      if (name == named.name) settings.status = named.status;
    }
    if (!settings.status) {
      if (!ParseNumber(name, 0xFF, number) || name.rfind("0x", 0) != 0 || number == 0)
        Fail(item +
             ": unknown status (check, busy, reservation, task-set-full, aca-active, "
             "task-aborted, or 0xNN other than 0)");
      settings.status = static_cast<uint8_t>(number);
    }
  } else if (key == "sense") {
    needsValue();
    once(settings.sense.has_value());
    settings.sense = ParseSense(item, value);
  } else if (key == "call-fails") {
    once(settings.callFails.has_value());
    settings.callFails = Answer::kErrorIoDevice;
    if (hasValue) {
      if (!ParseNumber(value, 0xFFFFFFFFul, number) || number == 0)
        Fail(item + ": the Windows error is a number other than 0");
      settings.callFails = static_cast<uint32_t>(number);
    }
  } else if (key == "no-byte-count") {
    if (hasValue) Fail(item + ": no-byte-count takes no value");
    once(settings.noByteCount);
    settings.noByteCount = true;
  } else if (key == "reenumerate") {
    needsValue();
    once(settings.restartMs.has_value());
    const std::size_t colon = value.find(':');
    if (!ParseNumber(value.substr(0, colon), kMaxLatencyMs, number))
      Fail(item + ": the time away is 0 to " + std::to_string(kMaxLatencyMs) +
           " milliseconds (reenumerate=MS or MS:X:)");
    settings.restartMs = static_cast<unsigned>(number);
    if (colon != std::string::npos) {
      const std::string letter = value.substr(colon + 1);
      if ((letter.size() != 1 && !(letter.size() == 2 && letter[1] == ':')) ||
          LetterIndexOf(letter[0]) < 0)
        Fail(item + ": '" + letter + "' is not a drive letter (reenumerate=MS:X:)");
      settings.returnLetter = static_cast<char>('A' + LetterIndexOf(letter[0]));
    }
  } else if (key == "revision-after") {
    needsValue();
    once(settings.revisionAfter.has_value());
    if (value.size() > 4) Fail(item + ": the revision is up to 4 characters");
    settings.revisionAfter = value;
  } else if (key == "returns") {
    needsValue();
    once(settings.returns.has_value());
    const std::string answer = Lower(value);
    if (answer != "no" && answer != "yes") Fail(item + ": returns is no or yes");
    settings.returns = answer == "yes";
  } else if (key == "port" || key == "serial") {
    needsValue();
    std::optional<std::string>& field = key == "port" ? settings.port : settings.serial;
    once(field.has_value());
    if (value.size() > 64 || value.find_first_of(" \t") != std::string::npos)
      Fail(item + ": the " + key + " is up to 64 characters without blanks");
    field = value;
  } else {
    Fail("unknown key '" + key + "' in '" + item + "'");
  }
}

bool HasFaultKind(const DeviceSettings& settings) {
  return settings.status || settings.sense || settings.callFails || settings.noByteCount;
}

// The one way a scope's devices fail must be one way.
void CheckFaultKind(const DeviceSettings& settings, const std::string& scope) {
  const int kinds = (settings.status || settings.sense ? 1 : 0) + (settings.callFails ? 1 : 0) +
                    (settings.noByteCount ? 1 : 0);
  if (kinds > 1) Fail("status/sense, call-fails and no-byte-count exclude each other" + scope);
  if (settings.sense && settings.status && *settings.status != scsi::kStatusCheckCondition)
    Fail("sense goes with status=check" + scope);
}

// The settings a device ends up with: its own over the common ones.
DeviceSettings Merged(const MachineDescription& description, int slot) {
  DeviceSettings merged = description.everyDevice;
  const auto own = description.byDevice.find(slot);
  if (own == description.byDevice.end()) return merged;
  const DeviceSettings& device = own->second;
  if (device.inquiry) merged.inquiry = device.inquiry;
  if (device.latencyMs) merged.latencyMs = device.latencyMs;
  if (device.failAt) merged.failAt = device.failAt;
  if (device.port) merged.port = device.port;
  if (device.restartMs) {
    merged.restartMs = device.restartMs;
    merged.returnLetter = device.returnLetter;
  }
  if (device.revisionAfter) merged.revisionAfter = device.revisionAfter;
  if (device.returns) merged.returns = device.returns;
  if (device.serial) merged.serial = device.serial;
  if (HasFaultKind(device)) {
    merged.status = device.status;
    merged.sense = device.sense;
    merged.callFails = device.callFails;
    merged.noByteCount = device.noByteCount;
  }
  return merged;
}

std::vector<SimulatedDrive> DemoDrives() {
  return {{'C', 'C' - 'A', DRIVE_FIXED, 0},
          {'D', 'D' - 'A', DRIVE_CDROM, 0},
          {'E', 'E' - 'A', DRIVE_REMOVABLE, 0}};
}

// The plugging and unplugging of each device must alternate, one event at a time.
void CheckTimeline(const MachineDescription& description) {
  std::map<int, std::vector<PlugEvent>> bySlot;
  for (const PlugEvent& event : description.timeline) bySlot[event.slot].push_back(event);
  for (auto& [slot, events] : bySlot) {
    std::stable_sort(events.begin(), events.end(),
                     [](const PlugEvent& a, const PlugEvent& b) { return a.atMs < b.atMs; });
    const std::string name = NameOfSlot(slot);
    for (std::size_t i = 1; i < events.size(); ++i) {
      const std::string item = std::string(events[i].arrive ? "arrive=" : "remove=") +
                               std::to_string(events[i].atMs) + "@" + name;
      if (events[i].atMs == events[i - 1].atMs)
        Fail(item + ": " + name + " has another event at the same time");
      if (events[i].arrive == events[i - 1].arrive)
        Fail(item + ": " + name +
             (events[i].arrive ? " is already plugged in then (arrive="
                               : " is already gone then (remove=") +
             std::to_string(events[i - 1].atMs) + ")");
    }
  }
}

}  // namespace

MachineDescription ParseMachineDescription(const std::string& text) {
  MachineDescription description;
  bool drivesGiven = false;
  std::string listKey;  // the key whose list the items without '=' continue
  // The first item of each scope (0: every device) that says how its devices fail.
  std::map<int, std::string> faultItems;
  if (Trimmed(text).empty()) {
    description.drives = DemoDrives();
    return description;
  }
  for (const std::string& raw : SplitAt(text, ',')) {
    const std::string item = Trimmed(raw);
    if (item.empty()) Fail("an empty item in '" + text + "'");
    const std::size_t equals = item.find('=');
    std::string key = Lower(Trimmed(item.substr(0, equals)));
    std::string value = equals == std::string::npos ? "" : Trimmed(item.substr(equals + 1));
    const bool hasValue = equals != std::string::npos;

    // A flag may name its device too: "no-byte-count@G:".
    std::string& withDevice = hasValue ? value : key;
    const std::size_t at = withDevice.rfind('@');
    int device = -1;
    if (at != std::string::npos) {
      const std::string name = withDevice.substr(at + 1);
      const bool letter =
          (name.size() == 1 || (name.size() == 2 && name[1] == ':')) && LetterIndexOf(name[0]) >= 0;
      device = letter ? LetterIndexOf(name[0]) : SlotOfName(name);
      if (device < 0 || (!letter && device < kLetterSlots))
        Fail(item + ": '@" + name + "' is not a device (@X: or @PhysicalDriveN)");
      withDevice = Trimmed(withDevice.substr(0, at));
    }

    if (!hasValue && key != "call-fails" && key != "no-byte-count") {
      if (listKey.empty()) Fail("'" + item + "' is not key=value");
      if (device >= 0) Fail(item + ": drives take no @device");
      for (const SimulatedDrive& drive : ParseDrive(item)) description.drives.push_back(drive);
      continue;
    }
    listKey.clear();
    if (key == "drives") {
      if (device >= 0) Fail(item + ": drives take no @device");
      if (drivesGiven) Fail(item + ": drives is given twice");
      drivesGiven = true;
      listKey = key;
      if (!value.empty()) {
        for (const SimulatedDrive& drive : ParseDrive(value)) description.drives.push_back(drive);
      }
      continue;
    }
    if (key == "arrive" || key == "remove") {
      if (device < 0) Fail(item + ": " + key + " names its device (" + key + "=MS@X:)");
      unsigned long ms = 0;
      if (!ParseNumber(value, kMaxPlugMs, ms))
        Fail(item + ": the time is 0 to " + std::to_string(kMaxPlugMs) +
             " milliseconds after the start");
      description.timeline.push_back(PlugEvent{static_cast<unsigned>(ms), device, key == "arrive"});
      continue;
    }
    if ((key == "port" || key == "serial") && device < 0)
      Fail(item + ": " + key + " names its device (" + key +
           "=...@X:): two devices are never in "
           "one place");
    ApplySetting(device >= 0 ? description.byDevice[device] : description.everyDevice, key, value,
                 hasValue, item);
    if (key == "status" || key == "sense" || key == "call-fails" || key == "no-byte-count")
      faultItems.emplace(device, item);
  }
  if (!drivesGiven) description.drives = DemoDrives();

  // Whole-description rules: each letter once, each device named is a drive, each fault has its
  // step.
  std::set<int> seen;
  for (const SimulatedDrive& drive : description.drives) {
    if (!seen.insert(drive.slot).second)
      Fail("drives: " + NameOfSlot(drive.slot) + " is given twice");
  }
  CheckFaultKind(description.everyDevice, "");
  for (const auto& [slot, settings] : description.byDevice) {
    const std::string scope = " (@" + NameOfSlot(slot) + ")";
    if (seen.count(slot) == 0) Fail("@" + NameOfSlot(slot) + " is not one of the drives");
    CheckFaultKind(settings, scope);
  }
  for (const PlugEvent& event : description.timeline) {
    if (seen.count(event.slot) == 0)
      Fail(std::string(event.arrive ? "arrive" : "remove") + "=" + std::to_string(event.atMs) +
           "@" + NameOfSlot(event.slot) + ": " + NameOfSlot(event.slot) +
           " is not one of the drives");
  }
  CheckTimeline(description);
  std::set<int> returnSlots;
  for (const SimulatedDrive& drive : description.drives) {
    const DeviceSettings merged = Merged(description, drive.slot);
    if (!merged.returnLetter || *merged.returnLetter == drive.letter) continue;
    const char to = *merged.returnLetter;
    if (seen.count(to - 'A') != 0 || !returnSlots.insert(to - 'A').second)
      Fail(
          "reenumerate: " + NameOfSlot(drive.slot) + " comes back as " + to +
          ": which another drive has" +
          (!description.byDevice.count(drive.slot) || !description.byDevice.at(drive.slot).restartMs
               ? std::string(" (reenumerate without @X: is every drive's: give reenumerate=MS:") +
                     to + ":@X: for one drive)"
               : std::string()));
  }
  bool someDeviceHasItsStep = false;
  for (const auto& entry : description.byDevice)
    someDeviceHasItsStep |= entry.second.failAt.has_value();
  for (const SimulatedDrive& drive : description.drives) {
    const DeviceSettings merged = Merged(description, drive.slot);
    if (!HasFaultKind(merged) || merged.failAt) continue;
    const auto own = description.byDevice.find(drive.slot);
    const bool ownFault = own != description.byDevice.end() && HasFaultKind(own->second);
    std::string message =
        faultItems[ownFault ? drive.slot : -1] + " needs fail-at (the step that fails)";
    if (!ownFault && someDeviceHasItsStep) message += " for " + NameOfSlot(drive.slot);
    Fail(message);
  }
  return description;
}

DeviceBehaviour BehaviourOf(const MachineDescription& description, char letter) {
  return BehaviourOf(description, std::string(1, letter) + ":");
}

DeviceBehaviour BehaviourOf(const MachineDescription& description, const std::string& name) {
  const DeviceSettings settings = Merged(description, SlotOfName(name));
  DeviceBehaviour behaviour;
  if (settings.inquiry) behaviour.identity = *settings.inquiry;
  behaviour.latencyMs = settings.latencyMs.value_or(0);
  behaviour.failAt = settings.failAt.value_or(0);
  behaviour.port = settings.port.value_or("");
  behaviour.serial = settings.serial.value_or("");
  behaviour.revisionAfter = settings.revisionAfter.value_or("");
  behaviour.restarts = settings.restartMs.has_value();
  behaviour.restartMs = settings.restartMs.value_or(0);
  behaviour.returnLetter = settings.returnLetter.value_or(0);
  behaviour.returns = settings.returns.value_or(true);
  if (settings.callFails)
    behaviour.fault = Answer::CallFails(*settings.callFails);
  else if (settings.noByteCount)
    behaviour.fault = Answer::ByteCountUnset();
  else
    behaviour.fault = Answer::Status(settings.status.value_or(scsi::kStatusCheckCondition),
                                     settings.sense.value_or(std::vector<uint8_t>{}));
  return behaviour;
}

void ApplyMachineDescription(const MachineDescription& description) {
  Machine& machine = Machine::Instance();
  machine.Reset();
  for (const SimulatedDrive& drive : description.drives) {
    const std::string name = NameOfSlot(drive.slot);
    machine.AddDevice(name, drive.type);
    if (drive.openError != 0) machine.SetOpenFailure(name, drive.openError);
    if (drive.inUse) machine.SetInUse(name, true);
    machine.SetDeviceBehaviour(name, BehaviourOf(description, name));
  }
  machine.StartTimeline(description.timeline);
}

std::string MachineDescriptionHelp() {
  return "MACHINE is a comma-separated list of key=value items:\n"
         "  drives=X:TYPE[:OPTION],...  the drives, in this order (default: C:fixed,D:cdrom,"
         "E:removable);\n"
         "                              X is C to Y, the letters the window lists; or a disk\n"
         "                              without a drive letter, PhysicalDriveN:TYPE, or many\n"
         "                              of them, PhysicalDriveN-M:TYPE (N, M 0 to 127; TYPE\n"
         "                              removable or fixed), named @PhysicalDriveN below;\n"
         "                              TYPE fixed, removable, cdrom, remote, ramdisk, unknown;\n"
         "                              OPTION denied (the open fails, ERROR_ACCESS_DENIED) or\n"
         "                              absent (the open fails, ERROR_FILE_NOT_FOUND) or\n"
         "                              in-use (another program has files open on it: it opens,\n"
         "                              but its volume does not lock)\n"
         "  inquiry=VENDOR:PRODUCT:REV  what the devices answer INQUIRY with (up to 8, 16 and 4\n"
         "                              characters; default SIMUL:FLASH DEVICE:1.00)\n"
         "  latency=MS                  the time each command takes, 0 to 60000 (default 0)\n"
         "  fail-at=K                   the download command that fails, 1 to 35 (1 = 0xDF,\n"
         "                              2 = 0xDA, 3 = 0xD0, 4 + n = 0xD1 bank n; INQUIRY does not\n"
         "                              count); it fails with CHECK CONDITION and no sense data\n"
         "                              unless one of these says how:\n"
         "  status=STATUS               the SCSI status: check, busy, reservation, task-set-full,\n"
         "                              aca-active, task-aborted, or 0xNN\n"
         "  sense=KK/AA/QQ              CHECK CONDITION with fixed-format sense data: sense key,\n"
         "                              ASC and ASCQ in hex (e.g. 05/24/00)\n"
         "  call-fails[=WINERROR]       the call itself fails with this Windows error (default\n"
         "                              1117 ERROR_IO_DEVICE; 121 ERROR_SEM_TIMEOUT is a\n"
         "                              time-out)\n"
         "  no-byte-count               the call succeeds but leaves the byte count unset\n"
         "  port=PATH@X:                where X:'s device is plugged in, e.g. 1-4.3 or\n"
         "                              Windows's 1400-4.3 (default 1-N for the Nth letter:\n"
         "                              C: is 1-3; 2-N for PhysicalDriveN)\n"
         "  serial=TEXT@X:              X:'s serial number (default SIMN: C: is SIM3; SIMDN\n"
         "                              for PhysicalDriveN)\n"
         "  reenumerate=MS[:Y:]         after the last command (35) the device restarts: it is\n"
         "                              gone for MS (0 to 60000) milliseconds, then back under\n"
         "                              its letter or Y:\n"
         "  revision-after=REV          the revision INQUIRY reports after the last command\n"
         "  returns=no                  after the last command the device leaves for good\n"
         "  arrive=MS@X:                X:'s device is plugged in MS milliseconds after the\n"
         "                              start (when updatefw opens the machine); before its\n"
         "                              first arrival it is not there\n"
         "  remove=MS@X:                X:'s device is unplugged at MS; arrive and remove\n"
         "                              repeat and alternate per device (arrive=500@E:,\n"
         "                              remove=2000@E:,arrive=3000@E:): each arrival is a new\n"
         "                              plugging, its count of commands, revision and restart\n"
         "                              start again; port and serial stay the device's\n"
         "An item without '=' continues the drives list (drives=E:removable,F:removable).\n"
         "inquiry, latency, fail-at, the ways to fail and the restart may name one device with "
         "@X:\n"
         "or @PhysicalDriveN (fail-at=12@G:, sense=05/24/00@G:, latency=20@PhysicalDrive7);\n"
         "without it they apply to every device, and a device's own setting replaces the\n"
         "common one.\n";
}

}  // namespace sim
