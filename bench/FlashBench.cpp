// The updater's own time per command when the device answers at once: the flash
// engine (the checks, INQUIRY, the 35 commands) on devices that take no time, and
// the whole command in-process.
//   Engine/simulated:  the simulated machine at latency 0, which checks and records
//                      every request (its own cost is part of this figure)
//   Engine/instant:    a kernel that answers GOOD at once and records nothing: what
//                      is left is the tool's own time
//   RunUpdatefw:       updatefw --simulate=latency=0 flash sample.hex -d E: --yes --json,
//                      in-process with streams of its own (the load of the file and its
//                      digests included; the start of a process not)
// per_command is the time of one run divided by its 36 requests (INQUIRY and the 35).
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "InquiryAnswer.h"
#include "cli/FirmwareFile.h"
#include "cli/Updatefw.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "flash/FlashSession.h"
#include "platform/Kernel.h"
#include "platform/kernel/NoDeviceTree.h"
#include "sim/SimKernel.h"
#include "sim/MachineDescription.h"

namespace {

constexpr int kRequestsPerDevice = 1 + kUpdateStepCount;  // INQUIRY, then the sequence

// ---- a kernel whose devices answer at once -----------------------------------------
// Removable drives from E: on, as many as the benchmark asks for; every request is
// answered GOOD (INQUIRY with a standard answer), nothing is checked or recorded.

int instantDrives = 1;

DWORD InstantGetLogicalDrives() {
  DWORD mask = 0;
  for (int i = 0; i < instantDrives; ++i) mask |= DWORD{1} << ('E' - 'A' + i);
  return mask;
}

UINT InstantGetDriveType(LPCSTR) { return DRIVE_REMOVABLE; }

HANDLE InstantCreateFile(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                         HANDLE) {
  // "\\.\E:": the handle is the letter's number, never 0 or INVALID_HANDLE_VALUE.
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<unsigned char>(fileName[4])));
}

BOOL InstantCloseHandle(HANDLE) { return TRUE; }

BOOL InstantDeviceIoControl(HANDLE, DWORD, LPVOID inBuffer, DWORD, LPVOID, DWORD,
                            LPDWORD bytesReturned, LPOVERLAPPED) {
  auto* sptd = static_cast<SCSI_PASS_THROUGH_DIRECT*>(inBuffer);
  if (sptd->DataIn == SCSI_IOCTL_DATA_IN && sptd->DataTransferLength > 0) {
    bench::CopyInquiryAnswer(sptd->DataBuffer, sptd->DataTransferLength);
  }
  sptd->ScsiStatus = 0;
  *bytesReturned = sizeof(SCSI_PASS_THROUGH_DIRECT);
  return TRUE;
}

int InstantMessageBox(HWND, LPCSTR, LPCSTR, UINT) { return 1; }  // IDOK

platform::CallFailure InstantLastFailure() { return {}; }

const platform::Kernel kInstantKernel = {
    "instant",          InstantGetLogicalDrives, InstantGetDriveType, InstantCreateFile,
    InstantCloseHandle, InstantDeviceIoControl,  InstantMessageBox,
#define UPDATEFW_KERNEL_CALL(result, Name, member, parameters, arguments)
#define UPDATEFW_DEVICE_TREE_CALL(result, Name, member, parameters, arguments) \
  platform::no_device_tree::Name,
#include "platform/KernelCalls.def"
    InstantLastFailure,
};

// ---- the benchmarks ----------------------------------------------------------------

std::vector<std::string> DriveNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string(1, static_cast<char>('E' + i)) + ":");
  return names;
}

// "drives=E:removable,F:removable,...,latency=0"
std::string MachineOf(int devices) {
  std::string machine = "drives=";
  for (const std::string& name : DriveNames(devices)) machine += name + "removable,";
  return machine + "latency=0";
}

// One pass of the engine over every device: checked, opened, asked INQUIRY, flashed.
void FlashAll(DeviceCatalog& catalog, const std::vector<std::string>& names,
              benchmark::State& state) {
  FlashEvents events;  // hears nothing
  FlashOptions options;
  std::vector<DeviceRun> runs;
  runs.reserve(names.size());
  for (const std::string& name : names)
    runs.push_back(PrepareDevice(catalog, catalog.Find(name), options));
  SendToDevices(runs, FwBlocks, options, events, catalog);
  for (const DeviceRun& run : runs) {
    if (run.state != DeviceState::Flashed)
      state.SkipWithError(("not flashed: " + run.reason).c_str());
  }
}

void PerCommand(benchmark::State& state, int devices) {
  state.counters["per_command"] = benchmark::Counter(
      static_cast<double>(devices * kRequestsPerDevice),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Engine_Simulated(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  const sim::MachineDescription machine = sim::ParseMachineDescription(MachineOf(devices));
  const std::vector<std::string> names = DriveNames(devices);
  platform::UseKernel(sim::SimulatedKernel());
  std::unique_ptr<DeviceCatalog> catalog = MakeDriveLetterCatalog();
  for (auto _ : state) {
    // The machine keeps every request (with its 4 KiB block): a fresh one each pass.
    state.PauseTiming();
    sim::ApplyMachineDescription(machine);
    state.ResumeTiming();
    FlashAll(*catalog, names, state);
  }
  PerCommand(state, devices);
}

void BM_Engine_Instant(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  const std::vector<std::string> names = DriveNames(devices);
  instantDrives = devices;
  platform::UseKernel(kInstantKernel);
  std::unique_ptr<DeviceCatalog> catalog = MakeDriveLetterCatalog();
  for (auto _ : state) FlashAll(*catalog, names, state);
  PerCommand(state, devices);
}

void BM_RunUpdatefw(benchmark::State& state) {
  const char* argv[] = {
      "updatefw", "--simulate=latency=0", "flash", UPDATEFW_SAMPLE_HEX, "-d", "E:", "--yes",
      "--json"};
  const int argc = static_cast<int>(sizeof argv / sizeof argv[0]);
  for (auto _ : state) {
    std::ostringstream out, err;
    CliStreams io{out, err};
    if (RunUpdatefw(argc, argv, io) != 0)
      state.SkipWithError(("flash failed: " + err.str()).c_str());
    benchmark::DoNotOptimize(out);
  }
  PerCommand(state, 1);
}

// Two of the fixed costs of every flash, beside the commands: loading the file and
// the digest of the 2 MiB of blocks it reports.
void BM_LoadSampleFile(benchmark::State& state) {
  for (auto _ : state) {
    const cli::FirmwareLoad load = cli::LoadFirmwareFile(UPDATEFW_SAMPLE_HEX);
    if (load.failure) state.SkipWithError("the sample does not load");
    benchmark::DoNotOptimize(FwBlocks);
  }
}

void BM_Sha256OfBlocks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Sha256::Of(FwBlocks, sizeof FwBlocks));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeof FwBlocks));
}

// The simulated machine has the drive letters of the window's list: C: to Y:.
BENCHMARK(BM_Engine_Simulated)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Engine_Instant)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RunUpdatefw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSampleFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha256OfBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
