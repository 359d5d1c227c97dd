// The main window on the simulated machine: the drive list, the device it opens and
// closes, the failure box, and the button's update from the file choice to the log.
// On Windows (under Wine) the window and its controls are real, hidden windows.
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/uMain.h"
#include "firmware/TestFiles.h"
#include "sim/SimMachine.h"

namespace {

// Runs the program's main window against the in-process simulated machine and compares what both
// recorded. The machine is one shared instance, so each test starts from a reset, adds its drives
// and only then creates the window, because the drive list is built and the preselected device
// opened during creation. Picks and presses then call the form's handlers directly. The results
// are read from the machine's calls, open handles, message boxes and device requests, and from the
// form's list and log. The button tests add a HEX file on disk and scripted answers for the file
// dialog.
const char kCaption[] = "Update Fw Program";
const char kConnectFailed[] = "Can not connect device.";

// Copies the strings into a vector, so one comparison covers count, order and text, and a failure
// prints the whole list.
std::vector<std::string> Lines(const TStrings& strings) {
  std::vector<std::string> lines;
  for (int i = 0; i < strings.Count(); ++i) lines.push_back(strings[i]);
  return lines;
}

// The kernel calls from index `from` on.
std::vector<std::string> CallsFrom(std::size_t from) {
  const auto& calls = sim::Machine::Instance().Calls();
  // An index equal to the number of calls gives an empty list; a larger one would start past the
  // end, so pass a size taken earlier from the same log.
  return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end());
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_.Reset(); }
  // A hook may capture a test's locals by reference. Those are gone by now, while the machine
  // lives on and the window is destroyed only after this, so the hook has to go first.
  void TearDown() override { machine_.SetMessageBoxHook(nullptr); }

  // Creates the window as Application->CreateForm does: layout, windows, FormCreate.
  void OpenMainWindow() {
    // The pointer is stored before AfterConstruction runs, so a message box hook that fires during
    // creation can already use form_. On a second call the old window is destroyed only once the
    // new object is constructed.
    form_ = std::make_unique<TfmMain>(nullptr);
    form_->AfterConstruction();
  }

  std::vector<std::string> Entries() const { return Lines(*form_->cbDisk->Items); }

  // The operator picks the entry at index.
  void Pick(int index) {
    // Setting the index in code does not raise OnChange, so the handler has to be called by hand
    // to act as the operator's pick.
    form_->cbDisk->SetItemIndex(index);
    form_->cbDiskChange(form_->cbDisk);
  }

  sim::Machine& machine_ = sim::Machine::Instance();
  std::unique_ptr<TfmMain> form_;
};

TEST_F(MainWindowTest, ListsEachDriveWithItsKindAndOpensTheLastRemovable) {
  machine_.AddDrive('C', DRIVE_FIXED);
  machine_.AddDrive('D', DRIVE_CDROM);
  machine_.AddDrive('E', DRIVE_REMOVABLE);
  machine_.AddDrive('G', DRIVE_REMOVABLE);
  machine_.AddDrive('K', DRIVE_UNKNOWN);
  machine_.AddDrive('L', DRIVE_NO_ROOT_DIR);
  machine_.AddDrive('N', DRIVE_REMOTE);
  machine_.AddDrive('R', DRIVE_RAMDISK);
  OpenMainWindow();

  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"C:\\  [fixed disk]", "D:\\  [CD Rom]", "E:\\  [Removable]",
                                      "G:\\  [Removable]", "K:\\", "L:\\", "N:\\", "R:\\"}));
  EXPECT_EQ(form_->cbDisk->ItemIndex(), 3);
  EXPECT_EQ(machine_.OpenedPaths(), std::vector<std::string>{"\\\\.\\G:"});
  EXPECT_EQ(machine_.OpenHandles().size(), 1u);
  EXPECT_TRUE(machine_.MessageBoxes().empty());
  EXPECT_TRUE(machine_.Unmet().empty()) << machine_.Unmet().front();
}

TEST_F(MainWindowTest, LettersABAndZAreNeverListedAndYIs) {
  machine_.AddDrive('A', DRIVE_REMOVABLE);
  machine_.AddDrive('B', DRIVE_REMOVABLE);
  machine_.AddDrive('X', DRIVE_REMOVABLE);
  machine_.AddDrive('Y', DRIVE_REMOVABLE);
  machine_.AddDrive('Z', DRIVE_REMOVABLE);
  OpenMainWindow();

  EXPECT_EQ(Entries(), (std::vector<std::string>{"X:\\  [Removable]", "Y:\\  [Removable]"}));
  EXPECT_EQ(form_->cbDisk->Text(), "Y:\\  [Removable]");
  EXPECT_EQ(machine_.OpenedPaths(), std::vector<std::string>{"\\\\.\\Y:"});
  // The skipped letters must not even be asked for their type; a filter applied after the query
  // would pass the list check above but fail here.
  for (const std::string& call : machine_.Calls()) {
    EXPECT_EQ(call.find("GetDriveTypeA A:"), std::string::npos);
    EXPECT_EQ(call.find("GetDriveTypeA B:"), std::string::npos);
    EXPECT_EQ(call.find("GetDriveTypeA Z:"), std::string::npos);
  }
}

// Without a removable drive nothing is selected, opened or shown, whatever is listed.
TEST_F(MainWindowTest, NoRemovableDriveSelectsNothingAndShowsNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, UINT>> drives;
    std::optional<DWORD> mask;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases{
      {"fixed and CD drives",
       {{'C', DRIVE_FIXED}, {'D', DRIVE_CDROM}},
       std::nullopt,
       {"C:\\  [fixed disk]", "D:\\  [CD Rom]"}},
      {"removable only on A:, B: and Z:",
       {{'A', DRIVE_REMOVABLE}, {'B', DRIVE_REMOVABLE}, {'Z', DRIVE_REMOVABLE}},
       std::nullopt,
       {}},
      {"GetLogicalDrives fails", {{'E', DRIVE_REMOVABLE}}, DWORD{0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.Reset();
    for (const auto& [letter, type] : c.drives) machine_.AddDrive(letter, type);
    if (c.mask) machine_.SetLogicalDrivesMask(*c.mask);
    OpenMainWindow();
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(form_->cbDisk->ItemIndex(), -1);
    EXPECT_TRUE(machine_.OpenedPaths().empty());
    EXPECT_TRUE(machine_.MessageBoxes().empty());
  }
}

TEST_F(MainWindowTest, PreselectedDriveThatCannotOpenIsReportedBeforeTheWindowIsShown) {
  machine_.AddDrive('C', DRIVE_FIXED);
  machine_.AddDrive('E', DRIVE_REMOVABLE, /*opens=*/false);
  std::vector<bool> shownDuringBox;
  machine_.SetMessageBoxHook(
      [&](const sim::MessageBox&) { shownDuringBox.push_back(form_->Visible()); });
  OpenMainWindow();

  ASSERT_EQ(machine_.MessageBoxes().size(), 1u);
  const sim::MessageBox& box = machine_.MessageBoxes()[0];
  EXPECT_EQ(box.text, kConnectFailed);
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.type, MB_OK);
  EXPECT_FALSE(box.hasOwner);
  EXPECT_EQ(shownDuringBox, std::vector<bool>{false});
  // The entry stays selected; no device is open.
  EXPECT_EQ(form_->cbDisk->Text(), "E:\\  [Removable]");
  EXPECT_TRUE(machine_.OpenHandles().empty());
  form_->Show();  // after the box the window opens as usual
  EXPECT_TRUE(form_->Visible());
}

TEST_F(MainWindowTest, PickingAnotherDriveClosesTheOpenOneBeforeOpeningIt) {
  machine_.AddDrive('C', DRIVE_FIXED);
  machine_.AddDrive('E', DRIVE_REMOVABLE);
  OpenMainWindow();
  const std::size_t start = machine_.Calls().size();
  Pick(0);
  // The fixed disk opens like any other drive.
  EXPECT_EQ(CallsFrom(start),
            (std::vector<std::string>{"CloseHandle h1", "CreateFileA \\\\.\\C: -> h2"}));
  EXPECT_EQ(machine_.OpenHandles(), std::vector<HANDLE>{machine_.OpenHandles().at(0)});
  EXPECT_EQ(machine_.HandleName(machine_.OpenHandles()[0]), "h2");
}

TEST_F(MainWindowTest, FailedPickLeavesNoDeviceOpenNotEvenTheOldOne) {
  machine_.AddDrive('C', DRIVE_FIXED, /*opens=*/false);
  machine_.AddDrive('D', DRIVE_CDROM, /*opens=*/false);
  machine_.AddDrive('E', DRIVE_REMOVABLE);
  OpenMainWindow();
  // Makes sure there is an old device to lose; without it the expected CloseHandle would have no
  // handle to close.
  ASSERT_EQ(machine_.OpenHandles().size(), 1u);

  const std::size_t start = machine_.Calls().size();
  Pick(0);
  Pick(1);
  // The close comes before the attempt to open, so a failed pick cannot fall back to the device
  // that was open.
  EXPECT_EQ(CallsFrom(start), (std::vector<std::string>{
                                  "CloseHandle h1",
                                  "CreateFileA \\\\.\\C: -> INVALID_HANDLE_VALUE",
                                  std::string("MessageBoxA ") + kConnectFailed + " | " + kCaption,
                                  // nothing open, so nothing closed before the second open
                                  "CreateFileA \\\\.\\D: -> INVALID_HANDLE_VALUE",
                                  std::string("MessageBoxA ") + kConnectFailed + " | " + kCaption,
                              }));
  EXPECT_EQ(machine_.MessageBoxes().size(), 2u);
  EXPECT_TRUE(machine_.OpenHandles().empty());
  EXPECT_EQ(form_->cbDisk->Text(), "D:\\  [CD Rom]");
  EXPECT_TRUE(machine_.Unmet().empty()) << machine_.Unmet().front();
}

TEST_F(MainWindowTest, FileChooserStartsInTheExecutablesFolderWithTheHexFilter) {
  OpenMainWindow();
  const std::string exeName = Application->ExeName();
  const std::string folder = form_->OpenDialog3->InitialDir;
  // Fatal on purpose: back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(exeName.compare(0, folder.size(), folder), 0) << exeName;
  EXPECT_EQ(exeName.find('\\', folder.size()), std::string::npos) << exeName;
  EXPECT_EQ(form_->OpenDialog3->Filter, "Hex file(*.hex)|*.hex");
  EXPECT_EQ(form_->Caption, kCaption);
  EXPECT_EQ(form_->btnRun->Caption, "Update Firmware Code");
  EXPECT_EQ(form_->Memo1->Lines->Count(), 0);
}

// ---- The button: file choice and update ---------------------------------------------

// A valid HEX file: one data record at the bottom of bank 0's download block.
const char kFirmware[] =
    ":020000040000FA\r\n"
    ":04F00000DEADBEEFD4\r\n"
    ":00000001FF\r\n";

class UpdateButtonTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // Has to come first: its reset would wipe out the drives added below.
    MainWindowTest::SetUp();
    machine_.AddDrive('C', DRIVE_FIXED);
    machine_.AddDrive('E', DRIVE_REMOVABLE);
    file_ = files_.File("firmware.hex");
    testfiles::WriteBytes(file_, kFirmware);
    OpenMainWindow();
    // Fatal, because the next line indexes the list; a fatal failure in SetUp also keeps the test
    // body from running.
    ASSERT_EQ(machine_.OpenHandles().size(), 1u);
    device_ = machine_.OpenHandles()[0];
    // Each time the dialog is asked, it notes the filter in use and takes the oldest queued
    // answer. A dialog opened more often than Press was called makes at(0) throw.
    form_->OpenDialog3->Answer = [this](const TOpenDialog& dialog) {
      shownFilters_.push_back(dialog.Filter);
      std::optional<std::string> answer = answers_.at(0);
      answers_.erase(answers_.begin());
      return answer;
    };
  }

  // No value stands for Cancel. The answer is queued before the handler runs, since the dialog
  // asks for it inside that call.
  void Press(std::optional<std::string> answer) {
    answers_.push_back(std::move(answer));
    form_->btnRunClick(form_->btnRun);
  }

  // The opcodes (and bank numbers of 0xD1) that the open device received, in order.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const sim::Request& request : machine_.Requests()) {
      // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
      // function that returns one.
      EXPECT_EQ(request.handle, device_);
      // Written in decimal, so opcode 0xDF becomes "223" and 0xD1 for bank 3 becomes "209/3".
      std::string command = std::to_string(request.cdb[0]);
      if (request.cdb[0] == 0xD1) command += "/" + std::to_string(request.cdb[1]);
      commands.push_back(command);
    }
    return commands;
  }

  std::vector<std::string> CompleteRun() const {
    std::vector<std::string> lines{"Start to Update FW Code :",  file_, "", "Fetch the fw code...",
                                   "Fetch the fw code success!", ""};
    for (int bank = 0; bank < 32; ++bank)
      lines.push_back("Download Bank " + std::to_string(bank) + "...");
    lines.push_back("");
    lines.push_back("Download Firmware Code success!!!");
    return lines;
  }

  // The device side of the same run: three opening commands, then 0xD1 once for each bank from 0
  // to 31, 35 requests in all.
  std::vector<std::string> CompleteCommands() const {
    std::vector<std::string> commands{"223", "218", "208"};  // 0xDF, 0xDA, 0xD0
    for (int bank = 0; bank < 32; ++bank) commands.push_back("209/" + std::to_string(bank));
    return commands;
  }

  testfiles::TempDir files_;
  std::string file_;
  HANDLE device_ = nullptr;
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::string> shownFilters_;
};

TEST_F(UpdateButtonTest, CancelTouchesNeitherTheLogNorTheDevice) {
  form_->Memo1->Lines->Add("an earlier line");
  Press(std::nullopt);
  EXPECT_EQ(Lines(*form_->Memo1->Lines), std::vector<std::string>{"an earlier line"});
  EXPECT_TRUE(machine_.Requests().empty());
  // One entry shows that the dialog was really asked, so the untouched log comes from the cancel
  // and not from a press that did nothing.
  EXPECT_EQ(shownFilters_, std::vector<std::string>{"Hex file(*.hex)|*.hex"});
}

TEST_F(UpdateButtonTest, ConfirmedFileRunsTheWholeUpdateOnTheOpenDevice) {
  Press(file_);
  EXPECT_EQ(Lines(*form_->Memo1->Lines), CompleteRun());
  EXPECT_EQ(Commands(), CompleteCommands());
  // Block 0 carries the file's bytes, under 0xD0 and again as bank 0.
  ASSERT_GE(machine_.Requests().size(), 4u);
  // Requests 0 and 1 are 0xDF and 0xDA; request 2 is 0xD0 and request 3 is 0xD1 for bank 0.
  for (std::size_t i : {std::size_t{2}, std::size_t{3}}) {
    const std::vector<uint8_t>& data = machine_.Requests()[i].data;
    ASSERT_EQ(data.size(), 4096u);
    // The file sets four bytes at 0xF000, the start of the 4096-byte block, so they come first and
    // the fifth byte, which no record sets, is zero.
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 5),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x00}));
  }
  EXPECT_TRUE(machine_.Unmet().empty()) << machine_.Unmet().front();
}

TEST_F(UpdateButtonTest, SecondRunKeepsTheOldLogUntilAFileIsConfirmedThenStartsAfresh) {
  Press(file_);
  Press(std::nullopt);
  EXPECT_EQ(Lines(*form_->Memo1->Lines), CompleteRun());
  Press(file_);
  // The same 40 lines and not 80: a confirmed file clears the log before the new run writes to it,
  // whereas the cancel before it cleared nothing.
  EXPECT_EQ(Lines(*form_->Memo1->Lines), CompleteRun());
  std::vector<std::string> twice = CompleteCommands();
  const std::vector<std::string> once = CompleteCommands();
  // The device sees both runs in full, 70 requests; the cancelled press between them adds none.
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Commands(), twice);
  EXPECT_EQ(shownFilters_.size(), 3u);
}

TEST_F(UpdateButtonTest, AfterAFailedPickTheUpdateGoesToNoDevice) {
  machine_.AddDrive('D', DRIVE_CDROM, /*opens=*/false);  // the list was made before: not listed
  machine_.AddDrive('C', DRIVE_FIXED, /*opens=*/false);  // C: stops opening
  Pick(0);
  ASSERT_TRUE(machine_.OpenHandles().empty());
  Press(file_);
  std::vector<std::string> expected{"Start to Update FW Code :",
                                    file_,
                                    "",
                                    "Fetch the fw code...",
                                    "Fetch the fw code success!",
                                    "",
                                    "Initial Cmd (0xdf) fail!!!"};
  EXPECT_EQ(Lines(*form_->Memo1->Lines), expected);
  EXPECT_TRUE(machine_.Requests().empty());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"C:\\  [fixed disk]", "E:\\  [Removable]"}));
}

}  // namespace
