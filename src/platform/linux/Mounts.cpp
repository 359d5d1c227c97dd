// The mount check: /proc/self/mountinfo against the device's block device numbers.
//
// A mountinfo line:
//   36 35 8:17 / /media/u/MY\040STICK rw,nosuid shared:1 - vfat /dev/sdb1 rw,...
//   (1)(2)(3)  (4)(5)                 (6)      (7...)   - (type) (source) (options)

#include "platform/linux/Mounts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace linuxsg {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be read gives "", which IdentitiesOf takes as no number to add.
std::string FirstLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a space, tab, line end or backslash in a path as \ooo.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs three octal digits after the backslash; anything shorter is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      // Three bits per digit: \040 is 0, 4, 0, so 4 << 3 = 32, a space.
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                (field[i + 3] - '0'));
      // Skips the three digits; the loop's own step then passes the backslash.
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

struct Identities {
  std::set<std::string> numbers;  // "8:16", "8:17", ...
  std::set<std::string> nodes;    // "/dev/sdb", "/dev/sdb1", ...
};

// The block device and its partitions, by number and by node.
Identities IdentitiesOf(const ScsiDevice& device, const std::string& sysfsRoot) {
  Identities ids;
  const fs::path blockDir = fs::path(sysfsRoot) / "block" / device.blockName;
  // Partition nodes are built beside the disk's node: /dev/sdb gives the folder /dev, and sdb1
  // becomes /dev/sdb1.
  const std::string nodeFolder = fs::path(device.blockNode).parent_path().string();
  ids.nodes.insert(device.blockNode);
  if (const std::string number = FirstLine(blockDir / "dev"); !number.empty())
    ids.numbers.insert(number);
  std::error_code error;
  for (fs::directory_iterator it(blockDir, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    // The disk's folder also holds folders that are not partitions, such as queue; only a
    // partition's folder has a "partition" file.
    if (!it->is_directory(kindError) || !fs::exists(it->path() / "partition", kindError)) continue;
    const std::string name = it->path().filename().string();
    ids.nodes.insert(nodeFolder + "/" + name);
    if (const std::string number = FirstLine(it->path() / "dev"); !number.empty())
      ids.numbers.insert(number);
  }
  return ids;
}

}  // namespace

std::vector<std::string> MountedPartitions(const ScsiDevice& device,
                                           const std::string& mountinfoPath,
                                           const std::string& sysfsRoot) {
  // Opened before the block name is looked at, so an unreadable table throws even for a device
  // without a block node.
  std::ifstream mountinfo(mountinfoPath);
  if (!mountinfo) {
    throw std::runtime_error("cannot read " + mountinfoPath + ": " + std::strerror(errno));
  }
  // With an empty name, IdentitiesOf would read the "block" folder itself instead of one device's
  // folder.
  if (device.blockName.empty()) return {};
  const Identities ids = IdentitiesOf(device, sysfsRoot);

  std::vector<std::string> mountPoints;
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, number, root, mountPoint, field;
    // A line with fewer than five fields has no mount point to report and is passed over.
    if (!(fields >> id >> parent >> number >> root >> mountPoint)) continue;
    // The optional fields end at "-"; then the type and the source.
    std::string type, source;
    // The loop also swallows the mount options: in the example above it reads "rw,nosuid",
    // "shared:1" and "-", leaving vfat and /dev/sdb1. Without a "-" the source stays empty and
    // only the number can match.
    while (fields >> field && field != "-") {
    }
    fields >> type >> source;
    if (ids.numbers.count(number) != 0 || ids.nodes.count(Unescaped(source)) != 0)
      mountPoints.push_back(Unescaped(mountPoint));
  }
  // getline stops at a read error just as at the end of the file. Without this test a table read
  // halfway would pass for a complete one.
  if (mountinfo.bad()) {
    throw std::runtime_error("cannot read " + mountinfoPath);
  }
  return mountPoints;
}

}  // namespace linuxsg
