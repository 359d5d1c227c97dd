// The simulated machine's kernel table: each call is answered by the one machine.

#include "sim/SimKernel.h"

#include "sim/SimMachine.h"

namespace sim {

namespace {

// The table holds plain functions, which carry no object, so these wrappers reach the one Machine
// through Instance(). The checks on arguments and the locking are done there.
DWORD SimGetLogicalDrives() { return Machine::Instance().AnswerGetLogicalDrives(); }

UINT SimGetDriveTypeA(LPCSTR rootPathName) {
  return Machine::Instance().AnswerGetDriveType(rootPathName);
}

HANDLE SimCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                      LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                      DWORD flagsAndAttributes, HANDLE templateFile) {
  return Machine::Instance().AnswerCreateFile(fileName, desiredAccess, shareMode,
                                              securityAttributes, creationDisposition,
                                              flagsAndAttributes, templateFile);
}

BOOL SimCloseHandle(HANDLE object) { return Machine::Instance().AnswerCloseHandle(object); }

// Takes no lock here, so requests from several threads can be under way in the machine at the same
// time.
BOOL SimDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                        LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                        LPOVERLAPPED overlapped) {
  return Machine::Instance().AnswerDeviceIoControl(device, ioControlCode, inBuffer, inBufferSize,
                                                   outBuffer, outBufferSize, bytesReturned,
                                                   overlapped);
}

int SimMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return Machine::Instance().AnswerMessageBox(owner, text, caption, type);
}

// Static in Machine, because the last failure belongs to the calling thread and not to the
// machine.
platform::CallFailure SimLastFailure() { return Machine::LastFailure(); }

// Filled by position: the order has to follow the members of platform::Kernel.
const platform::Kernel kSimulatedKernel = {
    "simulated",        SimGetLogicalDrives, SimGetDriveTypeA, SimCreateFileA, SimCloseHandle,
    SimDeviceIoControl, SimMessageBoxA,      SimLastFailure,
};

}  // namespace

// The table is a constant with static storage, so the reference stays valid.
const platform::Kernel& SimulatedKernel() { return kSimulatedKernel; }

}  // namespace sim
