// Real --json output of every kind of object, checked against docs/json.md: every
// field written is described there with its type, and every field described as
// present is there.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "TestFiles.h"

namespace {

using clitest::Record;
using clitest::Updatefw;
using nlohmann::json;
using testfiles::TempDir;
using testfiles::WriteBytes;

struct Field {
  std::set<std::string> types;  // "string", "integer", "array", "object", "null", "boolean"
  std::string when;             // "always", "loaded", "refused", "optional"
  std::string meaning;          // the words of its row
};

// Per object type, its fields by path ("banks[].bank"); fields of the error object
// ("error.code") are under "error object".
using Schema = std::map<std::string, std::map<std::string, Field>>;

// Strips spaces and backticks from both ends but keeps those inside, so " `banks[].bank` " becomes
// "banks[].bank". Text with nothing else in it gives an empty string, because substr would throw
// on a begin of npos.
std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" `");
  const std::size_t end = text.find_last_not_of(" `");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

Schema ReadSchema() {
  std::ifstream doc(UPDATEFW_JSON_DOC);
  EXPECT_TRUE(doc.good()) << UPDATEFW_JSON_DOC;
  Schema schema;
  std::string section;
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind("## `", 0) == 0) section = Trim(line.substr(3));
    if (line.rfind("### The `error` object", 0) == 0) section = "error object";
    if (line.rfind("| `", 0) != 0 || section.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() < 4 || (cells[2] != "always" && cells[2] != "loaded" &&
                             cells[2] != "refused" && cells[2] != "optional")) {
      continue;  // the table of warning kinds
    }
    Field field;
    std::stringstream types(cells[1]);
    for (std::string type; types >> type;) {
      if (type != "or") field.types.insert(type);
    }
    field.when = cells[2];
    field.meaning = cells[3];
    schema[section][cells[0]] = field;
  }
  return schema;
}

// The names must be spelled as in the document's type column. Unsigned numbers count as integers
// too; a floating-point value gives "number".
std::string TypeOf(const json& value) {
  if (value.is_string()) return "string";
  if (value.is_number_integer()) return "integer";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  return "number";
}

// Every path of the value, with its type.
void Collect(const json& value, const std::string& path,
             std::vector<std::pair<std::string, std::string>>& paths) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string child = path.empty() ? it.key() : path + "." + it.key();
      paths.emplace_back(child, TypeOf(it.value()));
      Collect(it.value(), child, paths);
    }
  } else if (value.is_array()) {
    for (const json& element : value) {
      if (!element.is_object() && !element.is_array())
        paths.emplace_back(path + "[]", TypeOf(element));
      Collect(element, path + "[]", paths);
    }
  }
}

// Whether the path is in the value: in every element, for a path through an array.
bool Present(const json& value, const std::vector<std::string>& parts, std::size_t at) {
  if (at == parts.size()) return true;
  std::string name = parts[at];
  const bool elements = name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0;
  if (elements) name.resize(name.size() - 2);
  // The test for the key has to precede value[name]: on a const json, operator[] must not be given
  // a missing key. A null parent also ends here as not present.
  if (!value.is_object() || !value.contains(name)) return false;
  const json& child = value[name];
  if (!elements) return Present(child, parts, at + 1);
  if (!child.is_array()) return false;
  // An empty array passes without a check, so "banks[].bank" counts as present when there are no
  // banks.
  for (const json& element : child) {
    if (at + 1 < parts.size() && !Present(element, parts, at + 1)) return false;
  }
  return true;
}

// The "[]" stays on its part, which is how Present recognises an array: "banks[].bank" becomes
// "banks[]" and "bank".
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream stream(path);
  for (std::string part; std::getline(stream, part, '.');) parts.push_back(part);
  return parts;
}

void ExpectMatchesTheDoc(const Schema& schema, const json& object) {
  const std::string type = object.at("type");
  ASSERT_TRUE(schema.count(type)) << "no section for " << type;
  const auto& fields = schema.at(type);
  const auto& errorFields = schema.at("error object");
  std::vector<std::pair<std::string, std::string>> paths;
  Collect(object, "", paths);
  for (const auto& [path, kind] : paths) {
    const bool inError = path.rfind("error.", 0) == 0 && object["error"].is_object();
    const auto& table = inError ? errorFields : fields;
    const auto found = table.find(path);
    ASSERT_NE(found, table.end()) << type << ": " << path << " is not in docs/json.md";
    EXPECT_TRUE(found->second.types.count(kind)) << type << ": " << path << " is " << kind;
  }
  const std::string verdict = object.value("verdict", "");
  for (const auto* table : {&fields, &errorFields}) {
    if (table == &errorFields && !(object.contains("error") && object["error"].is_object()))
      continue;
    for (const auto& [path, field] : *table) {
      const bool required = field.when == "always" ||
                            (field.when == "loaded" && verdict == "loaded") ||
                            (field.when == "refused" && verdict == "refused");
      if (required) {
        EXPECT_TRUE(Present(object, Split(path), 0)) << type << ": " << path << " is missing";
      }
      if (field.when == "loaded" && verdict == "refused") {
        EXPECT_FALSE(Present(object, Split(path), 0)) << type << ": " << path << " is there";
      }
    }
  }
}

TEST(JsonDoc, EveryObjectMatchesItsDescription) {
  const Schema schema = ReadSchema();
  // inspect, plan, convert, diff, drive, device, step, result, summary, error, the error object
  ASSERT_EQ(schema.size(), 11u);

  TempDir dir;
  const std::string warned = dir.File("warned.hex"), refused = dir.File("refused.hex"),
                    objcopy = dir.File("objcopy.hex");
  WriteBytes(warned,
             ";00 a comment\r\n:020000040103F6\r\n:0100000055AA\r\n:0100000011EE\r\n:00000001FF\r\n"
             ":020000040A\r\n:01F00000AA65\r\n");
  WriteBytes(refused, ":0100000055AA\r\n:01000000G1AA\r\n");
  const std::string linked = dir.File("linked.hex");
  WriteBytes(linked, Record(4, 0, {0x08, 0x00}) + "\n" + Record(0, 0xF000, {1, 2}) + "\n");
  WriteBytes(objcopy, Record(2, 0, {0x10, 0x00}) + "\n" + Record(0, 0xF000, {1, 2, 3}) + "\n" +
                          Record(3, 0, {0, 0, 1, 0}) + "\n");

  const std::vector<std::vector<std::string>> commands = {
      {"inspect", "--json", UPDATEFW_SAMPLE_HEX},
      {"inspect", "--json", warned},
      {"inspect", "--json", refused},
      {"inspect", "--json", dir.File("missing.hex")},
      {"plan", "--json", UPDATEFW_SAMPLE_HEX},
      {"plan", "--json", refused},
      {"convert", "--json", objcopy, dir.File("out.hex")},
      {"convert", "--json", refused, dir.File("out2.hex")},
      {"diff", "--json", UPDATEFW_SAMPLE_HEX, warned},
      {"inspect", "--json", linked},
      {"convert", "--json", linked, dir.File("out3.hex"), "--base", "0x08000000"},
      {"diff", "--json", UPDATEFW_SAMPLE_HEX, refused},
      {"diff", "--json", dir.File("missing.hex"), UPDATEFW_SAMPLE_HEX},
      {"inspect", "--json"},
      {"--simulate=drives=C:fixed,E:removable,F:removable:denied", "list", "--json"},
      {"--simulate=fail-at=17,sense=05/24/00", "flash", "--json", UPDATEFW_SAMPLE_HEX, "-d",
       "E:", "--yes"},
      {"--simulate=fail-at=3,call-fails=121", "flash", "--json", UPDATEFW_SAMPLE_HEX, "-d",
       "E:", "--yes"},
      {"--simulate=drives=E:removable,F:removable,G:removable,inquiry=X:Y:Z@F:,fail-at=2@G:,status="
       "busy@G:",
       "flash", "--json", UPDATEFW_SAMPLE_HEX, "--all-removable", "--expect", "SIMUL", "--yes"},
      {"--simulate", "flash", "--json", UPDATEFW_SAMPLE_HEX, "-d", "C:", "--yes"},
      {"--simulate", "flash", "--json", refused, "-d", "E:", "--yes"},
      {"--simulate", "flash", "--json", UPDATEFW_SAMPLE_HEX, "-d", "E:"},
      {"--simulate", "flash", "--json", UPDATEFW_SAMPLE_HEX, "-d", "E:", "--yes", "--log",
       dir.File("flash.log")},
      {"--simulate", "flash", "--json", warned, "-d", "E:", "--yes", "--log", warned},
      // The station: arrivals, a removal, a restart, a failure, refusals, and its summary.
      {"--simulate=drives=C:fixed,E:removable,F:removable,G:removable,H:removable,latency=1,"
       "fail-at=5@F:,sense=05/24/00@F:,inquiry=X:Y:Z@G:,reenumerate=20@H:,arrive=10@E:,"
       "remove=400@E:,arrive=20@F:,arrive=30@G:,arrive=40@H:",
       "watch", "--json", UPDATEFW_SAMPLE_HEX, "--expect", "SIMUL:FLASH DEVICE", "--yes",
       "--idle-exit", "1", "--log-dir", dir.File("")},
      {"--simulate", "watch", "--json", refused, "--expect", "SIMUL:FLASH DEVICE", "--yes"},
  };
  std::set<std::string> types;
  std::size_t warnings = 0;
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const clitest::Result result = Updatefw(args);
    const auto objects = result.Objects();
    ASSERT_FALSE(objects.empty()) << result.out;
    if (args[0].rfind("--simulate", 0) != 0) {
      ASSERT_EQ(objects.size(), 1u) << result.out;
    }
    for (const json& object : objects) {
      ExpectMatchesTheDoc(schema, object);
      types.insert(object["type"].get<std::string>());
      // The command of an error is one the doc names.
      if (object["type"] == "error") {
        const std::string command = "\"" + object["command"].get<std::string>() + "\"";
        EXPECT_NE(schema.at("error").at("command").meaning.find(command), std::string::npos)
            << command << " is not among the doc's commands";
      }
      if (object.contains("warnings")) warnings += object["warnings"].size();
    }
  }
  EXPECT_EQ(types, (std::set<std::string>{"inspect", "plan", "convert", "diff", "drive", "device",
                                          "step", "result", "summary", "error"}));
  EXPECT_GE(warnings, 8u);  // the fields of most warning kinds were seen
}

// The values of the step objects of a complete flash, as docs/json.md gives them:
// steps 1 to 3 are 0xDF, 0xDA and 0xD0 with no bank (null), step 4 + n is 0xD1 with
// bank n; the two initial commands send no data, the others a 4096-byte block.
TEST(JsonDoc, StepObjectsHoldTheValuesTheDocGives) {
  const clitest::Result result =
      Updatefw({"--simulate", "flash", "--json", UPDATEFW_SAMPLE_HEX, "-d", "E:", "--yes"});
  ASSERT_EQ(result.code, 0) << result.err;
  std::vector<json> steps;
  for (const json& object : result.Objects()) {
    if (object["type"] == "step") steps.push_back(object);
  }
  ASSERT_EQ(steps.size(), 35u);
  for (int n = 1; n <= 35; ++n) {
    SCOPED_TRACE(n);
    const json& step = steps[static_cast<std::size_t>(n - 1)];
    const int opcode = n == 1 ? 0xDF : n == 2 ? 0xDA : n == 3 ? 0xD0 : 0xD1;
    const json bank = n >= 4 ? json(n - 4) : json(nullptr);
    char first[8];
    std::snprintf(first, sizeof first, "%02x%02x", static_cast<unsigned>(opcode),
                  n >= 4 ? static_cast<unsigned>(n - 4) : 0u);
    const std::string cdb = first + std::string(28, '0');
    EXPECT_EQ(step["device"], "E:");
    EXPECT_EQ(step["step"], n);
    EXPECT_EQ(step["opcode"], opcode);
    EXPECT_EQ(step["bank"], bank);
    EXPECT_EQ(step["cdb"], cdb);
    EXPECT_EQ(step["data_length"], n <= 2 ? 0 : 4096);
    EXPECT_EQ(step["outcome"], "accepted");
    EXPECT_EQ(step["status"], "GOOD");
    EXPECT_EQ(step["status_code"], 0);
  }
}

}  // namespace
