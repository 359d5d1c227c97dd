// The simulated machine's kernel table: each call is answered by the one machine.

#include "sim/SimKernel.h"

#include "sim/SimMachine.h"

namespace sim {

namespace {

// A table entry that hands the call to one of the machine's answers, with the answer's
// own signature: the table takes it only if that is the routed call's signature.
template <auto answer>
struct Answered;

template <typename Result, typename... Parameters, Result (Machine::*answer)(Parameters...)>
struct Answered<answer> {
  static Result Call(Parameters... arguments) {
    return (Machine::Instance().*answer)(arguments...);
  }
};

const platform::Kernel kSimulatedKernel = {
    "simulated",
    &Answered<&Machine::AnswerGetLogicalDrives>::Call,
    &Answered<&Machine::AnswerGetDriveType>::Call,
    &Answered<&Machine::AnswerCreateFile>::Call,
    &Answered<&Machine::AnswerCloseHandle>::Call,
    &Answered<&Machine::AnswerDeviceIoControl>::Call,
    &Answered<&Machine::AnswerMessageBox>::Call,
    &Answered<&Machine::AnswerSetupDiGetClassDevs>::Call,
    &Answered<&Machine::AnswerSetupDiEnumDeviceInterfaces>::Call,
    &Answered<&Machine::AnswerSetupDiGetDeviceInterfaceDetail>::Call,
    &Answered<&Machine::AnswerSetupDiDestroyDeviceInfoList>::Call,
    &Answered<&Machine::AnswerCmGetParent>::Call,
    &Answered<&Machine::AnswerCmGetDeviceId>::Call,
    &Answered<&Machine::AnswerCmGetDevNodeRegistryProperty>::Call,
    &Machine::LastFailure,
};

}  // namespace

// The table is a constant with static storage, so the reference stays valid.
const platform::Kernel& SimulatedKernel() { return kSimulatedKernel; }

}  // namespace sim
