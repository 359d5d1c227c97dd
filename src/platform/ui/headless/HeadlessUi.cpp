// The window layer without windows (the Linux build): every component keeps its state
// in memory, Run returns at once and error boxes are recorded.
#include "platform/ui/EventDispatch.h"
#include "platform/ui/Headless.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

namespace ui {

// Keeps the state of each windowed control in a Peer, which the control's methods read and change
// directly. Memos and combo boxes share the lines vector and the helpers for it. Operator actions
// go through DispatchEvent, so an exception from a handler reaches ShowException and ends up in
// the one list of error boxes that tests read and clear.
struct Peer {
  bool created = false;
  bool visible = false;
  std::vector<std::string> lines;  // a memo's lines or a list's entries
  int itemIndex = -1;
};

namespace {

std::vector<headless::ErrorBox>& RecordedErrorBoxes() {
  // Built on first use, so it is ready whenever the first error is recorded.
  static std::vector<headless::ErrorBox> boxes;
  return boxes;
}

int LineCount(const Peer& peer) { return static_cast<int>(peer.lines.size()); }

std::string LineAt(const Peer& peer, int index) {
  // Checked while still signed: the cast below would turn -1 into a huge index.
  if (index < 0 || index >= LineCount(peer)) ListIndexError(index);
  return peer.lines[static_cast<std::size_t>(index)];
}

int AppendLine(Peer& peer, const std::string& text) {
  peer.lines.push_back(text);
  return LineCount(peer) - 1;
}

}  // namespace

namespace headless {

// The reference is to the live list: later errors appear in it, and ClearErrorBoxes empties it.
const std::vector<ErrorBox>& ErrorBoxes() { return RecordedErrorBoxes(); }
void ClearErrorBoxes() { RecordedErrorBoxes().clear(); }

void OperatorClicks(TButton& button) { DispatchEvent(button.OnClick, &button); }

void OperatorPicks(TComboBox& combo, int index) {
  // SetItemIndex raises no event, so OnChange is raised separately, after the handler can already
  // see the new selection. An index without an entry selects none, and OnChange is still raised.
  combo.SetItemIndex(index);
  DispatchEvent(combo.OnChange, &combo);
}

}  // namespace headless
}  // namespace ui

TWinControl::TWinControl(TComponent* Owner)
    : TControl(Owner), peer_(std::make_unique<ui::Peer>()) {}
TWinControl::~TWinControl() = default;

void TForm::CreateHandle() { PlatformPeer().created = true; }
void TForm::DestroyHandle() { PlatformPeer().created = false; }
void TForm::Show() { PlatformPeer().visible = true; }
bool TForm::Visible() const { return PlatformPeer().visible; }

void TMemo::TMemoStrings::Clear() { memo_.PlatformPeer().lines.clear(); }
int TMemo::TMemoStrings::Add(const std::string& text) {
  return ui::AppendLine(memo_.PlatformPeer(), text);
}
int TMemo::TMemoStrings::Count() const { return ui::LineCount(memo_.PlatformPeer()); }
std::string TMemo::TMemoStrings::Get(int index) const {
  return ui::LineAt(memo_.PlatformPeer(), index);
}

void TComboBox::TComboStrings::Clear() {
  combo_.PlatformPeer().lines.clear();
  // The selection goes with the entries; a kept index would point at whatever is added later.
  combo_.PlatformPeer().itemIndex = -1;
}
int TComboBox::TComboStrings::Add(const std::string& text) {
  return ui::AppendLine(combo_.PlatformPeer(), text);
}
int TComboBox::TComboStrings::Count() const { return ui::LineCount(combo_.PlatformPeer()); }
std::string TComboBox::TComboStrings::Get(int index) const {
  return ui::LineAt(combo_.PlatformPeer(), index);
}

int TComboBox::ItemIndex() const { return PlatformPeer().itemIndex; }

void TComboBox::SetItemIndex(int index) {
  ui::Peer& peer = PlatformPeer();
  // With 3 entries, 2 is kept while 3 and -5 both become -1, so itemIndex is -1 or names an entry.
  peer.itemIndex = index >= 0 && index < ui::LineCount(peer) ? index : -1;
}

// No choice counts as a cancelled dialog: unless Answer is set, Execute returns false and keeps
// the old file name.
std::optional<std::string> TOpenDialog::ShowPlatformDialog() const { return std::nullopt; }

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
}

void TApplication::ShowException(const Exception& error) {
  // The caption is the application's title, as in the Win32 error box.
  ui::RecordedErrorBoxes().push_back({Title(), error.Message()});
}
