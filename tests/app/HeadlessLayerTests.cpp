// The headless window layer: how an event raised by the operator reports an
// exception, and the application object's main form.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/Headless.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace {

// Raises control events as an operator would and checks what the application then shows. The
// Thrower's methods are bound to the fixture's button through TNotifyEvent, a simulated click runs
// them, and the list of error boxes is read afterwards. That list outlives a single test, so the
// fixture empties it first. The last test works on the global Application instead and has to
// delete the forms it creates.
struct Thrower {
  int calls = 0;
  void RaiseConvertError(TObject*) {
    // Counted before the throw, so calls shows that the handler ran although it does not return
    // normally.
    ++calls;
    throw EConvertError("'x' is not a valid integer value");
  }
  void RaiseOther(TObject*) {
    ++calls;
    throw std::runtime_error("not of the framework's family");
  }
  void RaiseInt(TObject*) {
    ++calls;
    // An int has no base class at all, so a catch of std::exception misses it and only a catch-all
    // stops it.
    throw 42;
  }
  void Count(TObject*) { ++calls; }
};

class EventDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::headless::ClearErrorBoxes(); }
  TButton button_{nullptr};
  Thrower thrower_;
};

TEST_F(EventDispatchTest, ExceptionOfAHandlerIsShownWithTheTitleAndTheLoopGoesOn) {
  button_.OnClick = TNotifyEvent(&thrower_, &Thrower::RaiseConvertError);
  ui::headless::OperatorClicks(button_);
  ASSERT_EQ(ui::headless::ErrorBoxes().size(), 1u);
  EXPECT_EQ(ui::headless::ErrorBoxes()[0].caption, Application->Title());
  EXPECT_EQ(ui::headless::ErrorBoxes()[0].text, "'x' is not a valid integer value");

  button_.OnClick = TNotifyEvent(&thrower_, &Thrower::Count);
  ui::headless::OperatorClicks(button_);
  // One throwing click and one plain click make 2: the button still delivers events after the box,
  // and the plain click adds no second box.
  EXPECT_EQ(thrower_.calls, 2);
  EXPECT_EQ(ui::headless::ErrorBoxes().size(), 1u);
}

TEST_F(EventDispatchTest, ThrownObjectOutsideTheFrameworkFamilyShowsAnEmptyBox) {
  for (auto handler : {&Thrower::RaiseOther, &Thrower::RaiseInt}) {
    button_.OnClick = TNotifyEvent(&thrower_, handler);
    ui::headless::OperatorClicks(button_);
  }
  ASSERT_EQ(ui::headless::ErrorBoxes().size(), 2u);
  EXPECT_EQ(ui::headless::ErrorBoxes()[0].text, "");
  EXPECT_EQ(ui::headless::ErrorBoxes()[1].text, "");
  // The caption is the title, taken from the executable's name, so renaming this test program
  // changes the expected text.
  EXPECT_EQ(ui::headless::ErrorBoxes()[1].caption, "ui_tests");
}

TEST_F(EventDispatchTest, PickSelectsTheEntryThenRaisesOnChangeWithTheListAsSender) {
  auto form = std::make_unique<TForm>(nullptr, TForm::TLayout());
  auto* combo = new TComboBox(form.get());
  form->AfterConstruction();
  combo->Items->Add("C:\\  [fixed disk]");
  combo->Items->Add("E:\\  [Removable]");
  struct Listener {
    TComboBox* combo;
    std::vector<std::string> seen;
    void Changed(TObject* sender) {
      seen.push_back((sender == combo ? "list: " : "other: ") + combo->Text());
    }
  } listener{combo, {}};
  combo->OnChange = TNotifyEvent(&listener, &Listener::Changed);
  ui::headless::OperatorPicks(*combo, 1);
  ui::headless::OperatorPicks(*combo, 1);  // the same entry again still raises it
  EXPECT_EQ(listener.seen,
            (std::vector<std::string>{"list: E:\\  [Removable]", "list: E:\\  [Removable]"}));
}

TEST(ApplicationMainFormTest, FirstFormCreatedIsTheMainFormAndRunShowsIt) {
  struct PlainForm : TForm {
    explicit PlainForm(TComponent* Owner) : TForm(Owner, TLayout()) {}
  };
  PlainForm* first = nullptr;
  PlainForm* second = nullptr;
  Application->CreateForm(first);
  Application->CreateForm(second);
  EXPECT_EQ(Application->MainForm(), first);
  EXPECT_EQ(first->Owner(), Application);
  Application->Run();  // headless: shows the main form and returns
  EXPECT_TRUE(first->Visible());
  EXPECT_FALSE(second->Visible());
  // The second form is still alive here, so the null main form below shows that no other form
  // moves up into its place.
  delete first;
  EXPECT_EQ(Application->MainForm(), nullptr);
  delete second;
  // Application outlives this test; a form still listed after its delete would be a dangling
  // pointer for later tests.
  EXPECT_TRUE(Application->Components().empty());
}

}  // namespace
