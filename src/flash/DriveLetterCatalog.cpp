// Drive letters, listed by the window's own code (uDrives), and the disks without one.

#include <atomic>
#include <cctype>
#include <cstddef>
#include <optional>
#include <set>
#include <utility>

#include "engine/uDrives.h"
#include "flash/DeviceCatalog.h"
#include "flash/DriveLocation.h"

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

FlashTarget TargetOf(const DriveEntry& entry, ListingLocator* locate) {
  FlashTarget target;
  if (locate != nullptr) target.location = locate->OfDrive(entry.letter);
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

// ---- disks without a drive letter ----------------------------------------------------

constexpr char kDiskPrefix[] = "PhysicalDrive";
constexpr int kMaxDiskNumber = 127;

// The number of "PhysicalDrive7" (any case, also "\\.\PhysicalDrive7"), or -1.
int DiskNumberOfName(std::string name) {
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  const std::size_t prefix = sizeof kDiskPrefix - 1;
  if (name.size() <= prefix || name.size() > prefix + 3) return -1;
  for (std::size_t i = 0; i < prefix; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) !=
        std::tolower(static_cast<unsigned char>(kDiskPrefix[i])))
      return -1;
  }
  int number = 0;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    number = number * 10 + (name[i] - '0');
  }
  if (name[prefix] == '0' && name.size() > prefix + 1) return -1;
  return number <= kMaxDiskNumber ? number : -1;
}

// What the storage descriptor tells of the device: removable medium or not; nothing
// when it does not answer.
std::optional<TargetKind> StorageKindOf(HANDLE handle) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_DEVICE_DESCRIPTOR descriptor{};
  DWORD returned = 0;
  if (DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &descriptor,
                      sizeof descriptor, &returned, nullptr) == 0 ||
      returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, CommandQueueing))
    return std::nullopt;
  // A disk that says its medium is removable; a USB hard disk does not, and is a fixed disk.
  return descriptor.RemovableMedia != 0 ? TargetKind::Removable : TargetKind::FixedDisk;
}

class DriveLetterCatalog : public DeviceCatalog {
 public:
  DriveLetterCatalog(LocatorFactory locate, DiskScan disks)
      : locate_(std::move(locate)), disks_(std::move(disks)) {}

  std::vector<FlashTarget> List() override {
    const DriveList drives = ListDrives();
    preselected_ = drives.preselected;
    const std::unique_ptr<ListingLocator> locator = locate_ ? locate_() : nullptr;
    std::vector<FlashTarget> targets;
    for (const DriveEntry& entry : drives.entries)
      targets.push_back(TargetOf(entry, locator.get()));
    AppendDisks(targets, locator.get());
    return targets;
  }

  FlashTarget Find(const std::string& name) override {
    const char letter = LetterOfName(name);
    FlashTarget missing;
    missing.name = letter != 0 ? std::string(1, letter) + ":" : name;
    if (const int disk = DiskNumberOfName(name); disk >= 0 && disks_.numbers) {
      missing.name = kDiskPrefix + std::to_string(disk);
      for (const FlashTarget& target : List()) {
        if (target.name == missing.name) return target;
      }
      return missing;
    }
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

  // The disks of disks_ that open, after the letters; none that carries a letter's volume.
  void AppendDisks(std::vector<FlashTarget>& targets, ListingLocator* locator) const {
    if (!disks_.numbers) return;
    std::vector<std::pair<DWORD, FlashTarget>> found;
    for (int number : disks_.numbers()) {
      FlashTarget disk;
      disk.name = kDiskPrefix + std::to_string(number);
      disk.openPath = "\\\\.\\" + disk.name;
      HANDLE handle = OpenForQuery(disk.openPath);
      if (handle == INVALID_HANDLE_VALUE) continue;  // no such disk
      const std::optional<TargetKind> kind = StorageKindOf(handle);
      CloseHandle(handle);
      // A disk that does not say what it is is never flashed.
      disk.SetKind(kind.value_or(TargetKind::Unknown));
      disk.exists = true;
      if (locator != nullptr) disk.location = locator->OfDisk(number);
      found.emplace_back(static_cast<DWORD>(number), std::move(disk));
    }
    if (found.empty()) return;
    // The disks under the letters' volumes: a device is flashed under one name only.
    std::set<DWORD> lettered;
    std::string untold;  // a removable drive that did not tell its disk
    for (const FlashTarget& target : targets) {
      if (target.type != TargetKind::Removable && target.type != TargetKind::FixedDisk) continue;
      const std::optional<StorageNumber> number = QueryStorageNumber(target.openPath);
      if (number && number->deviceType == FILE_DEVICE_DISK)
        lettered.insert(number->number);
      else if (target.removable && untold.empty())
        untold = target.name;
    }
    for (auto& [number, disk] : found) {
      if (lettered.count(number) != 0) continue;
      if (!untold.empty() && disk.removable) {
        // It may be the disk of that letter: flashed under both names at once, it
        // would get two updates interleaved.
        disk.SetKind(TargetKind::Unknown);
        disk.facts.push_back(
            {"refused", "may be the disk of " + untold + ", which did not tell its disk number"});
      }
      targets.push_back(std::move(disk));
    }
  }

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
  LocatorFactory locate_;
  DiskScan disks_;
  // Listed again by each device's worker while it waits for its device to come back.
  std::atomic<int> preselected_{-1};
};

}  // namespace

bool IsDiskWithoutLetter(const std::string& name) { return DiskNumberOfName(name) >= 0; }

std::vector<int> AllDiskNumbers() {
  std::vector<int> numbers;
  for (int number = 0; number <= kMaxDiskNumber; ++number) numbers.push_back(number);
  return numbers;
}

std::unique_ptr<DeviceCatalog> MakeDriveLetterCatalog(LocatorFactory locate, DiskScan disks) {
  return std::make_unique<DriveLetterCatalog>(std::move(locate), std::move(disks));
}
