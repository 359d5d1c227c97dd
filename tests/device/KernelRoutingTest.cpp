// The routed calls and the machine a process starts on: each Windows name reaches the
// chosen kernel with every argument in its place and brings its result back, and a
// test linked with the simulated machine runs on it while the build's default stays
// the real one.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/WinApi.h"
#include "sim/SimKernel.h"

namespace {

// What the recording kernel was given, by the last call of each kind.
struct Received {
  const char* rootPathName = nullptr;
  LPCSTR fileName = nullptr;
  DWORD desiredAccess = 0, shareMode = 0, creationDisposition = 0, flagsAndAttributes = 0;
  LPSECURITY_ATTRIBUTES securityAttributes = nullptr;
  HANDLE templateFile = nullptr;
  HANDLE closed = nullptr;
  HANDLE device = nullptr;
  DWORD ioControlCode = 0, inBufferSize = 0, outBufferSize = 0;
  LPVOID inBuffer = nullptr, outBuffer = nullptr;
  LPDWORD bytesReturned = nullptr;
  LPOVERLAPPED overlapped = nullptr;
  HWND owner = nullptr;
  LPCSTR text = nullptr, caption = nullptr;
  UINT type = 0;
};
Received received;

// Distinct values, so that two arguments that changed places cannot both look right.
template <typename T>
T Fake(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

DWORD RecordGetLogicalDrives() { return 0x00A5A5A4u; }
UINT RecordGetDriveTypeA(LPCSTR rootPathName) {
  received.rootPathName = rootPathName;
  return 77;
}
HANDLE RecordCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                         DWORD flagsAndAttributes, HANDLE templateFile) {
  received.fileName = fileName;
  received.desiredAccess = desiredAccess;
  received.shareMode = shareMode;
  received.securityAttributes = securityAttributes;
  received.creationDisposition = creationDisposition;
  received.flagsAndAttributes = flagsAndAttributes;
  received.templateFile = templateFile;
  return Fake<HANDLE>(0x4242);
}
BOOL RecordCloseHandle(HANDLE object) {
  received.closed = object;
  return 7;
}
BOOL RecordDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                           LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                           LPOVERLAPPED overlapped) {
  received.device = device;
  received.ioControlCode = ioControlCode;
  received.inBuffer = inBuffer;
  received.inBufferSize = inBufferSize;
  received.outBuffer = outBuffer;
  received.outBufferSize = outBufferSize;
  received.bytesReturned = bytesReturned;
  received.overlapped = overlapped;
  return 9;
}
int RecordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  received.owner = owner;
  received.text = text;
  received.caption = caption;
  received.type = type;
  return 11;
}
platform::CallFailure RecordLastFailure() {
  platform::CallFailure failure;
  failure.kind = platform::FailureKind::TimedOut;
  failure.code = 1460;
  failure.codeName = "RECORDED";
  return failure;
}

// The device tree's calls: each records its arguments, as numbers, in order.
std::vector<uintptr_t> treeArguments;
template <typename... Arguments>
void RecordTree(Arguments... arguments) {
  treeArguments = {(uintptr_t)(arguments)...};
}
HDEVINFO RecordSetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) {
  RecordTree(guid, enumerator, parent, flags);
  return Fake<HDEVINFO>(0x101);
}
BOOL RecordSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* guid,
                                       DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
  RecordTree(set, info, guid, index, data);
  return 102;
}
BOOL RecordSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                            PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                            PDWORD required, PSP_DEVINFO_DATA info) {
  RecordTree(set, data, detail, size, required, info);
  return 103;
}
BOOL RecordSetupDiDestroyDeviceInfoList(HDEVINFO set) {
  RecordTree(set);
  return 104;
}
CONFIGRET RecordCM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags) {
  RecordTree(parent, node, flags);
  return 105;
}
CONFIGRET RecordCM_Get_Device_IDA(DEVINST node, PCHAR buffer, ULONG length, ULONG flags) {
  RecordTree(node, buffer, length, flags);
  return 106;
}
CONFIGRET RecordCM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type,
                                                  PVOID buffer, PULONG length, ULONG flags) {
  RecordTree(node, property, type, buffer, length, flags);
  return 107;
}

const platform::Kernel kRecordingKernel = {
    "recording",       RecordGetLogicalDrives, RecordGetDriveTypeA, RecordCreateFileA,
    RecordCloseHandle, RecordDeviceIoControl,  RecordMessageBoxA,
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) Record##Name,
#include "platform/KernelCalls.def"
    RecordLastFailure,
};

TEST(KernelChoice, ATestLinkedWithTheSimulatedMachineRunsOnItAndTheDefaultStaysReal) {
  EXPECT_STREQ(platform::CurrentKernel().name, "simulated");
  EXPECT_EQ(&platform::CurrentKernel(), &sim::SimulatedKernel());
#if defined(_WIN32)
  EXPECT_STREQ(platform::DefaultKernel().name, "windows");
#else
  EXPECT_STREQ(platform::DefaultKernel().name, "linux-sg");
#endif
}

TEST(KernelRouting, EachCallReachesTheChosenKernelWithItsArgumentsInPlace) {
  const platform::Kernel& before = platform::CurrentKernel();
  platform::UseKernel(kRecordingKernel);
  received = Received{};

  EXPECT_EQ(GetLogicalDrives(), 0x00A5A5A4u);

  const char root[] = "E:\\";
  EXPECT_EQ(GetDriveTypeA(root), 77u);
  EXPECT_EQ(received.rootPathName, root);

  const char path[] = "\\\\.\\E:";
  EXPECT_EQ(CreateFileA(path, 0x11, 0x22, Fake<LPSECURITY_ATTRIBUTES>(0x33), 0x44, 0x55,
                        Fake<HANDLE>(0x66)),
            Fake<HANDLE>(0x4242));
  EXPECT_EQ(received.fileName, path);
  EXPECT_EQ(received.desiredAccess, 0x11u);
  EXPECT_EQ(received.shareMode, 0x22u);
  EXPECT_EQ(received.securityAttributes, Fake<LPSECURITY_ATTRIBUTES>(0x33));
  EXPECT_EQ(received.creationDisposition, 0x44u);
  EXPECT_EQ(received.flagsAndAttributes, 0x55u);
  EXPECT_EQ(received.templateFile, Fake<HANDLE>(0x66));

  EXPECT_EQ(CloseHandle(Fake<HANDLE>(0x77)), 7);
  EXPECT_EQ(received.closed, Fake<HANDLE>(0x77));

  unsigned char in[8] = {};
  unsigned char out[16] = {};
  DWORD returned = 0;
  EXPECT_EQ(DeviceIoControl(Fake<HANDLE>(0x88), 0x4D014, in, 8, out, 16, &returned,
                            Fake<LPOVERLAPPED>(0x99)),
            9);
  EXPECT_EQ(received.device, Fake<HANDLE>(0x88));
  EXPECT_EQ(received.ioControlCode, 0x4D014u);
  EXPECT_EQ(received.inBuffer, static_cast<LPVOID>(in));
  EXPECT_EQ(received.inBufferSize, 8u);
  EXPECT_EQ(received.outBuffer, static_cast<LPVOID>(out));
  EXPECT_EQ(received.outBufferSize, 16u);
  EXPECT_EQ(received.bytesReturned, &returned);
  EXPECT_EQ(received.overlapped, Fake<LPOVERLAPPED>(0x99));

  const char text[] = "Can not connect device.";
  const char caption[] = "Update Fw Program";
  EXPECT_EQ(MessageBoxA(Fake<HWND>(0xAA), text, caption, 0x30), 11);
  EXPECT_EQ(received.owner, Fake<HWND>(0xAA));
  EXPECT_EQ(received.text, text);
  EXPECT_EQ(received.caption, caption);
  EXPECT_EQ(received.type, 0x30u);

  const platform::CallFailure failure = platform::LastCallFailure();
  EXPECT_EQ(failure.kind, platform::FailureKind::TimedOut);
  EXPECT_EQ(failure.code, 1460u);
  EXPECT_EQ(failure.codeName, "RECORDED");

  platform::UseKernel(before);
  EXPECT_EQ(&platform::CurrentKernel(), &before);
}

TEST(KernelRouting, TheDeviceTreesCallsReachTheChosenKernelWithTheirArgumentsInPlace) {
  const platform::Kernel& before = platform::CurrentKernel();
  platform::UseKernel(kRecordingKernel);
  auto numbers = [](std::vector<uintptr_t> expected) { return expected; };

  const GUID guid{};
  const char enumerator[] = "USB";
  EXPECT_EQ(SetupDiGetClassDevsA(&guid, enumerator, Fake<HWND>(0x11), 0x12), Fake<HDEVINFO>(0x101));
  EXPECT_EQ(treeArguments, numbers({(uintptr_t)&guid, (uintptr_t)enumerator, 0x11, 0x12}));

  SP_DEVINFO_DATA info{};
  SP_DEVICE_INTERFACE_DATA data{};
  EXPECT_EQ(SetupDiEnumDeviceInterfaces(Fake<HDEVINFO>(0x21), &info, &guid, 0x22, &data), 102);
  EXPECT_EQ(treeArguments,
            numbers({0x21, (uintptr_t)&info, (uintptr_t)&guid, 0x22, (uintptr_t)&data}));

  SP_DEVICE_INTERFACE_DETAIL_DATA_A detail{};
  DWORD required = 0;
  EXPECT_EQ(SetupDiGetDeviceInterfaceDetailA(Fake<HDEVINFO>(0x31), &data, &detail, 0x32, &required,
                                             &info),
            103);
  EXPECT_EQ(treeArguments, numbers({0x31, (uintptr_t)&data, (uintptr_t)&detail, 0x32,
                                    (uintptr_t)&required, (uintptr_t)&info}));

  EXPECT_EQ(SetupDiDestroyDeviceInfoList(Fake<HDEVINFO>(0x41)), 104);
  EXPECT_EQ(treeArguments, numbers({0x41}));

  DEVINST parent = 0;
  EXPECT_EQ(CM_Get_Parent(&parent, 0x51, 0x52), 105u);
  EXPECT_EQ(treeArguments, numbers({(uintptr_t)&parent, 0x51, 0x52}));

  char id[8] = {};
  EXPECT_EQ(CM_Get_Device_IDA(0x61, id, 0x62, 0x63), 106u);
  EXPECT_EQ(treeArguments, numbers({0x61, (uintptr_t)id, 0x62, 0x63}));

  ULONG type = 0, length = 0;
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(0x71, 0x72, &type, id, &length, 0x73), 107u);
  EXPECT_EQ(treeArguments,
            numbers({0x71, 0x72, (uintptr_t)&type, (uintptr_t)id, (uintptr_t)&length, 0x73}));

  platform::UseKernel(before);
}

}  // namespace
