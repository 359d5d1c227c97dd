#include "firmware/UpdatePlan.h"

#include <stdexcept>

#include "text/NumberText.h"

namespace {

constexpr uint8_t kInitialOpcodes[2] = {kOpcodeFirstInitial, kOpcodeSecondInitial};

}  // namespace

std::string UpdateStep::Name() const {
  switch (Opcode()) {
    case kOpcodeDownloadFirstBlock: return "block 0";
    case kOpcodeDownloadBank: return "bank " + std::to_string(cdb[1]);
    default: return "initial command " + HexNumber(Opcode(), 2);
  }
}

std::string UpdateStep::CdbHex() const {
  return HexBytes(cdb.data(), cdb.size(), "", HexCase::Lower);
}

UpdateStep UpdateStepAt(int number) {
  if (number < 1 || number > kUpdateStepCount)
    throw std::out_of_range("no update step " + std::to_string(number));
  UpdateStep step;
  step.number = number;
  if (number <= 2) {
    step.cdb[0] = kInitialOpcodes[number - 1];
    return step;
  }
  step.sendsData = true;
  if (number == 3) {
    step.cdb[0] = kOpcodeDownloadFirstBlock;
    step.block = 0;
    return step;
  }
  step.block = number - 4;
  step.cdb[0] = kOpcodeDownloadBank;
  step.cdb[1] = static_cast<uint8_t>(step.block);
  return step;
}

std::array<UpdateStep, kUpdateStepCount> UpdateSteps() {
  std::array<UpdateStep, kUpdateStepCount> steps;
  for (int number = 1; number <= kUpdateStepCount; ++number)
    steps[static_cast<std::size_t>(number - 1)] = UpdateStepAt(number);
  return steps;
}
