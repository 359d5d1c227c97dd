/*
 * Lists the catalog's devices one at a time: each is opened, asked for its identity, and written
 * as a row before the next is touched. A device that does not open or answer still gets its row,
 * with the reason in it, and does not change the exit code. The JSON and text forms are built from
 * the same examined device, so a new fact usually needs a place in both.
 */
#include "cli/ListCommand.h"

#include <ostream>

#include "cli/Commands.h"
#include "cli/DevicePlatform.h"
#include "cli/FlashReport.h"
#include "cli/Output.h"
#include "flash/DeviceHandle.h"
#include "flash/DeviceIdentity.h"

namespace cli {
namespace {

// What one device showed. openFailure counts only when opened is false, and inquiryFailure only
// when the device opened but identity.answered is false.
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
  const DeviceHandle handle(catalog.Open(target));
  if (!handle.IsOpen()) {
    // Read straight after the failed open, before another system call can replace the error it
    // reports.
    device.openFailure = platform::LastCallFailure();
    return device;
  }
  device.opened = true;
  device.identity = InquireIdentity(handle.Get());
  if (!device.identity.answered) device.inquiryFailure = DescribeFailure(device.identity.result);
  return device;
}

// Prefers the error's name and falls back on its number: code 5 without a name gives "error 5",
// followed by the system's text if there is one.
std::string OpenFailureText(const platform::CallFailure& failure) {
  std::string text =
      failure.codeName.empty() ? "error " + std::to_string(failure.code) : failure.codeName;
  if (!failure.text.empty()) text += " " + failure.text;
  return text;
}

// The keys up to "location" are in every object, also for a device that did not open, whose
// identity is then the default one. "facts", "mounted_on" and "error" appear only when there is
// something to say, so a reader must allow for their absence.
Json DriveJson(const ListedDevice& device, bool preselected) {
  Json object = {
      {"type", "drive"},
      {"device", device.target.name},
      {"path", device.target.openPath},
      {"kind", device.target.kind},
      {"removable", device.target.removable},
      {"preselected", preselected},
      {"opened", device.opened},
      {"identity", IdentityJson(device.identity)},
      {"location", LocationJson(device.target.location)},
  };
  Json facts = Json::object();
  for (const auto& [name, value] : device.target.facts) facts[name] = value;
  if (!device.target.facts.empty()) object["facts"] = facts;
  if (!device.target.mountPoints.empty()) object["mounted_on"] = device.target.mountPoints;
  // At most one error is given, the earlier one: a device that did not open was never asked. The
  // "INQUIRY: " prefix tells the second case from the first.
  if (!device.opened)
    object["error"] = OpenFailureText(device.openFailure);
  else if (!device.identity.answered)
    object["error"] = "INQUIRY: " + device.inquiryFailure.summary;
  return object;
}

// Ends the identity part in one of three ways: the answer, no answer, or not opened. The facts,
// location and mount point follow in each case, since they come from the catalog and not from the
// device's answer.
std::string DriveLine(const ListedDevice& device, bool preselected) {
  std::string line = device.target.name + "  " + device.target.kind;
  if (device.opened && device.identity.answered) {
    const DeviceIdentity& id = device.identity;
    line += "  \"" + id.vendor + "\" \"" + id.product + "\" \"" + id.revision + "\"";
    line +=
        "  type " + std::to_string(id.peripheralType) + (id.removable ? ", removable medium" : "");
  } else if (device.opened) {
    line += "  no INQUIRY answer: " + device.inquiryFailure.summary;
  } else {
    line += "  does not open: " + OpenFailureText(device.openFailure);
  }
  // What sysfs says holds the device's own bytes (its INQUIRY text as it sent it): a
  // terminal gets them escaped, never a control sequence.
  for (const auto& [name, value] : device.target.facts)
    line += "  " + (value == kNoMedium
                        ? value
                        : name + " " + PrintableLine(value));  // "size 15.4 GB", "no medium"
  // The serial is the device's own bytes too.
  line += "  " + PrintableLine(device.target.location.Describe());
  // Only the first mount point is shown here, to keep the row short; the JSON form lists them all.
  if (!device.target.mountPoints.empty())
    line += "  mounted on " + PrintableLine(device.target.mountPoints.front());
  if (preselected) line += "  (the window preselects it)";
  return line;
}

}  // namespace

int RunList(DeviceCatalog& catalog, Output& output) {
  const std::vector<FlashTarget> targets = catalog.List();
  const int preselected = catalog.Preselected();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ListedDevice device = Examine(catalog, targets[i]);
    // Preselected gives a position in the list, not a device, so the loop has to keep the
    // catalog's order. A value such as -1 matches no position and marks no row.
    const bool isPreselected = static_cast<int>(i) == preselected;
    // The device's own bytes (sysfs has the raw INQUIRY text) need not be UTF-8: the
    // one writer of JSON makes any bytes valid JSON.
    if (output.Json()) {
      output.Write(DriveJson(device, isPreselected));
    } else {
      output.Text() << DriveLine(device, isPreselected) << '\n';
    }
  }
  // In JSON an empty list is simply no lines, so that each line remains a device.
  if (!output.Json() && targets.empty()) output.Text() << "no devices\n";
  output.Text().flush();
  return 0;
}

void AddListCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices) {
  auto json = std::make_shared<bool>(false);
  auto sysfsRoot = std::make_shared<std::string>();
  CLI::App* command = program.add_subcommand("list",
                                             "List the devices the window would list, with each "
                                             "one's answer to INQUIRY (nothing else is sent)");
  command->add_flag("-j,--json", *json,
                    "Write one JSON object per device (JSON Lines) instead of text");
#if defined(__linux__)
  // Only list takes another tree: flash must never trust a tree of someone's making
  // for its checks of what a device is.
  command->add_option("--sysfs-root", *sysfsRoot,
                      "Read the devices from this sysfs tree instead of /sys (for tests)");
#endif
  // json and sysfsRoot are captured as shared pointers because the run outlives this function.
  // selected and devices are captured by reference, so the caller must keep both alive until the
  // run is over.
  command->callback([json, sysfsRoot, &selected, &devices] {
    selected = [json, sysfsRoot, &devices](CliStreams& io) {
      Output output(io, "list", *json);
      std::optional<Failure> failure;
      // The sysfs tree is set on a copy, so the choice shared with the caller stays as it was.
      DeviceChoice choice = devices;
      choice.sysfsRoot = *sysfsRoot;
      std::unique_ptr<DeviceCatalog> catalog = OpenDevicePlatform(choice, failure);
      // Without a catalog, failure is expected to hold the reason and is read unchecked.
      if (!catalog) return output.Fail(*failure);
      RunList(*catalog, output);
      return *json ? 0 : output.Finish(ExitCode::Success);
    };
  });
}

}  // namespace cli
