// The simulated machine: drive letters, volume handles, a SCSI device behind each
// drive, reached through DeviceIoControl, and message boxes. It stands in for the
// Windows kernel and user interface, so it is process-wide by nature: every simulated
// call answers from Machine::Instance().
//
// The kernel side (the Answer* calls) serves several threads at once, each with its
// own handles, as the real kernel does: one lock guards the machine's state, and a
// device's latency passes outside it, so devices answer in parallel. Setting up and
// the accessors that return references are for one thread, when no call is in flight.
//
// Until the first Reset() it is a small demo machine: C: fixed disk, D: CD-ROM,
// E: removable, all of which open, and devices answering GOOD to every request
// (and INQUIRY with their identity).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Also on a build that routes the calls here: the routing macros must be in place
// before the declarations below (see MessageBox).
#include "platform/Kernel.h"
#include "platform/WinApi.h"

namespace sim {

// The machine's places for devices: the drive letters A: to Z: (slots 0 to 25), then
// the disks without a drive letter, PhysicalDrive0 to PhysicalDrive127, opened as
// "\\.\PhysicalDriveN" (as Windows names a disk that has no volume with a letter).
constexpr int kLetterSlots = 26;
constexpr int kDiskSlots = 128;
constexpr int kDeviceSlots = kLetterSlots + kDiskSlots;
// The slot of "E:", "e", "E:\" or "PhysicalDrive7" (any case), or -1.
int SlotOfName(const std::string& name);
// "E:" or "PhysicalDrive7".
std::string NameOfSlot(int slot);

// A device appearing on the machine's bus or leaving it: by the timeline of plugging
// (arrive=, remove=) or by its own restart (away, then back).
struct BusEvent {
  bool arrived = true;
  std::string name;  // NameOfSlot
};

// One scheduled plugging or unplugging, counted from the timeline's start.
struct PlugEvent {
  unsigned atMs = 0;
  int slot = 0;
  bool arrive = true;
};

// How the simulated device answers one request.
enum class Outcome {
  Good,            // completed, status GOOD (0)
  CheckCondition,  // completed with Answer::status (2, CHECK CONDITION, unless chosen)
  CallFails,       // DeviceIoControl returns FALSE with a byte count of 0
  ByteCountUnset,  // DeviceIoControl returns TRUE but leaves the byte count alone
};

struct Answer {
  Outcome outcome = Outcome::Good;
  uint8_t status = 0;  // SCSI status byte written for Good / CheckCondition / ByteCountUnset
  // Sense bytes placed at SenseInfoOffset, at most SenseInfoLength of them; with any
  // outcome, so a failing call can leave sense data behind too.
  std::vector<uint8_t> sense;
  // For a read: moved into the caller's buffer, at most DataTransferLength bytes.
  std::vector<uint8_t> readData;
  // For CallFails: the Windows error code the failed call leaves (GetLastError).
  uint32_t error = kErrorIoDevice;

  static constexpr uint32_t kErrorIoDevice = 1117;  // ERROR_IO_DEVICE

  static Answer Good();
  static Answer CheckCondition(std::vector<uint8_t> sense = {});
  static Answer Status(uint8_t status, std::vector<uint8_t> sense = {});  // e.g. 0x08 BUSY
  static Answer CallFails(uint32_t error = kErrorIoDevice);
  static Answer ByteCountUnset();
  static Answer Read(std::vector<uint8_t> data);
};

// The fixed-format (0x70) sense data of 18 bytes that a device returns with CHECK
// CONDITION: sense key, additional sense code and its qualifier.
std::vector<uint8_t> FixedFormatSense(uint8_t key, uint8_t asc, uint8_t ascq);

// What a device answers a standard INQUIRY with: vendor (8 characters), product (16)
// and revision (4), each padded with spaces. Longer texts are cut.
struct Identity {
  std::string vendor = "SIMUL";
  std::string product = "FLASH DEVICE";
  std::string revision = "1.00";
};

// How the device behind one drive letter answers when no script is set (Expect).
// The download commands (opcodes DF, DA, D0, D1) are counted per device from 1 after
// Reset(); the one numbered failAt gets fault instead of the default answer. INQUIRY
// is answered from identity (standard data, 36 bytes) and is not counted.
struct DeviceBehaviour {
  Identity identity;
  unsigned latencyMs = 0;                   // time each request takes, any command
  int failAt = 0;                           // 0: no command fails
  Answer fault = Answer::CheckCondition();  // without sense data, unless given
  // Where the device is plugged in and its serial number ("" : the machine's default for
  // its drive letter, "1-N" and "SIMN" for the Nth letter, which differ per drive).
  std::string port;
  std::string serial;
  // After the last command of an update (the 35th download command) was accepted: the
  // revision INQUIRY reports from then on ("" unchanged); whether the device restarts,
  // leaving the machine for restartMs and then coming back under returnLetter (0: its
  // own); a device that does not return stays away.
  std::string revisionAfter;
  bool restarts = false;
  unsigned restartMs = 0;
  char returnLetter = 0;
  bool returns = true;
};

// One request that the simulated port driver accepted, as it arrived.
struct Request {
  HANDLE handle = nullptr;
  DWORD ioControlCode = 0;
  std::vector<uint8_t> block;  // the whole input buffer, before the driver wrote to it
  std::array<uint8_t, 16> cdb{};
  uint8_t cdbLength = 0;
  uint8_t dataIn = 0;
  uint32_t dataLength = 0;           // DataTransferLength
  const void* dataBuffer = nullptr;  // DataBuffer
  std::vector<uint8_t> data;         // a copy of the data phase of a write (DataIn 0)

  // One line: the CDB bytes (CdbLength of them) in upper-case hex, then the data phase:
  //   "D1 1F 00 .. 00 out 4096 crc32=1a2b3c4d", "12 00 .. 00 in 36", "DF 00 .. 00 none"
  // ("none" is DataIn 1 with no data; DataIn 2 shows as "unspecified N").
  std::string Describe() const;
};

// One MessageBoxA call. Named ShownMessageBox because the Windows headers make
// "MessageBox" a macro; sim::MessageBox is an alias of it under any such macro.
struct ShownMessageBox {
  std::string text;
  std::string caption;
  UINT type = 0;
  bool hasOwner = false;
};
using MessageBox = ShownMessageBox;

// A scripted conversation row: the request expected next and the answer to give it.
// expected is compared (case-insensitive) with the start of Request::Describe(), so
// "DF", "D1 1F" or a whole line all work.
using ScriptRow = std::pair<std::string, Answer>;

class Machine {
 public:
  static Machine& Instance();  // the one machine the simulated calls answer from

  // ---- setting up -------------------------------------------------------------
  void Reset();        // no drives, no handles, no script, default GOOD, nothing recorded
  void ResetToDemo();  // Reset, then the demo machine's drives (C: fixed, D: CD-ROM, E: removable)
  // Adds (or replaces) drive letter: GetLogicalDrives shows it, GetDriveTypeA("X:\")
  // returns driveType, CreateFileA("\\.\X:") opens it when opens is true.
  // Throws std::invalid_argument for a letter outside A to Z.
  void AddDrive(char letter, UINT driveType, bool opens = true);
  // CreateFileA("\\.\X:") fails with this Windows error from now on (0: it opens
  // again), e.g. 5 ERROR_ACCESS_DENIED, 2 ERROR_FILE_NOT_FOUND. Adds X: when absent.
  void SetOpenFailure(char letter, uint32_t error);
  // X: is in use by another program from now on (false: no longer): its volume opens,
  // but FSCTL_LOCK_VOLUME fails with ERROR_ACCESS_DENIED, as with files open on it.
  void SetInUse(char letter, bool inUse);
  // The behaviour of X:'s device from now on (Reset() gives every device the default).
  void SetDeviceBehaviour(char letter, DeviceBehaviour behaviour);
  // The same for any slot's name ("E:", "PhysicalDrive7"); a disk's type is
  // DRIVE_REMOVABLE or DRIVE_FIXED (what its storage descriptor tells).
  // Throws std::invalid_argument for a name that is no slot.
  void AddDevice(const std::string& name, UINT driveType);
  void SetOpenFailure(const std::string& name, uint32_t error);
  void SetInUse(const std::string& name, bool inUse);
  void SetDeviceBehaviour(const std::string& name, DeviceBehaviour behaviour);
  // Where X:'s device is plugged in and its serial: its behaviour's, else the defaults
  // ("1-N" and "SIMN" for the Nth letter, "2-N" and "SIMDN" for PhysicalDriveN).
  // Both "" when X: is not there now.
  std::pair<std::string, std::string> LocationOf(char letter) const;
  std::pair<std::string, std::string> LocationOf(const std::string& name) const;

  // The numbers of the disks without a letter set up since Reset() (PhysicalDriveN),
  // plugged in now or not, in order: the disks a catalog of this machine tries.
  std::vector<int> DiskNumbers() const;

  // ---- the timeline: devices plugged in and unplugged -------------------------
  // Starts the timeline now: the devices set up so far are what is plugged into each
  // slot; a slot whose first event is an arrival starts empty. At each event's time
  // an arrival plugs the device in afresh (as set up: its download count, revision
  // and restart start again, a new plugging); a removal unplugs it (its handles lead
  // nowhere from then on, a restart in progress ends with it). Events take effect as
  // their time passes, seen by whatever call comes next.
  void StartTimeline(std::vector<PlugEvent> events);
  // The devices plugged in now, in slot order, as names; cursor is set to the bus
  // events so far, for WaitForBusEvents.
  std::vector<std::string> PresentDevices(std::size_t& cursor);
  // The bus events after cursor (which moves past them): at once when there are some,
  // else waits until one comes, deadline passes or woken is true (woken is left to the
  // caller). Wakes at the timeline's next event without polling; a restart wakes it
  // as it happens.
  std::vector<BusEvent> WaitForBusEvents(std::size_t& cursor,
                                         std::chrono::steady_clock::time_point deadline,
                                         const std::atomic<bool>& woken);
  // Wakes every WaitForBusEvents in progress (to look at its woken flag).
  void WakeBusWaiters();
  void SetLogicalDrivesMask(
      DWORD mask);  // GetLogicalDrives returns mask from now on (0: the call fails)
  // A device handle on X: for tests of the command layer, as CreateFileA would open
  // it (adding X: as a removable drive when it is absent), without entering the call
  // log. INVALID_HANDLE_VALUE when X: exists but does not open.
  HANDLE OpenDevice(char letter);

  // Replaces the script: the device answers each request with the next row whose
  // expected text starts its Describe(). A request that does not match the next
  // row, or comes when the rows are used up, is noted in Unmet() and its call fails
  // (the row stays for the next request). Expect({}) means: expect no request.
  // One script for the whole machine, the requests of every device in the order they
  // arrive; with a script set, the devices' behaviour (faults, INQUIRY) is not used.
  void Expect(std::vector<ScriptRow> rows);
  // Without a script: the answer to every request that the device's behaviour does
  // not answer itself (GOOD after Reset).
  void SetDefaultAnswer(Answer answer);

  // ---- what happened ----------------------------------------------------------
  // Everything a test of "this and nothing else" must see empty: rows not used,
  // unexpected and rejected requests, requests on handles not open, CreateFileA with
  // other arguments than a volume open, closes of handles not open.
  std::vector<std::string> Unmet() const;
  const std::vector<Request>& Requests() const;   // every request the driver accepted
  std::vector<std::string> Conversation() const;  // Describe() of each of Requests()
  // The same for the device behind one drive letter: a copy, safe while other
  // devices are still being sent requests.
  std::vector<Request> RequestsOn(char letter) const;
  std::vector<std::string> ConversationOn(char letter) const;
  std::vector<std::string> ConversationOn(const std::string& name) const;
  // The volume requests on X:'s handles, in order: "FSCTL_LOCK_VOLUME",
  // "FSCTL_DISMOUNT_VOLUME", "FSCTL_UNLOCK_VOLUME", each with " -> failed" when it failed.
  // They are in Calls() as well, but not in Requests(), which holds the SCSI requests.
  std::vector<std::string> VolumeRequestsOn(char letter) const;
  // Whether a handle holds X:'s volume locked now (unlocked, or its handle closed: no).
  bool VolumeLocked(char letter) const;
  // The most requests that were in the machine at the same time since Reset(), on
  // any devices: a request counts from its arrival until its answer, latency included.
  // With one worker per device, sending one request at a time, it is also the most
  // devices that were busy at once.
  int MaxConcurrentRequests() const;
  const std::vector<std::string>& OpenedPaths() const;  // every CreateFileA path, in order
  std::vector<HANDLE> OpenHandles() const;              // open now, in the order opened
  const std::vector<HANDLE>& ClosedHandles() const;     // each successful CloseHandle
  // One line per kernel call, in order:
  //   "GetLogicalDrives", "GetDriveTypeA C:\ -> 3", "CreateFileA \\.\E: -> h1",
  //   "CreateFileA \\.\F: -> INVALID_HANDLE_VALUE", "CloseHandle h1",
  //   "MessageBoxA Can not connect device. | Update Fw Program",
  //   "DeviceIoControl h1 DF 00 .. 00 none -> GOOD",
  //   "SetupDiGetClassDevsA disk interfaces -> s1 (2)", "SetupDiDestroyDeviceInfoList s1"
  // Unusual arguments are added to the line (e.g. "[owner, type 0x10]").
  const std::vector<std::string>& Calls() const;
  const std::vector<MessageBox>& MessageBoxes() const;
  // Runs inside MessageBoxA, after the call is logged (e.g. to check the window is not shown yet).
  void SetMessageBoxHook(std::function<void(const MessageBox&)> hook);
  // Runs as a download command (DF, DA, D0, D1) arrives at a device, after it is
  // recorded and before its latency passes, on the sending thread and outside the
  // machine's lock: letter is the device's (0 for a disk without one), number counts its download
  // commands from 1 after Reset() (the step of one update). A test acts in it "while step n is in
  // flight". Reset() keeps it, so that it holds for a run of updatefw --simulate (which resets the
  // machine); SetArrivalHook(nullptr) removes it.
  void SetArrivalHook(std::function<void(char letter, int number)> hook);

  // The name a handle has in Calls(): "h1", "h2" .. in the order issued,
  // "INVALID_HANDLE_VALUE", "NULL", or its value in hex when not one of ours.
  std::string HandleName(HANDLE handle) const;

  // ---- the kernel side: what the Sim* calls (and the Linux stand-in) run ----
  DWORD AnswerGetLogicalDrives();
  UINT AnswerGetDriveType(LPCSTR rootPathName);
  HANDLE AnswerCreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
  BOOL AnswerCloseHandle(HANDLE object);
  BOOL AnswerDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                             DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                             LPDWORD bytesReturned, LPOVERLAPPED overlapped);
  int AnswerMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
  // The device tree (SimDeviceTree.cpp): a disk interface for each removable and fixed
  // device plugged in, a CD-ROM interface for each CD-ROM drive, opened as
  // "\\?\simdisk#E:#{interface class}"; each device's node (its disk), the USB device
  // above it and a root hub. The USB device's location path is made from the device's
  // port: "1-4.3" is "PCIROOT(0)#PCI(1)#USBROOT(0)#USB(4)#USB(3)", any other port is
  // the path itself; its instance ID ends in its serial.
  HDEVINFO AnswerSetupDiGetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                     DWORD flags);
  BOOL AnswerSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                         const GUID* interfaceClass, DWORD index,
                                         PSP_DEVICE_INTERFACE_DATA interfaceData);
  BOOL AnswerSetupDiGetDeviceInterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                             DWORD detailSize, PDWORD requiredSize,
                                             PSP_DEVINFO_DATA deviceInfo);
  BOOL AnswerSetupDiDestroyDeviceInfoList(HDEVINFO set);
  CONFIGRET AnswerCmGetParent(PDEVINST parent, DEVINST node, ULONG flags);
  CONFIGRET AnswerCmGetDeviceId(DEVINST node, PCHAR buffer, ULONG bufferLength, ULONG flags);
  CONFIGRET AnswerCmGetDevNodeRegistryProperty(DEVINST node, ULONG property, PULONG type,
                                               PVOID buffer, PULONG length, ULONG flags);
  // The failure the last failed call on this thread left, as the real kernel's
  // GetLastError would tell it: ERROR_FILE_NOT_FOUND for a drive that is not there,
  // ERROR_ACCESS_DENIED for one that does not open, Answer::error for a failed request.
  static platform::CallFailure LastFailure();

 private:
  Machine();

  struct Drive {
    bool present = false;
    UINT type = 0;
    uint32_t openError = 0;  // 0: CreateFileA opens it
    DeviceBehaviour behaviour;
    int downloadCommands = 0;  // counted for behaviour.failAt
    int downloadsArrived = 0;  // counted for the arrival hook, with a script too
    bool inUse = false;
    HANDLE lockedBy = nullptr;  // the handle that holds the volume locked
    std::vector<std::string> volumeRequests;
    std::vector<std::size_t> requests;  // its entries in requests_
    bool leaving = false;               // restarts once its current request is answered
  };
  struct IssuedHandle {
    int slot = 0;
    bool open = false;
    bool stale = false;      // its device left: its requests fail
    bool queryOnly = false;  // opened for no access: storage queries only
  };
  // A device away after its last command, to be back at a time (never, if !returns).
  struct Away {
    Drive drive;
    int slot = 0;   // the slot it left
    int index = 0;  // the slot it comes back under
    bool returns = true;
    std::chrono::steady_clock::time_point back;
  };

  // The private calls expect the lock held (the public ones take it).
  void ResetLocked();
  void AddDriveLocked(int index, UINT driveType, uint32_t openError);
  HANDLE Issue(int slot, bool queryOnly = false);
  // Applies the timeline's events and the restarts' returns that are due, in time order.
  void AdvanceLocked();
  void UnplugLocked(int slot);  // the device of slot is gone: its handles lead nowhere
  std::chrono::steady_clock::time_point NextChangeLocked() const;
  void LeaveLocked(int index);  // the device of drive index restarts (its behaviour says how)
  void ReturnLocked();          // the devices whose time away is over are back
  int IssuedIndex(HANDLE handle) const;  // index into issued_, or -1
  bool IsOpen(HANDLE handle) const;
  std::string HandleNameLocked(HANDLE handle) const;
  Answer NextAnswer(const std::string& described);
  Answer DeviceAnswer(Drive& drive, const Request& request);
  BOOL Refuse(HANDLE device, const std::string& reason);
  BOOL AnswerVolumeRequest(HANDLE device, DWORD ioControlCode, LPDWORD bytesReturned);
  BOOL AnswerStorageQuery(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                          LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned);

  // The device tree's parts (SimDeviceTree.cpp).
  struct DeviceSet {
    bool open = true;
    GUID interfaceClass{};
    std::vector<int> slots;  // the devices whose interfaces it holds, in order
  };
  static void SetLastFailure(uint32_t code);  // what LastFailure tells next on this thread
  std::pair<std::string, std::string> LocationOfLocked(int slot) const;
  int DeviceSetIndex(HDEVINFO set) const;  // index into deviceSets_, or -1
  // The node's slot and level (0 its disk, 1 the USB device, 2 the root hub), when it is
  // a node of a device plugged in now.
  bool NodeOf(DEVINST node, int& slot, int& level) const;

  mutable std::mutex mutex_;

  std::array<Drive, kDeviceSlots> drives_{};
  bool maskOverridden_ = false;
  DWORD mask_ = 0;
  std::vector<IssuedHandle> issued_;  // handle hN is issued_[N - 1]
  std::vector<HANDLE> closed_;
  bool scripted_ = false;
  std::deque<ScriptRow> script_;
  Answer defaultAnswer_;
  std::vector<std::string> unexpected_;
  std::vector<Request> requests_;
  std::vector<std::string> openedPaths_;
  std::vector<std::string> calls_;
  std::vector<MessageBox> boxes_;
  std::function<void(const MessageBox&)> hook_;
  std::function<void(char, int)> arrivalHook_;
  std::vector<Away> away_;
  // The timeline: its start, its events in time order (next_ the first not yet
  // applied), each plugged-in slot's device as set up, and what the bus saw.
  std::chrono::steady_clock::time_point start_{};
  std::vector<PlugEvent> timeline_;
  std::size_t next_ = 0;
  std::vector<std::pair<int, Drive>> plugged_;
  std::vector<BusEvent> bus_;
  std::condition_variable busChanged_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::vector<DeviceSet> deviceSets_;  // set sN is deviceSets_[N - 1]
};

}  // namespace sim
