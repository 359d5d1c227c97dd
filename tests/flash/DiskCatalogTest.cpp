// The drive-letter catalog's disks without a letter: which are listed, of what kind, and
// that a disk carrying a letter's volume is listed under its letter only. The devices are
// the simulated machine's; a thin kernel in front of it tells which disk each volume is
// on, as a real machine does (the simulated volumes are on disks of their own).

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flash/DeviceCatalog.h"
#include "sim/MachineDescription.h"
#include "sim/SimKernel.h"

namespace {

// The disk each volume is on ("E:" -> 2); a volume not in it does not tell.
std::map<std::string, DWORD> volumeDisks;
std::map<HANDLE, std::string> openedNames;

HANDLE CreateFileNoted(LPCSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD flags, HANDLE templateFile) {
  HANDLE handle = sim::SimulatedKernel().createFileA(fileName, access, share, security, disposition,
                                                     flags, templateFile);
  if (handle != INVALID_HANDLE_VALUE) openedNames[handle] = std::string(fileName).substr(4);
  return handle;
}

BOOL DeviceIoControlOnDisks(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
  const auto name = openedNames.find(device);
  if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER && name != openedNames.end() &&
      name->second.size() == 2) {
    const auto disk = volumeDisks.find(name->second);
    if (disk == volumeDisks.end()) return FALSE;
    STORAGE_DEVICE_NUMBER number{};
    number.DeviceType = FILE_DEVICE_DISK;
    number.DeviceNumber = disk->second;
    number.PartitionNumber = 1;
    std::memcpy(out, &number, sizeof number);
    *returned = sizeof number;
    return TRUE;
  }
  return sim::SimulatedKernel().deviceIoControl(device, code, in, inSize, out, outSize, returned,
                                                overlapped);
}

const platform::Kernel& DiskKernel() {
  static const platform::Kernel kernel = [] {
    platform::Kernel k = sim::SimulatedKernel();
    k.name = "simulated, volumes on its disks";
    k.createFileA = &CreateFileNoted;
    k.deviceIoControl = &DeviceIoControlOnDisks;
    return k;
  }();
  return kernel;
}

class DiskCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseKernel(DiskKernel()); }
  void TearDown() override {
    platform::UseKernel(sim::SimulatedKernel());
    sim::Machine::Instance().Reset();
    volumeDisks.clear();
    openedNames.clear();
  }
  // "NAME kind" for each target, in order.
  static std::vector<std::string> Listed(const std::string& description) {
    sim::ApplyMachineDescription(sim::ParseMachineDescription(description));
    DiskScan disks;
    disks.numbers = [] { return sim::Machine::Instance().DiskNumbers(); };
    std::vector<std::string> lines;
    for (const FlashTarget& target : MakeDriveLetterCatalog(nullptr, disks)->List()) {
      std::string line = target.name + " " + target.kind;
      for (const auto& [fact, value] : target.facts) line += ", " + fact + ": " + value;
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(DiskCatalogTest, ADiskWithALettersVolumeIsListedUnderTheLetterOnly) {
  volumeDisks = {{"C:", 0}, {"E:", 2}};
  EXPECT_EQ(Listed("drives=C:fixed,E:removable,PhysicalDrive0:fixed,PhysicalDrive1-3:removable"),
            (std::vector<std::string>{"C: fixed disk", "E: removable", "PhysicalDrive1 removable",
                                      "PhysicalDrive3 removable"}));
  EXPECT_TRUE(sim::Machine::Instance().OpenHandles().empty());
}

// Without knowing which disk a removable drive is on, every removable disk might be it:
// none of them is flashed (two names for one device would get two updates at once).
TEST_F(DiskCatalogTest, AnUntoldRemovableDriveKeepsTheRemovableDisksFromBeingFlashed) {
  volumeDisks = {{"C:", 0}};
  const std::string note = ", refused: may be the disk of E:, which did not tell its disk number";
  EXPECT_EQ(
      Listed("drives=C:fixed,E:removable,PhysicalDrive5:removable,PhysicalDrive6:fixed"),
      (std::vector<std::string>{"C: fixed disk", "E: removable", "PhysicalDrive5 unknown" + note,
                                "PhysicalDrive6 fixed disk"}));
}

// Which disks there are is asked only when some disk opens: a machine of letters alone
// sees the calls it always did.
TEST_F(DiskCatalogTest, LettersAloneAreListedAsBefore) {
  EXPECT_EQ(Listed("drives=C:fixed,E:removable"),
            (std::vector<std::string>{"C: fixed disk", "E: removable"}));
  EXPECT_EQ(sim::Machine::Instance().Calls(),
            (std::vector<std::string>{"GetLogicalDrives", "GetDriveTypeA C:\\ -> 3",
                                      "GetDriveTypeA E:\\ -> 2"}));
}

}  // namespace
