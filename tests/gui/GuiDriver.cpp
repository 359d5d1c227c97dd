// Drives the real program window from outside, as an operator would: starts the
// program, finds its window by the caption, checks the window's place, frame, layout
// and task-bar entry, works it with real key presses (SendInput: they reach the
// program through its own message loop), confirms files in the open dialog, reads
// the log back and closes the window. Prints one line per check; exits 1 when one
// failed.
//
//   gui_driver <program.exe> <file.hex> sim|real|placement [<handshake folder>]
//
// sim:       the program runs on the simulated machine's demo drives (C: fixed, D: CD,
//            E: removable and answering): the keyboard table, files the loader
//            refuses, and a complete update; closed with Alt+F4.
// real:      the program runs on the machine's own drives; with no removable drive
//            nothing is selected, and the update ends at the first command; closed
//            with a click on the close box.
// placement: the window's place and size only, on whatever screen and pixels per
//            inch the display has; closed with Alt+F4.
// With a handshake folder, once the log is checked the driver writes the window's
// place to "ready" there and waits for "shot" (a screenshot is taken meanwhile).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kCaption[] = "Update Fw Program";
int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size,
                      nullptr, nullptr);
  return narrow;
}

// Texts of another process's windows are read with the W messages: Wine copies the
// A forms of the list messages back as UTF-16, twice the size the A form asked for.
std::string ReadText(HWND window, UINT lengthMessage, UINT textMessage, WPARAM index,
                     bool indexed) {
  const LRESULT length = SendMessageW(window, lengthMessage, indexed ? index : 0, 0);
  if (length <= 0) return std::string();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, textMessage, indexed ? index : static_cast<WPARAM>(text.size()),
                   reinterpret_cast<LPARAM>(&text[0]));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return Narrow(text);
}

std::string TextOf(HWND window) { return ReadText(window, WM_GETTEXTLENGTH, WM_GETTEXT, 0, false); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  | " + line + "\n";
  return text;
}

struct WindowSearch {
  DWORD processId;
  std::string caption;
  bool dialogClass;  // "#32770": a message box or the open dialog
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || !IsWindowVisible(window)) return TRUE;
  if ((ClassOf(window) == "#32770") != search->dialogClass) return TRUE;
  if (!search->caption.empty() && TextOf(window) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

// A shown top-level window of the process; null when none came within the time.
HWND WaitForWindow(DWORD processId, const std::string& caption, bool dialogClass,
                   DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  do {
    WindowSearch search{processId, caption, dialogClass, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(100);
  } while (GetTickCount64() < deadline);
  return nullptr;
}

RECT ClientRectIn(HWND parent, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) + ")";
}

std::vector<std::string> ComboEntries(HWND combo) {
  std::vector<std::string> entries;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    entries.push_back(ReadText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(i), true));
  }
  return entries;
}

struct DescendantSearch {
  const char* className;
  HWND found;
};

BOOL CALLBACK MatchDescendant(HWND child, LPARAM parameter) {
  auto* search = reinterpret_cast<DescendantSearch*>(parameter);
  if (ClassOf(child) != search->className) return TRUE;
  search->found = child;
  return FALSE;
}

HWND FindDescendant(HWND parent, const char* className) {
  DescendantSearch search{className, nullptr};
  EnumChildWindows(parent, MatchDescendant, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A key as the operator presses it, with the modifiers held around it.
struct Key {
  WORD code;
  const char* name;
  bool shift = false;
  bool alt = false;
};

const Key kTab{VK_TAB, "Tab"};
const Key kShiftTab{VK_TAB, "Shift+Tab", true};
const Key kEscape{VK_ESCAPE, "Escape"};
const Key kEnter{VK_RETURN, "Enter"};
const Key kSpace{VK_SPACE, "Space"};
const Key kUp{VK_UP, "Up"};
const Key kHome{VK_HOME, "Home"};
const Key kAltDown{VK_DOWN, "Alt+Down", false, true};
const Key kAltF4{VK_F4, "Alt+F4", false, true};

bool IsExtendedKey(WORD code) {
  return code == VK_UP || code == VK_DOWN || code == VK_LEFT || code == VK_RIGHT ||
         code == VK_HOME || code == VK_END;
}

INPUT KeyInput(WORD code, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = code;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(code, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(code) ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

// Goes to the foreground window's focused control, as a key of the keyboard does.
void Press(const Key& key) {
  std::vector<INPUT> inputs;
  if (key.shift) inputs.push_back(KeyInput(VK_SHIFT, false));
  if (key.alt) inputs.push_back(KeyInput(VK_MENU, false));
  inputs.push_back(KeyInput(key.code, false));
  inputs.push_back(KeyInput(key.code, true));
  if (key.alt) inputs.push_back(KeyInput(VK_MENU, true));
  if (key.shift) inputs.push_back(KeyInput(VK_SHIFT, true));
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The programs's controls by their part in the window.
enum class Part { Log, Button, List, None };

const char* NameOf(Part part) {
  switch (part) {
    case Part::Log: return "log";
    case Part::Button: return "button";
    case Part::List: return "drive list";
    case Part::None: break;
  }
  return "no control";
}

// What a row of keys must do besides moving the focus.
enum class Effect {
  Nothing,     // the window stays open, no dialog opens, the list stays closed
  ListOpens,   // the drive list drops down
  OpenDialog,  // the file chooser opens (the driver cancels it with Escape)
};

struct KeyCase {
  const char* what;
  Part from;
  std::vector<Key> keys;
  Part focusAfter;
  Effect effect;
};

// The window's keyboard, from the focus in the first column. The window has no
// cancel button and no default button: Escape and Enter on anything but the button do
// nothing of the program's own.
const std::vector<KeyCase> kKeyCases = {
    {"Tab leaves the log", Part::Log, {kTab}, Part::Button, Effect::Nothing},
    {"Tab from the button", Part::Button, {kTab}, Part::List, Effect::Nothing},
    {"Tab from the list comes round", Part::List, {kTab}, Part::Log, Effect::Nothing},
    {"Shift+Tab leaves the log backwards", Part::Log, {kShiftTab}, Part::List, Effect::Nothing},
    {"Shift+Tab from the list", Part::List, {kShiftTab}, Part::Button, Effect::Nothing},
    {"Shift+Tab from the button", Part::Button, {kShiftTab}, Part::Log, Effect::Nothing},
    {"Escape in the log", Part::Log, {kEscape}, Part::Log, Effect::Nothing},
    {"Escape twice in the log", Part::Log, {kEscape, kEscape}, Part::Log, Effect::Nothing},
    {"Escape on the button", Part::Button, {kEscape}, Part::Button, Effect::Nothing},
    {"Escape on the list", Part::List, {kEscape}, Part::List, Effect::Nothing},
    {"Alt+Down opens the list", Part::List, {kAltDown}, Part::List, Effect::ListOpens},
    {"Escape closes the open list", Part::List, {kEscape}, Part::List, Effect::Nothing},
    {"Alt+Down, Escape, Escape",
     Part::List,
     {kAltDown, kEscape, kEscape},
     Part::List,
     Effect::Nothing},
    {"Enter on the list", Part::List, {kEnter}, Part::List, Effect::Nothing},
    {"Up on the button", Part::Button, {kUp}, Part::Log, Effect::Nothing},
    {"Enter on the button", Part::Button, {kEnter}, Part::Button, Effect::OpenDialog},
    {"Enter on the button again", Part::Button, {kEnter}, Part::Button, Effect::OpenDialog},
    {"Enter on the button a third time", Part::Button, {kEnter}, Part::Button, Effect::OpenDialog},
    {"Space on the button", Part::Button, {kSpace}, Part::Button, Effect::OpenDialog},
};

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  std::printf("     dialog control %#x %s \"%s\"\n", static_cast<unsigned>(GetDlgCtrlID(child)),
              ClassOf(child).c_str(), TextOf(child).c_str());
  return TRUE;
}

class Driver {
 public:
  enum class Mode { Simulated, Real, Placement };

  Driver(std::string program, std::string hexFile, Mode mode, std::string handshake)
      : program_(std::move(program)),
        hexFile_(std::move(hexFile)),
        mode_(mode),
        handshake_(std::move(handshake)) {}

  void Run() {
    if (!Start()) return;
    CheckWindow();
    CheckTaskBarEntry();
    if (mode_ == Mode::Placement) {
      CloseWith(kAltF4);
      return;
    }
    CheckControls();
    CheckDriveList();
    if (mode_ == Mode::Simulated) {
      RunKeyCases();
      UpdateWithFilesTheLoaderRefuses();
    }
    PressUpdateAndConfirmFile(hexFile_);
    CheckLog(ExpectedLog());
    CheckFocus(Part::Button, "after the update");
    if (mode_ == Mode::Real) PickFirstDriveAndUpdateAgain();
    if (!handshake_.empty()) WaitForScreenshot();
    if (mode_ == Mode::Real) {
      CloseWithTheCloseBox();
    } else {
      CloseWith(kAltF4);
    }
  }

  void KillIfRunning() {
    if (process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
    }
  }

 private:
  int Scaled(int value) const { return MulDiv(value, dpi_, 96); }

  bool Start() {
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    std::printf("     screen %dx%d at %d pixels per inch\n", GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN), dpi_);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = Quoted(program_);
    const bool started = CreateProcessA(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                                        0, nullptr, nullptr, &startup, &process_) != FALSE;
    Check(started, "program starts: " + program_);
    if (!started) return false;
    form_ = WaitForWindow(process_.dwProcessId, kCaption, false, 30000);
    Check(form_ != nullptr, "window " + Quoted(kCaption) + " appears");
    // The program's only message box has the same caption as the window.
    HWND box = WaitForWindow(process_.dwProcessId, kCaption, true, 500);
    Check(box == nullptr, "no message box at start-up");
    if (box != nullptr) PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (form_ != nullptr) thread_ = GetWindowThreadProcessId(form_, nullptr);
    return form_ != nullptr;
  }

  std::string Title() const {
    const std::string programName = program_.substr(program_.find_last_of('\\') + 1);
    return programName.substr(0, programName.rfind('.'));
  }

  // At (468,303) as designed, not scaled; moved as little as makes the scaled window
  // fit the work area of its monitor when it would not.
  void CheckWindow() {
    RECT window{};
    GetWindowRect(form_, &window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(form_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    const LONG left = std::max(std::min(468L, work.right - width), work.left);
    const LONG top = std::max(std::min(303L, work.bottom - height), work.top);
    const std::string place =
        "(" + std::to_string(window.left) + "," + std::to_string(window.top) + ")";
    Check(window.left == left && window.top == top,
          "window at (" + std::to_string(left) + "," + std::to_string(top) +
              "): (468,303) unscaled" +
              (left == 468 && top == 303 ? "" : ", moved into the work area") + ": at " + place);
    Check(window.left >= work.left && window.top >= work.top && window.right <= work.right &&
              window.bottom <= work.bottom,
          "window " + Describe(window) + " inside the work area " + Describe(work));
    RECT client{};
    GetClientRect(form_, &client);
    Check(client.right == Scaled(558) && client.bottom == Scaled(483),
          "client area 558 by 483 scaled by " + std::to_string(dpi_) +
              " dpi: " + std::to_string(client.right) + " by " + std::to_string(client.bottom));
    const LONG style = GetWindowLongA(form_, GWL_STYLE);
    Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) != 0,
          "title bar with a close box");
    Check((style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0,
          "fixed frame: no sizing border, no minimize or maximize box");
  }

  // The task bar lists the shown, unowned windows that are no tool windows: the
  // program's is titled with the executable's name and owns the main window, which
  // so has no entry of its own.
  void CheckTaskBarEntry() {
    HWND owner = GetWindow(form_, GW_OWNER);
    const bool isEntry = owner != nullptr && GetWindow(owner, GW_OWNER) == nullptr &&
                         IsWindowVisible(owner) &&
                         (GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0;
    Check(isEntry && TextOf(owner) == Title(),
          "task-bar entry titled " + Quoted(Title()) + ": " +
              Quoted(owner != nullptr ? TextOf(owner) : "(no owner)"));
    Check((GetWindowLongA(form_, GWL_EXSTYLE) & WS_EX_APPWINDOW) == 0,
          "the main window has no entry of its own");
  }

  void CheckControls() {
    std::vector<HWND> children;
    for (HWND child = GetWindow(form_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      children.push_back(child);
    }
    std::vector<std::string> classes;
    for (HWND child : children) classes.push_back(ClassOf(child));
    Check(classes == std::vector<std::string>{"Edit", "Button", "ComboBox"},
          "controls: log, button, drive list, in this order");
    if (children.size() != 3) return;
    memo_ = children[0];
    button_ = children[1];
    combo_ = children[2];

    const auto bounds = [this](HWND child, int left, int top, int width, int height,
                               const char* name) {
      const RECT rect = ClientRectIn(form_, child);
      Check(rect.left == Scaled(left) && rect.top == Scaled(top) &&
                rect.right - rect.left == Scaled(width) && rect.bottom - rect.top == Scaled(height),
            std::string(name) + " at (" + std::to_string(left) + "," + std::to_string(top) + "," +
                std::to_string(width) + "," + std::to_string(height) + "): " + Describe(rect));
    };
    bounds(memo_, 0, 61, 558, 422, "log");
    bounds(button_, 160, 16, 369, 25, "button");
    // A closed drop-down list is as high as the system makes it for its font: the
    // program asks for 24 pixels, which Windows grants; Wine keeps its own (26 here).
    const RECT list = ClientRectIn(form_, combo_);
    const LONG listHeight = list.bottom - list.top;
    Check(list.left == Scaled(8) && list.top == Scaled(18) &&
              list.right - list.left == Scaled(129) && listHeight >= Scaled(24) - 2 &&
              listHeight <= Scaled(24) + 2,
          "drive list at (8,18,129,24 +-2 in height): " + Describe(list));

    const LONG memoStyle = GetWindowLongA(memo_, GWL_STYLE);
    Check((memoStyle & ES_MULTILINE) != 0 && (memoStyle & WS_VSCROLL) != 0,
          "log: multi-line with a vertical scroll bar");
    Check((memoStyle & (ES_AUTOHSCROLL | WS_HSCROLL | ES_READONLY)) == 0,
          "log: wraps lines and is not read-only");
    Check(TextOf(memo_).empty(), "log starts empty");
    Check(TextOf(button_) == "Update Firmware Code", "button reads \"Update Firmware Code\"");
    Check((GetWindowLongA(combo_, GWL_STYLE) & 3) == CBS_DROPDOWNLIST,
          "drive list: a pick-only drop-down list");
    // The dialog manager's commands for Enter and Escape are IDOK and IDCANCEL.
    Check(GetDlgCtrlID(button_) > IDCONTINUE && GetDlgCtrlID(memo_) > IDCONTINUE &&
              GetDlgCtrlID(combo_) > IDCONTINUE,
          "no control has the ID of a dialog command");

    Check(GetNextDlgTabItem(form_, memo_, FALSE) == button_ &&
              GetNextDlgTabItem(form_, button_, FALSE) == combo_ &&
              GetNextDlgTabItem(form_, combo_, FALSE) == memo_,
          "Tab order: log, button, drive list");
    CheckFocus(Part::Log, "when the window opens");
  }

  void CheckDriveList() {
    if (combo_ == nullptr) return;
    const std::vector<std::string> entries = ComboEntries(combo_);
    const auto selected = static_cast<int>(SendMessageA(combo_, CB_GETCURSEL, 0, 0));
    std::printf("     drive list: %d entries, entry %d selected\n%s",
                static_cast<int>(entries.size()), selected, Joined(entries).c_str());
    if (mode_ == Mode::Simulated) {
      Check(entries == std::vector<std::string>{"C:\\  [fixed disk]", "D:\\  [CD Rom]",
                                                "E:\\  [Removable]"},
            "demo drives listed with their kinds");
    }
    int lastRemovable = -1;
    bool wellFormed = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string& entry = entries[i];
      const bool letterOk = entry.size() >= 3 && entry[0] >= 'C' && entry[0] <= 'Y' &&
                            entry.compare(1, 2, ":\\") == 0;
      const std::string suffix = entry.size() >= 3 ? entry.substr(3) : "";
      wellFormed = wellFormed && letterOk &&
                   (suffix.empty() || suffix == "  [Removable]" || suffix == "  [fixed disk]" ||
                    suffix == "  [CD Rom]");
      if (suffix == "  [Removable]") lastRemovable = static_cast<int>(i);
    }
    Check(wellFormed, "every entry is a root path C:\\ to Y:\\ with its kind");
    Check(selected == lastRemovable,
          "the removable drive with the highest letter is selected (or none)");
  }

  // ---- The keyboard ----------------------------------------------------------------

  Part Focused() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread_, &info)) return Part::None;
    if (info.hwndFocus != nullptr && info.hwndFocus == memo_) return Part::Log;
    if (info.hwndFocus != nullptr && info.hwndFocus == button_) return Part::Button;
    if (info.hwndFocus != nullptr && (info.hwndFocus == combo_ || IsChild(combo_, info.hwndFocus)))
      return Part::List;
    return Part::None;
  }

  // Lets the program take in what was sent to it.
  void Settle() const {
    WaitForInputIdle(process_.hProcess, 2000);
    Sleep(150);
  }

  void PressKey(const Key& key) const {
    // Keys go to the foreground window: the program's, or the box or dialog it shows.
    if (GetForegroundWindow() == nullptr || !IsProgramWindow(GetForegroundWindow()))
      SetForegroundWindow(form_);
    Press(key);
    Settle();
  }

  bool IsProgramWindow(HWND window) const {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId == process_.dwProcessId;
  }

  void CheckFocus(Part expected, const std::string& when) const {
    Part focused = Focused();
    for (int i = 0; i < 20 && focused != expected; ++i) {
      Sleep(100);
      focused = Focused();
    }
    Check(focused == expected, std::string("the ") + NameOf(expected) + " has the focus " + when +
                                   ": " + NameOf(focused) + " has it");
  }

  // Tab until part has the focus; false when it never gets it.
  bool Reach(Part part) const {
    for (int presses = 0; presses < 4 && Focused() != part; ++presses) PressKey(kTab);
    return Focused() == part;
  }

  bool ListDropped() const { return SendMessageA(combo_, CB_GETDROPPEDSTATE, 0, 0) != 0; }

  bool ProgramRuns() const {
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT && IsWindow(form_);
  }

  void CloseDialog(HWND dialog, const Key& key, const std::string& what) const {
    PressKey(key);
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (IsWindow(dialog) && GetTickCount64() < deadline) Sleep(100);
    Check(!IsWindow(dialog), what + " closes on " + key.name);
  }

  void RunKeyCases() {
    if (memo_ == nullptr) return;
    SetForegroundWindow(form_);
    Settle();
    for (const KeyCase& row : kKeyCases) {
      std::string keys;
      for (const Key& key : row.keys) keys += std::string(keys.empty() ? "" : ", ") + key.name;
      const std::string label =
          std::string("[") + row.what + ": " + keys + " on the " + NameOf(row.from) + "] ";
      if (!Reach(row.from)) {
        Check(false, label + "the " + NameOf(row.from) + " gets the focus by Tab");
        continue;
      }
      const std::string logBefore = TextOf(memo_);
      const LRESULT selectedBefore = SendMessageA(combo_, CB_GETCURSEL, 0, 0);
      for (const Key& key : row.keys) PressKey(key);

      HWND dialog = WaitForWindow(process_.dwProcessId, "", true,
                                  row.effect == Effect::OpenDialog ? 10000 : 700);
      if (row.effect == Effect::OpenDialog) {
        Check(dialog != nullptr && TextOf(dialog) == "Open", label + "the file chooser opens");
        if (dialog != nullptr) CloseDialog(dialog, kEscape, label + "the file chooser");
      } else {
        Check(dialog == nullptr,
              label + "no dialog opens" + (dialog != nullptr ? ": " + Quoted(TextOf(dialog)) : ""));
        if (dialog != nullptr) CloseDialog(dialog, kEscape, label + "the dialog");
      }
      Check(ProgramRuns(), label + "the window stays open");
      if (!ProgramRuns()) return;
      const bool dropped = ListDropped();
      Check(dropped == (row.effect == Effect::ListOpens),
            label + (row.effect == Effect::ListOpens ? "the list is open" : "the list is closed"));
      CheckFocus(row.focusAfter, label + "afterwards");
      const bool showsAsDefault =
          (GetWindowLongA(button_, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      Check(showsAsDefault == (row.focusAfter == Part::Button),
            label + "the button " + (showsAsDefault ? "shows" : "does not show") +
                " as the default button");
      Check(
          TextOf(memo_) == logBefore && SendMessageA(combo_, CB_GETCURSEL, 0, 0) == selectedBefore,
          label + "the log and the selected drive are as they were");
    }
  }

  // ---- Updates ----------------------------------------------------------------------

  void CheckDialogFolder(HWND dialog) {
    const std::string folder = program_.substr(0, program_.find_last_of('\\'));
    const std::string folderName = folder.substr(folder.find_last_of('\\') + 1);
    HWND lookIn = GetDlgItem(dialog, 0x471);
    Check(lookIn != nullptr && TextOf(lookIn) == folderName,
          "dialog opens in the program's folder " + Quoted(folderName) + ": " +
              Quoted(lookIn ? TextOf(lookIn) : ""));
  }

  // The operator goes to the button with Tab, presses Enter and confirms file.
  void PressUpdateAndConfirmFile(const std::string& file) {
    if (button_ == nullptr) return;
    if (!Reach(Part::Button)) {
      Check(false, "the button gets the focus by Tab");
      return;
    }
    PressKey(kEnter);
    HWND dialog = WaitForWindow(process_.dwProcessId, "Open", true, 20000);
    Check(dialog != nullptr, "Enter on the button opens the \"Open\" dialog");
    if (dialog == nullptr) return;

    // The file-type list (cmb1) shows the filter's name.
    HWND types = GetDlgItem(dialog, 0x470);
    const std::vector<std::string> typeNames =
        types != nullptr ? ComboEntries(types) : std::vector<std::string>{};
    Check(typeNames == std::vector<std::string>{"Hex file(*.hex)"},
          "dialog offers the one file type Hex file(*.hex)");

    // The dialog first opens in the program's folder: "Look in" (cmb2) names it.
    if (dialogsShown_++ == 0) CheckDialogFolder(dialog);

    // The file name field: the edit inside the combo box cmb13, or the edit edt1.
    HWND name = nullptr;
    if (HWND field = GetDlgItem(dialog, 0x47C)) {
      name = ClassOf(field) == "Edit" ? field : FindDescendant(field, "Edit");
    }
    if (name == nullptr) name = GetDlgItem(dialog, 0x480);
    Check(name != nullptr, "dialog has a file name field");
    if (name == nullptr) {
      EnumChildWindows(dialog, PrintChild, 0);
      return;
    }
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    const ULONGLONG deadline = GetTickCount64() + 20000;
    while (IsWindow(dialog) && GetTickCount64() < deadline) Sleep(100);
    Check(!IsWindow(dialog), "dialog closes on OK with the file " + file);
  }

  std::vector<std::string> LoadedLines() const {
    return {"Start to Update FW Code :",  hexFile_, "", "Fetch the fw code...",
            "Fetch the fw code success!", ""};
  }

  // Simulated: a complete update. Real, with no removable drive: no device is open,
  // so the first command fails.
  std::vector<std::string> ExpectedLog() const {
    std::vector<std::string> expected = LoadedLines();
    if (mode_ == Mode::Simulated) {
      for (int bank = 0; bank < 32; ++bank)
        expected.push_back("Download Bank " + std::to_string(bank) + "...");
      expected.push_back("");
      expected.push_back("Download Firmware Code success!!!");
    } else {
      expected.push_back("Initial Cmd (0xdf) fail!!!");
    }
    return expected;
  }

  // On the machine's own drives: the operator goes to the list and picks the first
  // entry (a fixed disk) with Home. Either the volume opens, or the program says "Can
  // not connect device."; either way a vendor command on it cannot succeed, and the
  // log ends on the program's own failure line.
  void PickFirstDriveAndUpdateAgain() {
    if (combo_ == nullptr || SendMessageW(combo_, CB_GETCOUNT, 0, 0) < 1) return;
    if (!Reach(Part::List)) {
      Check(false, "the drive list gets the focus by Tab");
      return;
    }
    PressKey(kHome);
    HWND box = WaitForWindow(process_.dwProcessId, kCaption, true, 3000);
    if (box != nullptr) {
      HWND text = GetDlgItem(box, 0xFFFF);
      const std::string message = text != nullptr ? TextOf(text) : "";
      Check(message == "Can not connect device.", "picking " + ComboEntries(combo_)[0] +
                                                      " shows the box " + Quoted(message) +
                                                      " titled " + Quoted(kCaption));
      CloseDialog(box, kEnter, "the box");
    } else {
      std::printf("     picking %s opened the volume (no box)\n", ComboEntries(combo_)[0].c_str());
    }
    Check(SendMessageA(combo_, CB_GETCURSEL, 0, 0) == 0, "the first entry is selected");
    CheckFocus(Part::List, "after the pick");
    PressUpdateAndConfirmFile(hexFile_);
    std::vector<std::string> expected = LoadedLines();
    expected.push_back("Initial Cmd (0xdf) fail!!!");
    CheckLog(expected);
  }

  // The loader raises an error of the framework inside the button's handler: the
  // program's message loop shows it in an error box titled with the executable's name,
  // the log ends where the loading began, and the window goes on with the focus on the
  // button. A name that names no file passes the open dialog and reaches the loader.
  void UpdateWithFilesTheLoaderRefuses() {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    struct Refused {
      std::string file;
      const char* text;  // the file's text; null: no such file
      std::string message;
    };
    const std::string notHex = std::string(folder) + "gui_driver_not_hex.hex";
    const std::string missing = std::string(folder) + "gui_driver_missing.hex";
    const std::vector<Refused> cases = {
        {notHex, ":10000000ZZ\r\n", "is not a valid integer value"},
        {missing, nullptr, "Cannot open file " + missing},
    };
    for (const Refused& refused : cases) {
      DeleteFileA(refused.file.c_str());
      if (refused.text != nullptr) {
        HANDLE handle =
            CreateFileA(refused.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::string(refused.text).size());
        const bool made = handle != INVALID_HANDLE_VALUE &&
                          WriteFile(handle, refused.text, size, &written, nullptr);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        Check(made, "made the file " + refused.file);
        if (!made) continue;
      }

      PressUpdateAndConfirmFile(refused.file);
      HWND box = WaitForWindow(process_.dwProcessId, Title(), true, 20000);
      Check(box != nullptr, "an error box titled " + Quoted(Title()) + " appears");
      if (box != nullptr) {
        HWND textControl = GetDlgItem(box, 0xFFFF);
        const std::string message = textControl != nullptr ? TextOf(textControl) : "";
        Check(message.find(refused.message) != std::string::npos,
              "it says " + Quoted(refused.message) + ": " + Quoted(message));
        CloseDialog(box, kEnter, "the error box");
      }
      const std::vector<std::string> lines = SplitLines(TextOf(memo_));
      Check(lines == std::vector<std::string>{"Start to Update FW Code :", refused.file, "",
                                              "Fetch the fw code..."},
            "the log ends at \"Fetch the fw code...\":\n" + Joined(lines));
      Check(ProgramRuns() && IsWindowVisible(form_), "the window goes on");
      CheckFocus(Part::Button, "after the error box");
      DeleteFileA(refused.file.c_str());
    }
  }

  void CheckLog(const std::vector<std::string>& expected) {
    if (memo_ == nullptr) return;
    // The update runs on the program's GUI thread; its last line ends it.
    std::vector<std::string> lines;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    do {
      lines = SplitLines(TextOf(memo_));
      if (!lines.empty() && lines.back().find("!!!") != std::string::npos) break;
      Sleep(200);
    } while (GetTickCount64() < deadline);
    Check(lines == expected, "log holds the " + std::to_string(expected.size()) +
                                 " lines of the run; it holds " + std::to_string(lines.size()) +
                                 ":\n" + Joined(lines));
    HWND box = WaitForWindow(process_.dwProcessId, "", true, 300);
    Check(box == nullptr, "no box after the run");
    if (box != nullptr) std::printf("     box: %s\n", TextOf(box).c_str());
  }

  void WaitForScreenshot() {
    const std::string ready = handshake_ + "\\ready";
    const std::string shot = handshake_ + "\\shot";
    // "ready" holds the window's place on the screen: width height left top.
    RECT window{};
    GetWindowRect(form_, &window);
    const std::string place = std::to_string(window.right - window.left) + " " +
                              std::to_string(window.bottom - window.top) + " " +
                              std::to_string(window.left) + " " + std::to_string(window.top) + "\n";
    HANDLE file = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, place.data(), static_cast<DWORD>(place.size()), &written, nullptr);
      CloseHandle(file);
    }
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (GetFileAttributesA(shot.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount64() < deadline)
      Sleep(100);
    Check(GetFileAttributesA(shot.c_str()) != INVALID_FILE_ATTRIBUTES, "screenshot taken");
  }

  void CheckExitCode(const std::string& how) {
    const bool ended = WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0;
    Check(ended, how + " ends the program");
    DWORD exitCode = 1;
    GetExitCodeProcess(process_.hProcess, &exitCode);
    Check(ended && exitCode == 0, "exit code 0: " + std::to_string(exitCode));
  }

  void CloseWith(const Key& key) {
    SetForegroundWindow(form_);
    Settle();
    Press(key);
    CheckExitCode(key.name);
  }

  // A click with the mouse on the close box of the title bar.
  void CloseWithTheCloseBox() {
    RECT window{};
    GetWindowRect(form_, &window);
    POINT closeBox{-1, -1};
    const int y = window.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    for (int x = window.right - 1; x > window.right - 80 && closeBox.x < 0; --x) {
      if (SendMessageA(form_, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) closeBox = {x - 4, y};
    }
    Check(closeBox.x >= 0, "the title bar has a close box");
    if (closeBox.x < 0) return;
    SetForegroundWindow(form_);
    Settle();
    SetCursorPos(closeBox.x, closeBox.y);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, clicks, sizeof(INPUT));
    CheckExitCode("a click on the close box");
  }

  std::string program_;
  std::string hexFile_;
  Mode mode_;
  std::string handshake_;
  PROCESS_INFORMATION process_{};
  DWORD thread_ = 0;
  int dpi_ = 96;
  HWND form_ = nullptr;
  HWND memo_ = nullptr;
  HWND button_ = nullptr;
  HWND combo_ = nullptr;
  int dialogsShown_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 4 ? argv[3] : "";
  if (mode != "sim" && mode != "real" && mode != "placement") {
    std::fprintf(
        stderr,
        "usage: gui_driver <program.exe> <file.hex> sim|real|placement [<handshake folder>]\n");
    return 2;
  }
  // The driver measures in the screen's own pixels, as the program (aware of the
  // pixels per inch) places itself in them.
  SetProcessDPIAware();
  Driver driver(argv[1], argv[2],
                mode == "sim"    ? Driver::Mode::Simulated
                : mode == "real" ? Driver::Mode::Real
                                 : Driver::Mode::Placement,
                argc > 4 ? argv[4] : "");
  driver.Run();
  driver.KillIfRunning();
  std::printf("%s: %d check(s) failed\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
