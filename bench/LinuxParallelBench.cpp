// Many devices at once on Linux, beyond the simulated machine's drive letters: the
// flash engine (the checks, INQUIRY, the 35 commands) over a sysfs tree of N USB sticks,
// through the SG_IO table, with a stand-in for the sg driver that answers every
// request GOOD after LATENCY ms (environment UPDATEFW_BENCH_LATENCY, default 20).
// Every device node opens as /dev/null: nothing reaches a real device.
//   linux_parallel_bench [Google Benchmark options]
// vs_floor is the wall time over the floor of one device, 36 requests x LATENCY.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <scsi/sg.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "InquiryAnswer.h"
#include "SysfsTree.h"
#include "flash/FlashSession.h"
#include "flash/SysfsCatalog.h"
#include "platform/linux/SgKernel.h"

namespace {

constexpr int kRequestsPerDevice = 1 + kUpdateStepCount;  // INQUIRY, then the sequence

int LatencyMs() {
  const char* text = std::getenv("UPDATEFW_BENCH_LATENCY");
  return text != nullptr ? std::atoi(text) : 20;
}

const int latencyMs = LatencyMs();

// The sg driver as a device that takes latencyMs for every request and accepts it.
int SlowGoodIoctl(int, sg_io_hdr_t* header) {
  std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
  if (header->dxfer_direction == SG_DXFER_FROM_DEV && header->dxfer_len > 0) {
    bench::CopyInquiryAnswer(header->dxferp, header->dxfer_len);
  }
  header->status = 0;
  header->masked_status = 0;
  header->host_status = 0;
  header->driver_status = 0;
  header->sb_len_wr = 0;
  header->resid = 0;
  header->duration = static_cast<unsigned>(latencyMs);
  header->info = 0;
  return 0;
}

int OpenNull(const char*, int flags) { return ::open("/dev/null", flags); }

void BM_FlashSticksThroughSgIo(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  sysfstree::TempFolder folder;
  const std::string sysfs = folder.path() + "/sys", mountinfo = folder.path() + "/mountinfo";
  sysfstree::WriteSysfsTree(sysfs, sysfstree::UsbSticks(devices));
  sysfstree::WriteFile(mountinfo, "22 1 259:1 / / rw,relatime - ext4 /dev/nvme0n1p1 rw\n");
  std::unique_ptr<DeviceCatalog> catalog = MakeSysfsCatalog(sysfs, mountinfo);
  const std::vector<FlashTarget> targets = catalog->List();
  if (static_cast<int>(targets.size()) != devices) {
    state.SkipWithError("the tree does not show every stick");
    return;
  }
  platform::UseKernel(linuxsg::SgKernel());
  linuxsg::SetIoctlForTesting(&SlowGoodIoctl);
  linuxsg::SetOpenForTesting(&OpenNull);
  std::memset(FwBlocks, 0x5A, sizeof FwBlocks);

  const FlashOptions options;  // all at once
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    FlashEvents events;  // hears nothing
    std::vector<DeviceRun> runs = PrepareDevices(*catalog, targets, options);
    SendToDevices(runs, FwBlocks, options, events, *catalog);
    for (const DeviceRun& run : runs) {
      if (run.state != DeviceState::Flashed)
        state.SkipWithError(("not flashed: " + run.reason).c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (latencyMs > 0 && state.iterations() > 0) {
    const double floorSeconds = kRequestsPerDevice * latencyMs / 1000.0;
    state.counters["vs_floor"] = seconds / static_cast<double>(state.iterations()) / floorSeconds;
  }
  linuxsg::SetIoctlForTesting(nullptr);
  linuxsg::SetOpenForTesting(nullptr);
}

BENCHMARK(BM_FlashSticksThroughSgIo)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
