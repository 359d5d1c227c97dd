// The main window on the headless layer: the operator's press reaches the update
// through the message loop's event dispatch, which shows what the loader raised.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/uMain.h"
#include "firmware/TestFiles.h"
#include "platform/ui/Headless.h"
#include "sim/SimMachine.h"

namespace {

TEST(HeadlessMainWindowTest, FileThatCannotBeOpenedIsShownInTheErrorBoxAndTheWindowGoesOn) {
  sim::Machine::Instance().Reset();
  sim::Machine::Instance().AddDrive('E', DRIVE_REMOVABLE);
  ui::headless::ClearErrorBoxes();
  testfiles::TempDir files;
  const std::string missing = files.File("missing.hex");

  auto form = std::make_unique<TfmMain>(nullptr);
  form->AfterConstruction();
  form->OpenDialog3->Answer = [&](const TOpenDialog&) {
    return std::optional<std::string>(missing);
  };
  ui::headless::OperatorClicks(*form->btnRun);

  ASSERT_EQ(ui::headless::ErrorBoxes().size(), 1u);
  EXPECT_EQ(ui::headless::ErrorBoxes()[0].caption, "app_tests");
  EXPECT_EQ(ui::headless::ErrorBoxes()[0].text.rfind("Cannot open file ", 0), 0u)
      << ui::headless::ErrorBoxes()[0].text;
  const TStrings& log = *form->Memo1->Lines;
  ASSERT_EQ(log.Count(), 4);
  EXPECT_EQ(log[3], "Fetch the fw code...");
  EXPECT_TRUE(sim::Machine::Instance().Requests().empty());
}

}  // namespace
