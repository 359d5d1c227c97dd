// The window layer's components as the program uses them, on either platform: on
// Windows (under Wine) against real, hidden windows.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/WindowPlacement.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace {

// Drives the window layer through the members a program would call: form creation, text and entry
// lists, ownership, the open dialog, window placement and the application title. A form is built
// in two steps: the constructor takes a layout callback, and AfterConstruction runs it and then
// OnCreate. The memo and list tests share a fixture that has done both steps, while the form test
// does them itself to observe the order. Lines copies a string list into a vector, so that one
// comparison covers count, order and content.
std::vector<std::string> Lines(const TStrings& strings) {
  std::vector<std::string> lines;
  for (int i = 0; i < strings.Count(); ++i) lines.push_back(strings[i]);
  return lines;
}

// A form with a memo and a list, created as CreateForm creates one.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback dereferences form_, which stays null until make_unique returns, so the layout
    // must not run inside the constructor.
    form_ = std::make_unique<TForm>(nullptr, [this] {
      form_->Caption = "Layer test";
      form_->ClientWidth = 300;
      form_->ClientHeight = 200;
      // The form passed as owner deletes the memo and the combo box, so the fixture keeps plain
      // pointers and must not delete them.
      memo_ = new TMemo(form_.get());
      memo_->SetBounds(0, 40, 300, 160);
      combo_ = new TComboBox(form_.get());
      combo_->SetBounds(8, 8, 120, 24);
      combo_->OnChange = TNotifyEvent(this, &LayerTest::ComboChanged);
    });
    form_->AfterConstruction();
  }

  void ComboChanged(TObject*) { ++changes_; }

  std::unique_ptr<TForm> form_;
  TMemo* memo_ = nullptr;
  TComboBox* combo_ = nullptr;
  // Counts OnChange calls, so that a test can show that selecting from code raises none.
  int changes_ = 0;
};

TEST_F(LayerTest, MemoLinesKeepEmptyLinesAndTheirOrder) {
  TStrings& lines = *memo_->Lines;
  EXPECT_EQ(lines.Count(), 0);
  // Add returns the index of the new line, so the empty lines must use up indexes 1 and 3.
  EXPECT_EQ(lines.Add("first"), 0);
  EXPECT_EQ(lines.Add(""), 1);
  EXPECT_EQ(lines.Add("third line, long enough to be wrapped by a narrow memo window"), 2);
  EXPECT_EQ(lines.Add(""), 3);
  EXPECT_EQ(Lines(lines),
            (std::vector<std::string>{
                "first", "", "third line, long enough to be wrapped by a narrow memo window", ""}));
  // With four lines the valid indexes are 0 to 3: 4 is the first past the end, -1 the first below.
  for (int index : {4, -1}) {
    try {
      lines.Get(index);
      // Without this, a Get that throws nothing would skip the catch and pass unnoticed.
      ADD_FAILURE() << "no error for line " << index;
    } catch (const EListError& error) {  // of the framework's family: its box shows the text
      EXPECT_EQ(error.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }

  memo_->Clear();
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(lines.Add(""), 0);  // an empty line alone is a line
  EXPECT_EQ(Lines(lines), std::vector<std::string>{""});
}

TEST_F(LayerTest, ListKeepsEntriesInAppendOrderAndSelectsWithoutOnChange) {
  TStrings& items = *combo_->Items;
  EXPECT_EQ(combo_->ItemIndex(), -1);
  EXPECT_EQ(combo_->Text(), "");
  items.Add("E:\\  [Removable]");
  items.Add("C:\\  [fixed disk]");  // not sorted
  EXPECT_EQ(Lines(items), (std::vector<std::string>{"E:\\  [Removable]", "C:\\  [fixed disk]"}));
  EXPECT_EQ(combo_->ItemIndex(), -1);
  EXPECT_EQ(combo_->Text(), "");

  combo_->SetItemIndex(1);
  EXPECT_EQ(combo_->ItemIndex(), 1);
  EXPECT_EQ(combo_->Text(), "C:\\  [fixed disk]");
  combo_->SetItemIndex(2);  // no such entry: none selected
  EXPECT_EQ(combo_->ItemIndex(), -1);
  EXPECT_EQ(combo_->Text(), "");
  // Selects an entry first, so that -1 has a selection to clear; the call with 2 had already left
  // none.
  combo_->SetItemIndex(0);
  combo_->SetItemIndex(-1);
  EXPECT_EQ(combo_->Text(), "");
  EXPECT_EQ(changes_, 0);
  EXPECT_THROW(items.Get(2), EListError);
}

TEST(FormTest, OnCreateComesAfterTheWholeLayoutAndBeforeTheWindowIsShown) {
  std::unique_ptr<TForm> form;
  TMemo* memo = nullptr;
  std::vector<std::string> seen;
  // Holds references because form and memo are still null when the handler is made; both are
  // filled in before FormCreate reads them.
  struct Handler {
    std::unique_ptr<TForm>& form;
    TMemo*& memo;
    std::vector<std::string>& seen;
    void FormCreate(TObject* sender) {
      seen.push_back(sender == form.get() ? "sender is the form" : "other sender");
      seen.push_back(memo != nullptr ? "memo in place" : "no memo");
      seen.push_back(form->Visible() ? "shown" : "hidden");
      memo->Lines->Add("written in OnCreate");  // the memo's window exists already
    }
  } handler{form, memo, seen};
  form = std::make_unique<TForm>(nullptr, [&] {
    form->OnCreate = TNotifyEvent(&handler, &Handler::FormCreate);
    memo = new TMemo(form.get());  // after OnCreate was set: still in place for it
  });
  EXPECT_TRUE(seen.empty());  // nothing runs before the object is whole
  form->AfterConstruction();
  EXPECT_EQ(seen, (std::vector<std::string>{"sender is the form", "memo in place", "hidden"}));
  EXPECT_EQ(memo->Lines->Get(0), "written in OnCreate");
  form->Show();
  EXPECT_TRUE(form->Visible());
}

TEST(OwnershipTest, OwnerDeletesItsComponentsAndADeletedOneLeavesItsOwner) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* first = new TComponent(owner.get());
  auto* second = new TComponent(owner.get());
  EXPECT_EQ(owner->Components(), (std::vector<TComponent*>{first, second}));
  // The owner must forget a component deleted directly, or the reset below would delete it a
  // second time.
  delete first;
  EXPECT_EQ(owner->Components(), std::vector<TComponent*>{second});
  EXPECT_EQ(second->Owner(), owner.get());
  owner.reset();  // deletes second; a leak or a double delete shows under the sanitizers
}

TEST(OpenDialogTest, ConfirmSetsTheFileNameAndCancelLeavesIt) {
  TOpenDialog dialog(nullptr);
  // Scripted replies in place of a user: a path confirms, nullopt cancels.
  std::vector<std::optional<std::string>> answers{std::string("C:\\fw\\a.hex"), std::nullopt};
  std::size_t asked = 0;
  // Each Execute takes the next reply, and at() throws if the dialog asks more often than
  // scripted.
  dialog.Answer = [&](const TOpenDialog&) { return answers.at(asked++); };
  EXPECT_EQ(dialog.FileName(), "");
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "C:\\fw\\a.hex");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "C:\\fw\\a.hex");
  EXPECT_EQ(asked, 2u);
}

// The window opens where it was designed unless it would reach past the work area;
// then it is moved, never resized, and as little as makes it fit.
TEST(WindowPlacementTest, MovesTheWindowIntoTheWorkAreaKeepingItsSize) {
  struct Row {
    const char* what;
    ui::ScreenRect window;
    ui::ScreenRect workArea;
    ui::ScreenRect placed;
  };
  const ui::ScreenRect fullHd{0, 0, 1920, 1080};
  // Rectangles are left, top, right, bottom. A bottom of 1240 against 1080 is 160 too low, so the
  // top goes from 303 to 143 and the left stays. In the next row the right is over by 31 and the
  // bottom by 38, giving 437 and 265. A window larger than the area cannot fit, so its top left
  // corner takes priority and the far edges still reach past.
  const Row rows[] = {
      {"fits: stays", {468, 303, 1042, 830}, fullHd, {468, 303, 1042, 830}},
      {"144 dpi on 1920x1080 fits unscaled",
       {468, 303, 1311, 1062},
       fullHd,
       {468, 303, 1311, 1062}},
      {"past the bottom: moved up", {468, 303, 1311, 1240}, fullHd, {468, 143, 1311, 1080}},
      {"past the right and the bottom",
       {468, 303, 1311, 1062},
       {0, 0, 1280, 1024},
       {437, 265, 1280, 1024}},
      {"task bar at the top", {468, 10, 1042, 537}, {0, 40, 1920, 1080}, {468, 40, 1042, 567}},
      {"second monitor to the left",
       {-100, 303, 500, 800},
       {-1280, 0, 0, 1024},
       {-600, 303, 0, 800}},
      {"wider and higher than the work area: at its top left",
       {468, 303, 2468, 1503},
       fullHd,
       {0, 0, 2000, 1200}},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(ui::MovedIntoWorkArea(row.window, row.workArea) == row.placed) << row.what;
  }
}

TEST(ApplicationTest, TitleIsTheExecutableFileNameWithoutExtension) {
  const std::string exeName = Application->ExeName();
  // Searches for the name instead of comparing, since the path and extension around it vary; both
  // checks depend on the test executable being called ui_tests.
  EXPECT_NE(exeName.find("ui_tests"), std::string::npos) << exeName;
  EXPECT_EQ(Application->Title(), "ui_tests");
}

}  // namespace
