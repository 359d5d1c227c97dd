// The Sim* kernel calls: each one is answered by the one simulated machine.

#include "sim/SimKernel.h"

#include "sim/SimMachine.h"

DWORD SimGetLogicalDrives() { return sim::Machine::Instance().AnswerGetLogicalDrives(); }

UINT SimGetDriveTypeA(LPCSTR rootPathName) {
  return sim::Machine::Instance().AnswerGetDriveType(rootPathName);
}

HANDLE SimCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                      LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                      DWORD flagsAndAttributes, HANDLE templateFile) {
  return sim::Machine::Instance().AnswerCreateFile(fileName, desiredAccess, shareMode,
                                                   securityAttributes, creationDisposition,
                                                   flagsAndAttributes, templateFile);
}

BOOL SimCloseHandle(HANDLE object) { return sim::Machine::Instance().AnswerCloseHandle(object); }

BOOL SimDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                        LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                        LPOVERLAPPED overlapped) {
  return sim::Machine::Instance().AnswerDeviceIoControl(device, ioControlCode, inBuffer,
                                                        inBufferSize, outBuffer, outBufferSize,
                                                        bytesReturned, overlapped);
}

int SimMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return sim::Machine::Instance().AnswerMessageBox(owner, text, caption, type);
}
