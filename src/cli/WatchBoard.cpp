#include "cli/WatchBoard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/CsvReport.h"
#include "cli/FlashReport.h"
#include "text/NumberText.h"

namespace cli {
namespace {

double SecondsBetween(WatchBoard::Clock::time_point from, WatchBoard::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool WatchBoard::PortOrder::operator()(const std::string& a, const std::string& b) const {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (digitA && digitB) {
      std::size_t endA = i, endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
      const std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
      const std::size_t lengthA = numberA.find_first_not_of('0') == std::string::npos
                                      ? 0
                                      : numberA.size() - numberA.find_first_not_of('0');
      const std::size_t lengthB = numberB.find_first_not_of('0') == std::string::npos
                                      ? 0
                                      : numberB.size() - numberB.find_first_not_of('0');
      if (lengthA != lengthB) return lengthA < lengthB;
      const int order = numberA.substr(numberA.size() - lengthA)
                            .compare(numberB.substr(numberB.size() - lengthB));
      if (order != 0) return order < 0;
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::string BoardResult(const DeviceRun& run) {
  const std::string exit = " (exit " + std::to_string(run.exitCode) + ")";
  const std::string result = ReportResult(run);
  switch (run.state) {
    case DeviceState::Flashed:
      if (run.ReturnUnproven()) return result + ": " + run.reason + exit;
      if (run.returned.outcome == ReturnOutcome::Back)
        return "passed in " + Seconds(run.seconds + run.returned.seconds) + ", revision " +
               run.identity.revision + " -> " + run.returned.after.revision +
               (run.returned.RevisionChanged(run.identity) ? ""
                                                           : " (the new revision is not yet seen)");
      return "passed in " + Seconds(run.seconds);
    case DeviceState::Failed:
      return "failed at step " + std::to_string(run.failedStep) + "/" +
             std::to_string(kUpdateStepCount) + " (" + CommandName(UpdateStepAt(run.failedStep)) +
             "): " + run.reason + exit;
    case DeviceState::Interrupted:
      return (run.lastStep == 0
                  ? std::string("interrupted before step 1: nothing sent")
                  : "interrupted after step " + std::to_string(run.lastStep) + "/" +
                        std::to_string(kUpdateStepCount) +
                        (run.PartlyWritten() ? ": partly written" : ": nothing written")) +
             exit;
    case DeviceState::Skipped:
    case DeviceState::Refused: return "refused: " + run.reason;
    case DeviceState::Ready: break;
  }
  return result;
}

WatchBoard::WatchBoard(Clock::time_point start) : start_(start) {}

void WatchBoard::Arrived(const std::string& port, const std::string& device,
                         Clock::time_point now) {
  Port& slot = ports_[port];
  slot = Port();
  slot.device = device;
  slot.phase = Phase::Checking;
  slot.started = now;
}

void WatchBoard::Unplugged(const std::string& port) { ports_[port] = Port(); }

void WatchBoard::Flashing(const std::string& port, const DeviceRun& run, Clock::time_point now) {
  Port& slot = ports_[port];
  slot.device = run.target.name;
  slot.who = WhoItIs(run);
  slot.phase = Phase::Flashing;
  slot.step = 0;
  slot.started = now;
}

void WatchBoard::Step(const std::string& port, int number) {
  Port& slot = ports_[port];
  if (slot.phase == Phase::Flashing) slot.step = number;
}

void WatchBoard::Verifying(const std::string& port) { ports_[port].phase = Phase::Verifying; }

void WatchBoard::Finished(const std::string& port, const DeviceRun& run) {
  Port& slot = ports_[port];
  slot.device = run.target.name;
  slot.who = WhoItIs(run);
  slot.phase = Phase::Done;
  slot.result = BoardResult(run);
  const std::string result = ReportResult(run);
  // A fixed disk or another product on the hub is not the station's to flash.
  slot.needsOperator =
      result != "passed" && run.state != DeviceState::Skipped &&
      !(run.state == DeviceState::Refused && run.target.type != TargetKind::Removable);
  if (result == "passed")
    ++passed_;
  else if (result == "failed")
    ++failed_;
  else if (result == "interrupted")
    ++interrupted_;
  else
    ++refused_;
}

std::string WatchBoard::PortLine(const std::string& port, Clock::time_point now) const {
  const auto found = ports_.find(port);
  if (found == ports_.end()) return port + "  waiting";
  return LineOf(port, found->second, now, 0, 0);
}

std::string WatchBoard::LineOf(const std::string& port, const Port& slot, Clock::time_point now,
                               std::size_t portWidth, std::size_t deviceWidth) const {
  auto padded = [](std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
  };
  std::string line = padded(port, portWidth) + "  ";
  if (slot.phase == Phase::Waiting) return line + "waiting";
  line += padded(slot.device, deviceWidth) + "  ";
  if (!slot.who.empty()) line += slot.who + "  ";
  const std::string time = "  " + Seconds(SecondsBetween(slot.started, now));
  switch (slot.phase) {
    case Phase::Checking: return line + "checking";
    case Phase::Flashing:
      return line + "flashing" +
             (slot.step > 0
                  ? " step " + std::to_string(slot.step) + "/" + std::to_string(kUpdateStepCount)
                  : std::string()) +
             time;
    case Phase::Verifying: return line + "verifying" + time;
    case Phase::Done: return line + slot.result;
    case Phase::Waiting: break;
  }
  return line;
}

double WatchBoard::PerHour(Clock::time_point now) const {
  const double seconds = SecondsBetween(start_, now);
  return seconds > 0 ? passed_ * 3600.0 / seconds : 0;
}

bool WatchBoard::RateShown(Clock::time_point now) const {
  return now - start_ >= std::chrono::minutes(1);
}

std::string WatchBoard::TotalsLine(Clock::time_point now) const {
  std::string line = "passed " + std::to_string(passed_) + "  failed " + std::to_string(failed_) +
                     "  refused " + std::to_string(refused_);
  if (interrupted_ > 0) line += "  interrupted " + std::to_string(interrupted_);
  if (RateShown(now)) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", PerHour(now));
    line += "  per hour " + std::string(rate);
  }
  return line + "  (" + std::to_string(static_cast<long long>(SecondsBetween(start_, now))) + " s)";
}

std::vector<std::string> WatchBoard::Lines(Clock::time_point now, std::size_t room) const {
  std::size_t portWidth = 0, deviceWidth = 0;
  for (const auto& [port, slot] : ports_) {
    portWidth = std::max(portWidth, port.size());
    if (slot.phase != Phase::Waiting) deviceWidth = std::max(deviceWidth, slot.device.size());
  }
  const bool fits = ports_.size() + 1 <= room;
  std::vector<std::string> lines{TotalsLine(now)}, later;
  for (const auto& [port, slot] : ports_) {
    const bool first =
        fits || slot.needsOperator || (slot.phase != Phase::Done && slot.phase != Phase::Waiting);
    (first ? lines : later).push_back(LineOf(port, slot, now, portWidth, deviceWidth));
  }
  lines.insert(lines.end(), later.begin(), later.end());
  return lines;
}

}  // namespace cli
