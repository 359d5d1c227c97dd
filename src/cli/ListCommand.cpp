#include "cli/ListCommand.h"

#include <ostream>

#include "cli/FlashReport.h"
#include "flash/DeviceIdentity.h"

namespace {

struct ListedDevice {
  FlashTarget target;
  bool opened = false;
  platform::CallFailure openFailure;
  DeviceIdentity identity;
  CommandFailure inquiryFailure;
};

ListedDevice Examine(DeviceCatalog& catalog, const FlashTarget& target) {
  ListedDevice device;
  device.target = target;
  const HANDLE handle = catalog.Open(target);
  if (handle == INVALID_HANDLE_VALUE) {
    device.openFailure = platform::LastCallFailure();
    return device;
  }
  device.opened = true;
  device.identity = InquireIdentity(handle);
  if (!device.identity.answered) device.inquiryFailure = DescribeFailure(device.identity.result);
  CloseHandle(handle);
  return device;
}

std::string OpenFailureText(const platform::CallFailure& failure) {
  std::string text = failure.codeName.empty() ? "error " + std::to_string(failure.code) : failure.codeName;
  if (!failure.text.empty()) text += " " + failure.text;
  return text;
}

nlohmann::json DriveJson(const ListedDevice& device, bool preselected) {
  nlohmann::json object = {
      {"type", "drive"},
      {"device", device.target.name},
      {"path", device.target.openPath},
      {"kind", device.target.kind},
      {"removable", device.target.removable},
      {"preselected", preselected},
      {"opened", device.opened},
      {"identity", IdentityJson(device.identity)},
  };
  nlohmann::json facts = nlohmann::json::object();
  for (const auto& [name, value] : device.target.facts) facts[name] = value;
  if (!device.target.facts.empty()) object["facts"] = facts;
  if (!device.target.mountPoints.empty()) object["mounted_on"] = device.target.mountPoints;
  if (!device.opened) object["error"] = OpenFailureText(device.openFailure);
  else if (!device.identity.answered) object["error"] = "INQUIRY: " + device.inquiryFailure.summary;
  return object;
}

std::string DriveLine(const ListedDevice& device, bool preselected) {
  std::string line = device.target.name + "  " + device.target.kind;
  if (device.opened && device.identity.answered) {
    const DeviceIdentity& id = device.identity;
    line += "  \"" + id.vendor + "\" \"" + id.product + "\" \"" + id.revision + "\"";
    line += "  type " + std::to_string(id.peripheralType) + (id.removable ? ", removable medium" : "");
  } else if (device.opened) {
    line += "  no INQUIRY answer: " + device.inquiryFailure.summary;
  } else {
    line += "  does not open: " + OpenFailureText(device.openFailure);
  }
  for (const auto& [name, value] : device.target.facts) line += "  " + name + " " + value;
  if (!device.target.mountPoints.empty()) line += "  mounted on " + device.target.mountPoints.front();
  if (preselected) line += "  (the window preselects it)";
  return line;
}

}  // namespace

int RunList(DeviceCatalog& catalog, bool json, std::ostream& out) {
  const std::vector<FlashTarget> targets = catalog.List();
  const int preselected = catalog.Preselected();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ListedDevice device = Examine(catalog, targets[i]);
    const bool isPreselected = static_cast<int>(i) == preselected;
    if (json) {
      out << DriveJson(device, isPreselected).dump() << '\n';
    } else {
      out << DriveLine(device, isPreselected) << '\n';
    }
  }
  if (!json && targets.empty()) out << "no devices\n";
  out.flush();
  return 0;
}
