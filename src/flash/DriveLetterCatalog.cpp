// Drive letters, listed by the window's own code (uDrives).

#include <atomic>
#include <cctype>
#include <utility>

#include "engine/uDrives.h"
#include "flash/DeviceCatalog.h"

namespace {

TargetKind KindOf(UINT driveType) {
  switch (driveType) {
    case DRIVE_REMOVABLE: return TargetKind::Removable;
    case DRIVE_FIXED: return TargetKind::FixedDisk;
    case DRIVE_CDROM: return TargetKind::CdRom;
    case DRIVE_REMOTE: return TargetKind::Network;
    case DRIVE_RAMDISK: return TargetKind::RamDisk;
    case DRIVE_NO_ROOT_DIR: return TargetKind::NoRootDir;
    default: return TargetKind::Unknown;
  }
}

FlashTarget TargetOf(const DriveEntry& entry, const DriveLocator& locate) {
  FlashTarget target;
  if (locate) target.location = locate(entry.letter);
  target.name = std::string(1, entry.letter) + ":";
  target.openPath = VolumePath(entry.letter);
  target.SetKind(KindOf(entry.type));
  target.exists = true;
  return target;
}

// "E", "e:", "E:\" name drive E:; anything else names no drive letter (0).
char LetterOfName(const std::string& name) {
  if (name.empty() || name.size() > 3 || !std::isalpha(static_cast<unsigned char>(name[0])))
    return 0;
  if (name.size() >= 2 && name[1] != ':') return 0;
  if (name.size() == 3 && name[2] != '\\' && name[2] != '/') return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
}

class DriveLetterCatalog : public DeviceCatalog {
 public:
  explicit DriveLetterCatalog(DriveLocator locate) : locate_(std::move(locate)) {}

  std::vector<FlashTarget> List() override {
    const DriveList drives = ListDrives();
    preselected_ = drives.preselected;
    std::vector<FlashTarget> targets;
    for (const DriveEntry& entry : drives.entries) targets.push_back(TargetOf(entry, locate_));
    return targets;
  }

  FlashTarget Find(const std::string& name) override {
    const char letter = LetterOfName(name);
    FlashTarget missing;
    missing.name = letter != 0 ? std::string(1, letter) + ":" : name;
    if (letter == 0) return missing;
    if (letter < kFirstListedLetter || letter > kLastListedLetter) {
      // The window never lists these (A: and B: are the floppy letters): neither does
      // this tool, so a name of one says so rather than "no such device".
      missing.outOfReach = missing.name +
                           " is not one of the drives updatefw flashes: it takes C: to Y:, the "
                           "drives the window lists";
      return missing;
    }
    for (const FlashTarget& target : List()) {
      if (target.name == missing.name) return target;
    }
    return missing;
  }

  int Preselected() override { return preselected_; }

  ExclusiveHold HoldExclusively(const FlashTarget& target, HANDLE handle,
                                const LockPolicy& policy) override {
    return LockAndDismountVolume(handle, target.name, policy);
  }

  std::string PermissionAdvice(const platform::CallFailure& /*failure*/, bool whileOpening,
                               const FlashTarget& /*target*/) override {
    return whileOpening ? "opening a volume for reading and writing needs administrator rights: "
                          "run updatefw from an elevated prompt (Run as administrator)"
                        : "the command was refused for lack of rights: run updatefw from an "
                          "elevated prompt (Run as administrator)";
  }

 private:
  DriveLocator locate_;
  // Listed again by each device's worker while it waits for its device to come back.
  std::atomic<int> preselected_{-1};
};

}  // namespace

std::unique_ptr<DeviceCatalog> MakeDriveLetterCatalog(DriveLocator locate) {
  return std::make_unique<DriveLetterCatalog>(std::move(locate));
}
