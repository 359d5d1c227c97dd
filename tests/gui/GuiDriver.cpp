// Drives the real program window from outside, as an operator would: starts the
// program, finds its window by the caption, checks the window's frame, layout and
// Tab order, presses the button, confirms a file in the open dialog, reads the log
// back and closes the window. Prints one line per check; exits 1 when one failed.
//
//   gui_driver <program.exe> <file.hex> sim|real [<handshake folder>]
//
// sim:  the program runs on the simulated machine's demo drives (C: fixed, D: CD,
//       E: removable and answering): the log must be that of a complete update.
// real: the program runs on the machine's own drives; with no removable drive
//       nothing is selected, and the update ends at the first command.
// With a handshake folder, once the log is checked the driver writes the window's
// place to "ready" there and waits for "shot" (a screenshot is taken meanwhile).
#include <windows.h>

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
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size, nullptr, nullptr);
  return narrow;
}

// Texts of another process's windows are read with the W messages: Wine copies the
// A forms of the list messages back as UTF-16, twice the size the A form asked for.
std::string ReadText(HWND window, UINT lengthMessage, UINT textMessage, WPARAM index, bool indexed) {
  const LRESULT length = SendMessageW(window, lengthMessage, indexed ? index : 0, 0);
  if (length <= 0) return std::string();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(window, textMessage, indexed ? index : static_cast<WPARAM>(text.size()),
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
HWND WaitForWindow(DWORD processId, const std::string& caption, bool dialogClass, DWORD milliseconds) {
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
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) +
         "," + std::to_string(r.bottom - r.top) + ")";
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

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  std::printf("     dialog control %#x %s \"%s\"\n", static_cast<unsigned>(GetDlgCtrlID(child)), ClassOf(child).c_str(),
              TextOf(child).c_str());
  return TRUE;
}

class Driver {
 public:
  Driver(std::string program, std::string hexFile, bool simulated, std::string handshake)
      : program_(std::move(program)), hexFile_(std::move(hexFile)), simulated_(simulated),
        handshake_(std::move(handshake)) {}

  void Run() {
    if (!Start()) return;
    CheckWindow();
    CheckControls();
    CheckDriveList();
    if (simulated_) UpdateWithAFileThatIsNotHex();
    PressUpdateAndConfirmFile(hexFile_);
    CheckLog(ExpectedLog());
    if (!simulated_) PickFirstDriveAndUpdateAgain();
    if (!handshake_.empty()) WaitForScreenshot();
    CloseAndCheckExitCode();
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
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = Quoted(program_);
    const bool started = CreateProcessA(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process_) != FALSE;
    Check(started, "program starts: " + program_);
    if (!started) return false;
    form_ = WaitForWindow(process_.dwProcessId, kCaption, false, 30000);
    Check(form_ != nullptr, "window " + Quoted(kCaption) + " appears");
    // The program's only message box has the same caption as the window.
    HWND box = WaitForWindow(process_.dwProcessId, kCaption, true, 500);
    Check(box == nullptr, "no message box at start-up");
    if (box != nullptr) PostMessageA(box, WM_COMMAND, IDOK, 0);
    return form_ != nullptr;
  }

  void CheckWindow() {
    RECT window{};
    GetWindowRect(form_, &window);
    Check(window.left == Scaled(468) && window.top == Scaled(303),
          "window at (468,303) scaled by " + std::to_string(dpi_) + " dpi: at (" + std::to_string(window.left) + "," +
              std::to_string(window.top) + ")");
    RECT client{};
    GetClientRect(form_, &client);
    Check(client.right == Scaled(558) && client.bottom == Scaled(483),
          "client area 558 by 483: " + std::to_string(client.right) + " by " + std::to_string(client.bottom));
    const LONG style = GetWindowLongA(form_, GWL_STYLE);
    Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) != 0, "title bar with a close box");
    Check((style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0,
          "fixed frame: no sizing border, no minimize or maximize box");
  }

  void CheckControls() {
    std::vector<HWND> children;
    for (HWND child = GetWindow(form_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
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

    const auto bounds = [this](HWND child, int left, int top, int width, int height, const char* name) {
      const RECT rect = ClientRectIn(form_, child);
      Check(rect.left == Scaled(left) && rect.top == Scaled(top) && rect.right - rect.left == Scaled(width) &&
                rect.bottom - rect.top == Scaled(height),
            std::string(name) + " at (" + std::to_string(left) + "," + std::to_string(top) + "," +
                std::to_string(width) + "," + std::to_string(height) + "): " + Describe(rect));
    };
    bounds(memo_, 0, 61, 558, 422, "log");
    bounds(button_, 160, 16, 369, 25, "button");
    // A closed drop-down list is as high as the system makes it for its font: the
    // program asks for 24 pixels, which Windows grants; Wine keeps its own (26 here).
    const RECT list = ClientRectIn(form_, combo_);
    const LONG listHeight = list.bottom - list.top;
    Check(list.left == Scaled(8) && list.top == Scaled(18) && list.right - list.left == Scaled(129) &&
              listHeight >= Scaled(24) - 2 && listHeight <= Scaled(24) + 2,
          "drive list at (8,18,129,24 +-2 in height): " + Describe(list));

    const LONG memoStyle = GetWindowLongA(memo_, GWL_STYLE);
    Check((memoStyle & ES_MULTILINE) != 0 && (memoStyle & WS_VSCROLL) != 0,
          "log: multi-line with a vertical scroll bar");
    Check((memoStyle & (ES_AUTOHSCROLL | WS_HSCROLL | ES_READONLY)) == 0, "log: wraps lines and is not read-only");
    Check(TextOf(memo_).empty(), "log starts empty");
    Check(TextOf(button_) == "Update Firmware Code", "button reads \"Update Firmware Code\"");
    Check((GetWindowLongA(combo_, GWL_STYLE) & 3) == CBS_DROPDOWNLIST, "drive list: a pick-only drop-down list");

    Check(GetNextDlgTabItem(form_, memo_, FALSE) == button_ && GetNextDlgTabItem(form_, button_, FALSE) == combo_ &&
              GetNextDlgTabItem(form_, combo_, FALSE) == memo_,
          "Tab order: log, button, drive list");
  }

  void CheckDriveList() {
    if (combo_ == nullptr) return;
    const std::vector<std::string> entries = ComboEntries(combo_);
    const auto selected = static_cast<int>(SendMessageA(combo_, CB_GETCURSEL, 0, 0));
    std::printf("     drive list: %d entries, entry %d selected\n%s", static_cast<int>(entries.size()), selected,
                Joined(entries).c_str());
    if (simulated_) {
      Check(entries == std::vector<std::string>{"C:\\  [fixed disk]", "D:\\  [CD Rom]", "E:\\  [Removable]"},
            "demo drives listed with their kinds");
    }
    int lastRemovable = -1;
    bool wellFormed = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string& entry = entries[i];
      const bool letterOk = entry.size() >= 3 && entry[0] >= 'C' && entry[0] <= 'Y' && entry.compare(1, 2, ":\\") == 0;
      const std::string suffix = entry.size() >= 3 ? entry.substr(3) : "";
      wellFormed = wellFormed && letterOk &&
                   (suffix.empty() || suffix == "  [Removable]" || suffix == "  [fixed disk]" || suffix == "  [CD Rom]");
      if (suffix == "  [Removable]") lastRemovable = static_cast<int>(i);
    }
    Check(wellFormed, "every entry is a root path C:\\ to Y:\\ with its kind");
    Check(selected == lastRemovable, "the removable drive with the highest letter is selected (or none)");
  }

  void CheckDialogFolder(HWND dialog) {
    const std::string folder = program_.substr(0, program_.find_last_of('\\'));
    const std::string folderName = folder.substr(folder.find_last_of('\\') + 1);
    HWND lookIn = GetDlgItem(dialog, 0x471);
    Check(lookIn != nullptr && TextOf(lookIn) == folderName,
          "dialog opens in the program's folder " + Quoted(folderName) + ": " + Quoted(lookIn ? TextOf(lookIn) : ""));
  }

  void PressUpdateAndConfirmFile(const std::string& file) {
    if (button_ == nullptr) return;
    PostMessageA(form_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button_), BN_CLICKED), reinterpret_cast<LPARAM>(button_));
    HWND dialog = WaitForWindow(process_.dwProcessId, "Open", true, 20000);
    Check(dialog != nullptr, "the button opens the \"Open\" dialog");
    if (dialog == nullptr) return;

    // The file-type list (cmb1) shows the filter's name.
    HWND types = GetDlgItem(dialog, 0x470);
    const std::vector<std::string> typeNames = types != nullptr ? ComboEntries(types) : std::vector<std::string>{};
    Check(typeNames == std::vector<std::string>{"Hex file(*.hex)"}, "dialog offers the one file type Hex file(*.hex)");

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
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    const ULONGLONG deadline = GetTickCount64() + 20000;
    while (IsWindow(dialog) && GetTickCount64() < deadline) Sleep(100);
    Check(!IsWindow(dialog), "dialog closes on OK with the file " + file);
  }

  std::vector<std::string> LoadedLines() const {
    return {"Start to Update FW Code :", hexFile_, "", "Fetch the fw code...", "Fetch the fw code success!", ""};
  }

  // Simulated: a complete update. Real, with no removable drive: no device is open,
  // so the first command fails.
  std::vector<std::string> ExpectedLog() const {
    std::vector<std::string> expected = LoadedLines();
    if (simulated_) {
      for (int bank = 0; bank < 32; ++bank) expected.push_back("Download Bank " + std::to_string(bank) + "...");
      expected.push_back("");
      expected.push_back("Download Firmware Code success!!!");
    } else {
      expected.push_back("Initial Cmd (0xdf) fail!!!");
    }
    return expected;
  }

  // On the machine's own drives: the operator picks the first entry (a fixed disk).
  // Either the volume opens, or the program says "Can not connect device."; either
  // way a vendor command on it cannot succeed, and the log ends on the program's
  // own failure line.
  void PickFirstDriveAndUpdateAgain() {
    if (combo_ == nullptr || SendMessageW(combo_, CB_GETCOUNT, 0, 0) < 1) return;
    SendMessageW(combo_, CB_SETCURSEL, 0, 0);
    PostMessageA(form_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo_), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo_));
    HWND box = WaitForWindow(process_.dwProcessId, kCaption, true, 3000);
    if (box != nullptr) {
      HWND text = GetDlgItem(box, 0xFFFF);
      const std::string message = text != nullptr ? TextOf(text) : "";
      Check(message == "Can not connect device.", "picking " + ComboEntries(combo_)[0] +
                                                       " shows the box " + Quoted(message) + " titled " +
                                                       Quoted(kCaption));
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
      const ULONGLONG deadline = GetTickCount64() + 10000;
      while (IsWindow(box) && GetTickCount64() < deadline) Sleep(100);
      Check(!IsWindow(box), "the box closes on OK");
    } else {
      std::printf("     picking %s opened the volume (no box)\n", ComboEntries(combo_)[0].c_str());
    }
    PressUpdateAndConfirmFile(hexFile_);
    std::vector<std::string> expected = LoadedLines();
    expected.push_back("Initial Cmd (0xdf) fail!!!");
    CheckLog(expected);
  }

  // A field that is not hexadecimal raises the loader's conversion error inside the
  // button's handler: the program's message loop shows it in an error box titled with
  // the executable's name, and the window goes on.
  void UpdateWithAFileThatIsNotHex() {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string file = std::string(folder) + "gui_driver_not_hex.hex";
    const std::string text = ":10000000ZZ\r\n";
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool made = handle != INVALID_HANDLE_VALUE &&
                      WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    Check(made, "made the file " + file);
    if (!made) return;

    PressUpdateAndConfirmFile(file);
    const std::string programName = program_.substr(program_.find_last_of('\\') + 1);
    const std::string title = programName.substr(0, programName.rfind('.'));
    HWND box = WaitForWindow(process_.dwProcessId, title, true, 20000);
    Check(box != nullptr, "an error box titled " + Quoted(title) + " appears");
    if (box != nullptr) {
      HWND textControl = GetDlgItem(box, 0xFFFF);
      const std::string message = textControl != nullptr ? TextOf(textControl) : "";
      Check(message.find("is not a valid integer value") != std::string::npos,
            "it shows the conversion error: " + Quoted(message));
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
      const ULONGLONG deadline = GetTickCount64() + 10000;
      while (IsWindow(box) && GetTickCount64() < deadline) Sleep(100);
      Check(!IsWindow(box), "the error box closes on OK");
    }
    const std::vector<std::string> lines = SplitLines(TextOf(memo_));
    Check(lines == std::vector<std::string>{"Start to Update FW Code :", file, "", "Fetch the fw code..."},
          "the log ends at \"Fetch the fw code...\":\n" + Joined(lines));
    Check(IsWindow(form_) && IsWindowVisible(form_), "the window goes on");
    DeleteFileA(file.c_str());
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
    Check(lines == expected, "log holds the " + std::to_string(expected.size()) + " lines of the run; it holds " +
                                 std::to_string(lines.size()) + ":\n" + Joined(lines));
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
                              std::to_string(window.bottom - window.top) + " " + std::to_string(window.left) + " " +
                              std::to_string(window.top) + "\n";
    HANDLE file = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, place.data(), static_cast<DWORD>(place.size()), &written, nullptr);
      CloseHandle(file);
    }
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (GetFileAttributesA(shot.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) Sleep(100);
    Check(GetFileAttributesA(shot.c_str()) != INVALID_FILE_ATTRIBUTES, "screenshot taken");
  }

  void CloseAndCheckExitCode() {
    PostMessageA(form_, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0;
    Check(ended, "closing the window ends the program");
    DWORD exitCode = 1;
    GetExitCodeProcess(process_.hProcess, &exitCode);
    Check(ended && exitCode == 0, "exit code 0: " + std::to_string(exitCode));
  }

  std::string program_;
  std::string hexFile_;
  bool simulated_;
  std::string handshake_;
  PROCESS_INFORMATION process_{};
  int dpi_ = 96;
  HWND form_ = nullptr;
  HWND memo_ = nullptr;
  HWND button_ = nullptr;
  HWND combo_ = nullptr;
  int dialogsShown_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::string(argv[3]) != "sim" && std::string(argv[3]) != "real")) {
    std::fprintf(stderr, "usage: gui_driver <program.exe> <file.hex> sim|real [<handshake folder>]\n");
    return 2;
  }
  Driver driver(argv[1], argv[2], std::string(argv[3]) == "sim", argc > 4 ? argv[4] : "");
  driver.Run();
  driver.KillIfRunning();
  std::printf("%s: %d check(s) failed\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
