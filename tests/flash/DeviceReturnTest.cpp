// Finding a device again after its last command: by its port, else its serial, never
// by its model; among the units behind one port, by its own unit. The devices answer
// from the simulated machine; the catalog says where each one is.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash/DeviceReturn.h"
#include "sim/SimMachine.h"

namespace {

sim::Machine& machine() { return sim::Machine::Instance(); }

// A catalog whose devices are the simulated drives, at the places a test gives.
class PlacedCatalog : public DeviceCatalog {
 public:
  struct Place {
    char letter;
    std::string port, serial, unit;
  };
  explicit PlacedCatalog(std::vector<Place> places) : places_(std::move(places)) {}
  std::vector<FlashTarget> List() override {
    std::vector<FlashTarget> targets;
    for (const Place& place : places_) targets.push_back(TargetOf(place));
    return targets;
  }
  FlashTarget Find(const std::string&) override { return {}; }
  std::string PermissionAdvice(const platform::CallFailure&, bool, const FlashTarget&) override {
    return "";
  }
  static FlashTarget TargetOf(const Place& place) {
    FlashTarget target;
    target.name = std::string(1, place.letter) + ":";
    target.openPath = std::string("\\\\.\\") + place.letter + ":";
    target.exists = true;
    target.SetKind(TargetKind::Removable);
    if (!place.port.empty()) target.location.port = place.port;
    if (!place.serial.empty()) target.location.serial = place.serial;
    if (!place.unit.empty()) target.facts.push_back({"hctl", "6:0:0:" + place.unit});
    return target;
  }

 private:
  std::vector<Place> places_;
};

class NeverStop : public ReturnWatch {
 public:
  bool StopRequested() override { return false; }
};

DeviceIdentity Before() {
  DeviceIdentity identity;
  identity.answered = true;
  identity.vendor = "SIMUL";
  identity.product = "FLASH DEVICE";
  identity.revision = "1.00";
  return identity;
}

struct Case {
  const char* what;
  std::vector<PlacedCatalog::Place> now;  // where the devices are after the restart
  PlacedCatalog::Place before;            // where the flashed one was
  const char* foundAs;                    // "" when it must not be found
};

TEST(DeviceReturn, FindsTheSameDeviceAndNoOther) {
  const Case cases[] = {
      {"same port, another name",
       {{'F', "1-4.3", "A1", ""}, {'G', "1-2", "B2", ""}},
       {'E', "1-4.3", "A1", ""},
       "F:"},
      {"moved to another port: by its serial",
       {{'G', "1-2", "B2", ""}, {'H', "1-7", "A1", ""}},
       {'E', "1-4.3", "A1", ""},
       "H:"},
      {"another device in its port (its serial differs)",
       {{'F', "1-4.3", "Z9", ""}},
       {'E', "1-4.3", "A1", ""},
       ""},
      {"only identical devices elsewhere",
       {{'G', "1-2", "B2", ""}, {'H', "1-3", "C3", ""}},
       {'E', "1-4.3", "A1", ""},
       ""},
      {"two units behind the port: its own unit",
       {{'F', "1-4.3", "", "0"}, {'G', "1-4.3", "", "1"}},
       {'E', "1-4.3", "", "1"},
       "G:"},
      {"two units that nothing tells apart",
       {{'F', "1-4.3", "", ""}, {'G', "1-4.3", "", ""}},
       {'E', "1-4.3", "", ""},
       ""},
      {"no port and no serial known: its name alone",
       {{'E', "", "", ""}, {'F', "", "", ""}},
       {'E', "", "", ""},
       "E:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine().Reset();
    for (char letter : {'E', 'F', 'G', 'H'}) machine().AddDrive(letter, DRIVE_REMOVABLE);
    PlacedCatalog catalog(c.now);
    NeverStop watch;
    const DeviceReturn back = AwaitReturn(catalog, PlacedCatalog::TargetOf(c.before), Before(), "",
                                          std::string(c.foundAs).empty() ? 100 : 5000, watch);
    if (std::string(c.foundAs).empty()) {
      EXPECT_EQ(back.outcome, ReturnOutcome::NotBack);
      // Nothing was asked of a device that is not the one.
      EXPECT_EQ(machine().Requests().size(), 0u);
    } else {
      EXPECT_EQ(back.outcome, ReturnOutcome::Back);
      EXPECT_EQ(back.where.name, c.foundAs);
      EXPECT_EQ(machine().ConversationOn(c.foundAs[0]).size(), 1u);  // one INQUIRY
    }
  }
}

// A serial another device had too tells the device from none: without a port it is
// found by its name alone, and never as one of the others, whatever they answer.
TEST(DeviceReturn, ASharedSerialFindsItByItsNameAndNeverAsTheOther) {
  const Case cases[] = {
      {"its twin alone is there", {{'F', "", "X", ""}}, {'E', "", "X", ""}, ""},
      {"back under its own name",
       {{'E', "", "X", ""}, {'F', "", "X", ""}},
       {'E', "", "X", ""},
       "E:"},
      {"a device of its serial under a new name",
       {{'G', "", "X", ""}, {'F', "", "X", ""}},
       {'E', "", "X", ""},
       ""},
      {"its port known: by the port, the twin's name aside",
       {{'F', "1-2", "X", ""}},
       {'E', "1-2", "X", ""},
       "F:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine().Reset();
    for (char letter : {'E', 'F', 'G'}) machine().AddDrive(letter, DRIVE_REMOVABLE);
    PlacedCatalog catalog(c.now);
    FlashTarget before = PlacedCatalog::TargetOf(c.before);
    before.serialSharedWith = {"F:"};
    NeverStop watch;
    const bool found = std::string(c.foundAs).empty() == false;
    const DeviceReturn back = AwaitReturn(catalog, before, Before(), "", found ? 5000 : 100, watch);
    EXPECT_EQ(back.outcome, found ? ReturnOutcome::Back : ReturnOutcome::NotBack);
    if (found) {
      EXPECT_EQ(back.where.name, c.foundAs);
    } else {
      EXPECT_EQ(machine().Requests().size(), 0u);  // none of the others was asked
    }
    if (!before.location.PortKnown()) {
      EXPECT_EQ(back.followedBy, "name E: (its serial X is shared with F:)");
    }
  }
}

}  // namespace
