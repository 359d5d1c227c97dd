// Writing a command's outcome, as text or as JSON Lines: one JSON object per line,
// each with a "type", a failure as an "error" object. In text, results go to the out
// stream and failures to the err stream, and the last line names the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/ExitCodes.h"
#include "cli/Updatefw.h"

namespace cli {

using Json = nlohmann::ordered_json;  // fields in the order written, "type" first

// Why a command failed, in the user's terms first.
struct Failure {
  ExitCode code = ExitCode::Internal;
  std::string kind;     // "cannot-open", "checksum", ...: what went wrong, for scripts
  std::string message;  // "line 3: checksum 0x64, expected 0x00"
  std::string file;     // the file it concerns, if one
  int32_t line = 0;     // 1-based; 0 when none
  int column = 0;       // 1-based; 0 when none
  std::string text;     // the line concerned, unprintable bytes escaped
  std::string hint;     // what to do about it
  int32_t otherLine = 0;

  // The "error" object: code, name, kind, message, and those of the rest that are set.
  Json ToJson() const;
};

Failure FileFailure(const std::string& file, const std::string& kind, const std::string& message,
                    ExitCode code = ExitCode::FileError);

// The line as a terminal shows it safely: bytes below 0x20, 0x7F and above as \xHH,
// the backslash as \\; cut after maxLength bytes with "...".
std::string PrintableLine(std::string_view line, std::size_t maxLength = 240);

class Output {
 public:
  Output(CliStreams& io, std::string command, bool json)
      : io_(io), command_(std::move(command)), json_(json) {}

  bool Json() const { return json_; }
  std::ostream& Text() { return io_.out; }

  // One JSON object as one line, flushed: the one writer of JSON of every command.
  // Strings may hold any bytes; what is not UTF-8 is written as U+FFFD.
  void Write(const cli::Json& object);
  // A remark beside the result: "updatefw: note: ..." on the err stream (text only;
  // JSON carries notes in its own objects).
  void Note(const std::string& message);

  // Ends a command that produced its result: the exit line after the text.
  int Finish(ExitCode code);
  // Ends a command whose report is on the err stream when it failed (flash): the
  // exit line after the result on the out stream, or after the report on err.
  int End(ExitCode code);
  // Ends a command that failed: the error in text on the err stream, or a JSON
  // object {"type": "error", "command": ..., "error": {...}}.
  int Fail(const Failure& failure);

 private:
  CliStreams& io_;
  std::string command_;
  bool json_;
};

}  // namespace cli
