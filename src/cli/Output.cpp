/*
 * Writes a command's results and errors in one of two forms fixed by json_. In JSON every object,
 * errors included, goes to the out stream as one line, and the exit code is only returned. In
 * text, results go to out and failures to err, closed by an exit line. The closing methods return
 * the process's exit code, so a command can end with return output.Fail(...).
 */
#include "cli/Output.h"

#include "text/NumberText.h"

namespace cli {

Json Failure::ToJson() const {
  Json error;
  error["code"] = static_cast<int>(code);
  error["name"] = InfoOf(code).name;
  error["kind"] = kind;
  error["message"] = message;
  if (!file.empty()) error["file"] = file;
  // Line and column numbers count from 1 here; 0 means there is none and the key is left out.
  if (line > 0) error["line"] = line;
  if (column > 0) error["column"] = column;
  // With a line number the text is written even when empty, so that a blank line is shown as ""
  // instead of seeming unknown.
  if (!text.empty() || line > 0) error["text"] = text;
  if (otherLine > 0) error["other_line"] = otherLine;
  if (!hint.empty()) error["hint"] = hint;
  return error;
}

Failure FileFailure(const std::string& file, const std::string& kind, const std::string& message,
                    ExitCode code) {
  Failure failure;
  failure.code = code;
  failure.kind = kind;
  failure.message = message;
  failure.file = file;
  return failure;
}

// The limit counts bytes of the input, not of the result: with a limit of 3, ab\cd becomes ab\\...
// because the doubled backslash came from one byte. Doubling it keeps a real backslash apart from
// an escape.
std::string PrintableLine(std::string_view line, std::size_t maxLength) {
  std::string text;
  for (std::size_t i = 0; i < line.size() && i < maxLength; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x" + HexByte(byte);
    }
  }
  if (line.size() > maxLength) text += "...";
  return text;
}

void Output::Write(const cli::Json& object) {
  // File names, lines of a file and what a device or sysfs says need not be UTF-8:
  // each byte that is not part of valid UTF-8 becomes U+FFFD, never an error.
  io_.out << object.dump(-1, ' ', false, cli::Json::error_handler_t::replace) << '\n';
  io_.out.flush();
}

void Output::Note(const std::string& message) {
  if (!json_) io_.err << "updatefw: note: " << message << '\n';
}

int Output::Finish(ExitCode code) {
  if (!json_) io_.out << ExitLine(code) << '\n';
  io_.out.flush();
  return static_cast<int>(code);
}

// Unlike Finish, puts a failing code's exit line on err. Out is flushed first, so that the results
// come before it when both streams share a terminal.
int Output::End(ExitCode code) {
  if (code == ExitCode::Success || json_) return Finish(code);
  io_.out.flush();
  io_.err << ExitLine(code) << '\n';
  io_.err.flush();
  return static_cast<int>(code);
}

int Output::Fail(const Failure& failure) {
  if (json_) {
    cli::Json object;
    object["type"] = "error";
    object["command"] = command_;
    object["error"] = failure.ToJson();
    Write(object);
    return static_cast<int>(failure.code);
  }
  io_.out.flush();
  io_.err << "updatefw: " << (failure.file.empty() ? "" : failure.file + ": ") << failure.message
          << '\n';
  if (failure.line > 0) io_.err << "  line " << failure.line << ": " << failure.text << '\n';
  if (!failure.hint.empty()) io_.err << "  hint: " << failure.hint << '\n';
  io_.err << ExitLine(failure.code) << '\n';
  io_.err.flush();
  return static_cast<int>(failure.code);
}

}  // namespace cli
