/*
 * Turns the JSON text of a station file into a StationFile and a list of problems named by field,
 * and writes such a file back. The text is gone through twice: Structure checks syntax, depth and
 * repeated fields as a stream, then a document is built, from which Reader takes the typed fields.
 * Rules judges the values last, and what it says of a field Reader could not read is dropped.
 * Writing asks the same Rules first. Looking at the plan, pool, report and log on disk is a
 * separate step, with paths resolved from the station file's folder.
 */
#include "station/line/station_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "station/plan/plan_file.h"
#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "station/pool/postgres_uri.h"
#include "station/wire/port_catalog.h"
#include "text/utf8.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Deeper than any station file nests (the root, slots, a slot): a deeper text is no station file,
// and is refused before a document is built of it.
constexpr std::size_t kMostDepth = 8;

// Goes through u8string because a path made from a plain std::string is taken in the system's
// narrow encoding on Windows, which would garble names outside ASCII.
fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The text in JSON's quotes and escapes, for a message: a control character can never reach
// the terminal, and a text that is not UTF-8 shows replacement characters.
std::string Quoted(const std::string& text) {
  // The replace handler is needed: by default dump throws on a text that is not UTF-8, and
  // SharedAdapter quotes ports before PortProblem has judged them.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The root's path is empty, so its fields stand bare: "pace", but "source.pool" one level down.
std::string Field(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// The index is the place in the array, from 0, and not the slot's number: the second slot is
// slots[1] whatever number it carries.
std::string Item(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// What is wrong with a text that names a file, a station or a port, or nothing.
std::optional<std::string> TextProblem(const std::string& text) {
  if (text.empty()) return "must not be empty";
  if (!IsValidUtf8(text)) return "not UTF-8";
  // Without the cast, the bytes of non-ASCII characters would be negative where char is signed,
  // and count as below 0x20.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return Quoted(text) + " holds a control character";
  }
  return std::nullopt;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the text's end, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kUsbPrefix = "usb:";

// A USB location is judged without its prefix, so that the message speaks of the location; the
// rule on outer spaces holds for port names only.
std::optional<std::string> PortProblem(const std::string& port) {
  if (StartsWith(port, kUsbPrefix)) {
    const std::string location = port.substr(kUsbPrefix.size());
    if (location.empty()) return "usb: needs the adapter's USB location after it (usb:1-1.2:1.0)";
    if (const auto problem = TextProblem(location)) return "the USB location " + *problem;
    return std::nullopt;
  }
  if (const auto problem = TextProblem(port)) return problem;
  // front and back need a text that is not empty, which TextProblem has just made sure of.
  if (port.front() == ' ' || port.back() == ' ') {
    return Quoted(port) + " begins or ends with a space";
  }
  return std::nullopt;
}

std::optional<std::string> ProbeLineProblem(const std::string& line) {
  if (line.empty()) return "must not be empty";
  if (line.size() > kMostProbeBytes) {
    return "longer than " + std::to_string(kMostProbeBytes) + " bytes";
  }
  // Both bounds are needed for non-ASCII bytes: they are negative where char is signed and above
  // 0x7E where it is not, and refused either way.
  if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
    return Quoted(line) +
           " holds a character other than printable ASCII (a line break, a control character, a "
           "non-ASCII character): the module receives the line as it is";
  }
  return std::nullopt;
}

// Why `later` may not have the adapter of `earlier`, naming both slots and how each wrote it.
std::string SharedAdapter(const StationSlot& earlier, const StationSlot& later) {
  // Slots 1 and 2 both on "COM9" give: "COM9" is the port of slot 1 too: slot 2 and slot 1 would
  // share one adapter; one adapter serves one slot.
  std::string message =
      Quoted(later.port) + " is the port of slot " + std::to_string(earlier.slot) + " too";
  if (later.port != earlier.port) message += " (written " + Quoted(earlier.port) + " there)";
  message += ": ";
  // Left out when both entries carry the same number, where it would name one slot twice.
  if (later.slot != earlier.slot) {
    message += "slot " + std::to_string(later.slot) + " and slot " + std::to_string(earlier.slot) +
               " would share one adapter; ";
  }
  return message + "one adapter serves one slot";
}

// The problems of the file's values, before the duplicates of problems its reading found.
class Rules {
 public:
  // The order of the checks is the order of the problems, and WriteStationFile tells only the
  // first. The list is moved out at the end, so an object serves one call.
  std::vector<StationProblem> Of(const StationFile& file) {
    Source(file.source);
    Slots(file.slots);
    Pacing(file.pacing);
    if (file.probe) Probe(*file.probe);
    // An empty log is no problem: PathsOf then puts the log beside the report.
    if (!file.log.empty()) {
      Text("log", file.log);
      if (file.log == file.source.report) Add("log", "is the report: the log is a file of its own");
    }
    if (file.columns < 0 || file.columns > kMostColumns) {
      Add("columns", std::to_string(file.columns) +
                         " is not from 0 (as square as the slots allow) to " +
                         std::to_string(kMostColumns));
    }
    return std::move(problems_);
  }

 private:
  void Add(std::string field, std::string message) {
    problems_.push_back({std::move(field), std::move(message)});
  }
  void Text(const std::string& field, const std::string& text) {
    if (const auto problem = TextProblem(text)) Add(field, *problem);
  }

  void Source(const StationSource& source) {
    if (const StationPool* pool = std::get_if<StationPool>(&source.units)) {
      Text("source.pool", pool->pool);
      if (IsPostgresUri(pool->pool)) PostgresUri(pool->pool);
      Text("source.station", pool->station);
    } else {
      // Whatever is not a pool is taken as a plan; std::get would throw if the variant held a
      // third kind.
      Text("source.plan", std::get<StationPlan>(source.units).plan);
    }
    Text("source.report", source.report);
  }

  // A PostgreSQL URI as libpq reads it: one with a password is refused, whatever its spelling,
  // and so is one libpq cannot read.
  void PostgresUri(const std::string& uri) {
    PostgresReading reading;
    try {
      // A PoolRefused thrown here becomes a problem of the field, so the rules that follow still
      // run.
      reading = ReadPostgresText(uri);
    } catch (const PoolRefused& noLibpq) {
      Add("source.pool", noLibpq.what());
      return;
    }
    // Asked before `unreadable`, and with a message that quotes nothing of the URI: one that holds
    // a password is not shown even when libpq cannot read it either.
    if (reading.holdsPassword) {
      Add("source.pool",
          "the station file would keep the password in the clear: use PGPASSWORD, the pgpass "
          "file or a service file");
    } else if (reading.unreadable) {
      Add("source.pool", "libpq cannot read the URI " + reading.shown + ": " + *reading.unreadable);
    }
  }

  void Slots(const std::vector<StationSlot>& slots) {
    if (slots.empty()) Add("slots", "at least one slot is needed");
    std::vector<std::optional<SlotKey>> keys;  // each slot's, none where the station reads none
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const StationSlot& slot = slots[i];
      if (slot.slot < 1 || slot.slot > kMostSlotNumber) {
        Add(Item("slots", i) + ".slot",
            std::to_string(slot.slot) + " is not from 1 to " + std::to_string(kMostSlotNumber));
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (slots[j].slot == slot.slot) {
          Add(Item("slots", i) + ".slot", "slot " + std::to_string(slot.slot) +
                                              " is given twice (also " + Item("slots", j) + ")");
          // The first match is enough: three slots numbered 3 give two problems, at slots[1] and
          // slots[2], both naming slots[0].
          break;
        }
      }
      // The port as the station reads it: what it would find no port by is refused, and so is
      // a second slot on one adapter, however the two are written.
      const auto read = ParseSlotPort(slot.port);
      const SlotPort* port = std::get_if<SlotPort>(&read);
      // A port that cannot be read still takes a place, so that keys[j] and slots[j] stay the same
      // slot.
      keys.push_back(port == nullptr ? std::nullopt : std::optional<SlotKey>(KeyOf(*port)));
      // The test of keys.back() keeps unreadable ports out: two empty optionals compare equal and
      // would pass for one shared adapter.
      for (std::size_t j = 0; keys.back() && j < i; ++j) {
        if (keys[j] == keys.back()) {
          Add(Item("slots", i) + ".port", SharedAdapter(slots[j], slot));
          break;
        }
      }
      // PortProblem speaks first, and ParseSlotPort's own reason is used only when it has nothing
      // to say, so a port never gets both messages.
      if (const auto problem = PortProblem(slot.port)) {
        Add(Item("slots", i) + ".port", *problem);
      } else if (port == nullptr) {
        Add(Item("slots", i) + ".port", std::get<std::string>(read));
      }
    }
  }

  void Pacing(const PacingSettings& settings) {
    // The options CheckPacing gives on success are dropped: only its refusals matter here, each
    // filed under the JSON field that holds the setting.
    const auto checked = CheckPacing(settings);
    if (std::holds_alternative<PacingOptions>(checked)) return;
    for (const PacingRefusal& refusal : std::get<std::vector<PacingRefusal>>(checked)) {
      switch (refusal.setting) {
        case PacingRefusal::Setting::kPace:
          Add("pace", refusal.message);
          break;
        case PacingRefusal::Setting::kReplyTimeout:
          Add("reply_timeout_ms", refusal.message);
          break;
        case PacingRefusal::Setting::kExpect:
          Add("expect", refusal.message);
          break;
      }
    }
  }

  void Probe(const StationProbe& probe) {
    if (const auto problem = ProbeLineProblem(probe.line)) Add("probe.line", *problem);
    const auto expect = CompileExpect(probe.expect);
    // Compiled only to learn whether it can be; the result is not kept.
    if (const std::string* why = std::get_if<std::string>(&expect)) Add("probe.expect", *why);
  }

  std::vector<StationProblem> problems_;
};

// The first look at the text, before a document is built: its JSON syntax (the parser's own
// message), how deep it nests, and every field given twice in one object, named by its path
// ("slots[1].port").
class Structure : public nlohmann::json_sax<Json> {
 public:
  std::vector<StationProblem> problems;

  // The handlers for plain values only count them, so that later items of an array get the right
  // index. True lets the parser go on; false, as from Open, ends sax_parse with false.
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& key) override {
    // A key comes only inside an object, so a level is open here.
    Level& level = levels_.back();
    level.key = key;
    // Has to be noticed in the stream: the document built later holds one value per key and does
    // not tell of the other.
    if (!level.keys.insert(key).second) {
      problems.push_back({Field(level.path, key), "given twice"});
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    std::string message = error.what();
    const std::string at = "parse error at ";
    if (const std::size_t start = message.find(at); start != std::string::npos) {
      message = message.substr(start + at.size());
    }
    // What the parser read last is left out when it is no UTF-8 text.
    if (const std::size_t last = message.find("; last read: ");
        last != std::string::npos && !IsValidUtf8(message)) {
      message.erase(last);
    }
    // Replaces what was collected: repeated fields found before a syntax error are not told.
    problems = {{"", "not UTF-8 JSON: " + message}};
    return false;
  }

 private:
  struct Level {
    bool array = false;
    // Values finished so far in an array, which is the index of the one that begins next.
    std::size_t items = 0;
    std::string path;
    std::string key;
    std::set<std::string> keys;
  };

  // The path of the value that begins now.
  std::string Here() const {
    if (levels_.empty()) return "";
    const Level& level = levels_.back();
    // With one slot finished in "slots", items is 1: the next object gets the path "slots[1]", and
    // its key "port" is then named "slots[1].port".
    return level.array ? Item(level.path, level.items) : Field(level.path, level.key);
  }
  bool Value() {
    if (!levels_.empty() && levels_.back().array) ++levels_.back().items;
    return true;
  }
  bool Open(bool array) {
    // Tested before the new level is added: eight may be open at once, and the ninth is refused.
    if (levels_.size() >= kMostDepth) {
      problems = {
          {"", "nests deeper than " + std::to_string(kMostDepth) + " levels: not a station file"}};
      return false;
    }
    Level level;
    level.array = array;
    // Here reads the innermost level, so it must be called before the push, while that is still
    // the enclosing one.
    level.path = Here();
    levels_.push_back(std::move(level));
    return true;
  }
  bool Close() {
    // Popped first, so that Value counts the closed object or array as an item of the array around
    // it. After the root nothing is left, which Value allows for.
    levels_.pop_back();
    return Value();
  }

  std::vector<Level> levels_;
};

// The typed fields of the document, and what is wrong with their presence and types.
class Reader {
 public:
  std::vector<StationProblem> problems;
  // The fields read as a stand-in value (missing, or of a wrong type), whose rules are not
  // judged: their problem would only repeat this one in other words.
  std::vector<std::string> standIns;

  // Fields other than `known` in the object at `path`.
  void Unknown(const Json& object, const std::string& path,
               std::initializer_list<std::string_view> known) {
    for (const auto& [key, value] : object.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        Add(path, "unknown field " + Quoted(key));
      }
    }
  }

  // The text at `key`; a missing one is a problem when it is required.
  std::optional<std::string> Text(const Json& object, const std::string& path, const char* key,
                                  bool required) {
    const Json* value = Find(object, path, key, required);
    // Nothing comes back for a missing text and for one of a wrong type alike; the problem, if it
    // is one, is noted by then, and the caller puts in its default.
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return Wrong(path, key, "must be a string");
    return value->get<std::string>();
  }

  std::optional<bool> Flag(const Json& object, const std::string& path, const char* key) {
    const Json* value = Find(object, path, key, false);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) return Wrong(path, key, "must be true or false");
    return value->get<bool>();
  }

  // A whole number, held within int's range (a rule then refuses what is out of its own).
  std::optional<int> Number(const Json& object, const std::string& path, const char* key,
                            bool required) {
    const Json* value = Find(object, path, key, required);
    if (value == nullptr) return std::nullopt;
    // Asked first because is_number_integer holds for unsigned numbers too, and one beyond the
    // signed 64-bit range would be misread there. 3000000000 becomes INT_MAX, for a rule to
    // refuse.
    if (value->is_number_unsigned()) {
      return static_cast<int>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT_MAX));
    }
    if (value->is_number_integer()) {
      return static_cast<int>(
          std::clamp<std::int64_t>(value->get<std::int64_t>(), INT_MIN, INT_MAX));
    }
    // A number with a point or an exponent, such as 2.0, is a float to the parser and is refused
    // here as well.
    return Wrong(path, key, "must be a whole number");
  }

  const Json* Find(const Json& object, const std::string& path, const char* key, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) {
      if (required) StandIn(Field(path, key), "missing");
      return nullptr;
    }
    // Points into `object`, so it lasts only as long as the document. A field given as null counts
    // as found, and Text, Flag and Number refuse it by its type.
    return &*found;
  }

  void Add(std::string field, std::string message) {
    problems.push_back({std::move(field), std::move(message)});
  }
  void StandIn(const std::string& field, std::string message) {
    standIns.push_back(field);
    Add(field, std::move(message));
  }

 private:
  // Returns nullopt so that the reading methods can note the problem and give up in one statement,
  // whatever type they return.
  std::nullopt_t Wrong(const std::string& path, const char* key, const char* message) {
    StandIn(Field(path, key), message);
    return std::nullopt;
  }
};

void ReadSource(const Json& root, Reader& reader, StationSource& source) {
  const Json* object = reader.Find(root, "", "source", true);
  if (object == nullptr) return;
  if (!object->is_object()) {
    // Stands in for the whole object: Within then also drops what the rules say of source.pool,
    // source.report and the other fields inside it.
    reader.StandIn("source", "must be an object");
    return;
  }
  reader.Unknown(*object, "source", {"pool", "station", "plan", "plan_encoding", "report"});
  const bool pool = object->contains("pool"), plan = object->contains("plan");
  if (pool && plan) reader.Add("source", "give either pool or plan, not both");
  if (!pool && !plan) reader.StandIn("source", "missing: pool (with station) or plan");
  if (pool) {
    StationPool units;
    units.pool = reader.Text(*object, "source", "pool", true).value_or("");
    units.station = reader.Text(*object, "source", "station", true).value_or("");
    if (object->contains("plan_encoding")) reader.Add("source.plan_encoding", "only with a plan");
    source.units = std::move(units);
  } else {
    StationPlan units;
    // Required only when the key is there: with neither pool nor plan, the problem above has said
    // so already.
    units.plan = reader.Text(*object, "source", "plan", plan).value_or("");
    if (const auto name = reader.Text(*object, "source", "plan_encoding", false)) {
      if (const auto encoding = PlanEncodingNamed(*name)) {
        units.encoding = *encoding;
      } else {
        reader.Add("source.plan_encoding", Quoted(*name) + " is neither utf-8 nor cp936");
      }
    }
    // With neither pool nor plan, a station is not called out of place, since the problem above
    // asks for a pool with a station.
    if (plan && object->contains("station")) reader.Add("source.station", "only with a pool");
    source.units = std::move(units);
  }
  source.report = reader.Text(*object, "source", "report", true).value_or("");
}

void ReadSlots(const Json& root, Reader& reader, std::vector<StationSlot>& slots) {
  const Json* array = reader.Find(root, "", "slots", true);
  if (array == nullptr) return;
  if (!array->is_array()) {
    reader.StandIn("slots", "must be an array");
    return;
  }
  for (std::size_t i = 0; i < array->size(); ++i) {
    const Json& item = (*array)[i];
    const std::string path = Item("slots", i);
    if (!item.is_object()) {
      reader.StandIn(path, "must be an object with slot and port");
      slots.emplace_back();  // keeps the slots' places, which the rules' messages name
      continue;
    }
    reader.Unknown(item, path, {"slot", "port"});
    StationSlot slot;
    slot.slot = reader.Number(item, path, "slot", true).value_or(0);
    slot.port = reader.Text(item, path, "port", true).value_or("");
    slots.push_back(std::move(slot));
  }
}

// A missing probe leaves what `probe` holds, null takes it away, and an object changes only the
// fields it gives. `probe` must hold a value on entry, because the fields are written through it.
void ReadProbe(const Json& root, Reader& reader, std::optional<StationProbe>& probe) {
  const Json* value = reader.Find(root, "", "probe", false);
  if (value == nullptr) return;
  if (value->is_null()) {
    probe.reset();
    return;
  }
  if (!value->is_object()) {
    reader.StandIn("probe", "must be an object, or null for modules that answer nothing");
    return;
  }
  reader.Unknown(*value, "probe", {"line", "expect"});
  if (const auto line = reader.Text(*value, "probe", "line", false)) probe->line = *line;
  if (const auto expect = reader.Text(*value, "probe", "expect", false)) probe->expect = *expect;
}

// Whether `field` is `under` or lies within it ("slots[1].port" within "slots").
bool Within(const std::string& field, const std::string& under) {
  if (under.empty()) return true;
  if (!StartsWith(field, under)) return false;
  // The name must end where `under` ends: "source.plan_encoding" begins with "source.plan" but
  // does not lie within it, so a missing plan does not hide a problem of the encoding.
  return field.size() == under.size() || field[under.size()] == '.' || field[under.size()] == '[';
}

std::string TooLarge() {
  return "larger than " + std::to_string(kMostStationFileBytes / (1024 * 1024)) +
         " MiB: not a station file";
}

// `written` as the station uses it: a relative path from the folder of the station file.
std::string Resolved(const std::string& written, const std::string& stationFilePath) {
  // Kept empty: joined to the folder, it would name the folder itself.
  if (written.empty()) return written;
  const fs::path path = FsPath(written);
  // Absolute, or rooted on Windows ("\x", "C:x"): not relative to a folder.
  if (path.has_root_name() || path.has_root_directory()) return written;
  const fs::path folder = FsPath(stationFilePath).parent_path();
  // A station file named without a folder lies in the working directory, where the relative path
  // leads already.
  if (folder.empty()) return written;
  // Joined as it stands, with ".." kept: "../out.jsonl" in "stations/a.json" gives
  // "stations/../out.jsonl".
  return Utf8(folder / path);
}

// What stands in the way of a file the station appends to (`what`: "the report"): a folder
// that is missing or no folder, or a folder or a device at its path.
std::optional<std::string> AppendedFileProblem(const std::string& path, const std::string& what) {
  // Passed so that fs::status does not throw; the status it returns is what the checks read.
  std::error_code unknown;
  const fs::path folder = FsPath(path).parent_path();
  const fs::file_status folderStatus = fs::status(folder, unknown);
  // An empty folder means a bare file name in the working directory, with no folder to look for.
  if (!folder.empty() && !fs::exists(folderStatus)) {
    return "the folder " + Utf8(folder) + " does not exist";
  }
  if (!folder.empty() && !fs::is_directory(folderStatus)) return Utf8(folder) + " is not a folder";
  // A file that is missing passes, as does one that is there; only something else at the path is
  // refused.
  if (KindOfEntry(path) == EntryKind::kOther) {
    return path + " is a folder or a device: " + what + " is a file";
  }
  return std::nullopt;
}

// One object on one line: {"key": value, ...}.
std::string OneLine(const nlohmann::ordered_json& object) {
  std::string line = "{";
  for (const auto& [key, value] : object.items()) {
    // Anything beyond the opening brace means that a member went before.
    if (line.size() > 1) line += ", ";
    line += Quoted(key) + ": " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return line + "}";
}

}  // namespace

std::string TextOf(const StationProblem& problem) {
  // Problems of the text as a whole, such as its size, syntax or depth, have no field and stand
  // without a colon.
  return problem.field.empty() ? problem.message : problem.field + ": " + problem.message;
}

std::vector<StationProblem> StationFileProblems(const StationFile& file) {
  return Rules().Of(file);
}

// Lays out the outer object by hand, a field or a slot to a line, while texts go through Quoted or
// OneLine for their escapes. It checks nothing: WriteStationFile asks the rules first.
std::string StationFileJson(const StationFile& file) {
  // ordered_json keeps the members as they are added; Json would sort them by name and put the
  // report before the station.
  nlohmann::ordered_json source;
  if (const StationPool* pool = std::get_if<StationPool>(&file.source.units)) {
    source["pool"] = pool->pool;
    source["station"] = pool->station;
  } else {
    const StationPlan& plan = std::get<StationPlan>(file.source.units);
    source["plan"] = plan.plan;
    source["plan_encoding"] = NameOf(plan.encoding);
  }
  source["report"] = file.source.report;

  std::string text = "{\n  \"bleconf_station\": " + std::to_string(kStationFileVersion) + ",\n";
  text += "  \"source\": " + OneLine(source) + ",\n";
  text += "  \"reset\": " + Json(file.reset).dump() + ",\n";
  text += "  \"slots\": [\n";
  for (std::size_t i = 0; i < file.slots.size(); ++i) {
    nlohmann::ordered_json slot;
    slot["slot"] = file.slots[i].slot;
    slot["port"] = file.slots[i].port;
    // JSON allows no comma after the last slot.
    text += "    " + OneLine(slot) + (i + 1 < file.slots.size() ? ",\n" : "\n");
  }
  text += "  ],\n";
  text += "  \"pace\": " + Quoted(file.pacing.pace) + ",\n";
  text += "  \"reply_timeout_ms\": " + std::to_string(file.pacing.replyTimeoutMs) + ",\n";
  text += "  \"expect\": " + Quoted(file.pacing.expect) + ",\n";
  if (file.probe) {
    nlohmann::ordered_json probe;
    probe["line"] = file.probe->line;
    probe["expect"] = file.probe->expect;
    text += "  \"probe\": " + OneLine(probe) + ",\n";
  } else {
    // Written out, not left away: ReadProbe clears the probe only on null.
    text += "  \"probe\": null,\n";
  }
  text += "  \"sounds\": " + Json(file.sounds).dump() + ",\n";
  text += "  \"columns\": " + std::to_string(file.columns);
  // Brings its own comma, so that "columns" ends the object rightly when no log is named.
  if (!file.log.empty()) text += ",\n  \"log\": " + Quoted(file.log);
  text += "\n}\n";
  return text;
}

// The result holds a file once the fields have been read, even when there are problems, so a
// caller must look at both. Too large, bad syntax, too deep, no object, no version field or a
// newer version: these give problems alone.
ParsedStation ParseStationFile(const std::string& bytes) {
  ParsedStation parsed;
  if (bytes.size() > kMostStationFileBytes) {
    parsed.problems = {{"", TooLarge()}};
    return parsed;
  }
  Structure structure;
  if (!Json::sax_parse(bytes, &structure)) {
    parsed.problems = std::move(structure.problems);
    return parsed;
  }
  // The same bytes have just passed sax_parse, so this second parse meets no syntax error and no
  // nesting beyond kMostDepth.
  const Json root = Json::parse(bytes);
  if (!root.is_object()) {
    parsed.problems = {{"", "not a station file: a JSON object is expected"}};
    return parsed;
  }
  if (!root.contains("bleconf_station")) {
    parsed.problems = {{"bleconf_station",
                        "missing: not a station file (it begins "
                        "{\"bleconf_station\": " +
                            std::to_string(kStationFileVersion) + ", ...)"}};
    return parsed;
  }

  Reader reader;
  // Repeated fields do not stop the stream, so they are carried over and come first in the list.
  reader.problems = std::move(structure.problems);
  const auto version = reader.Number(root, "", "bleconf_station", true);
  // Ends here, before unknown fields are looked for, and replaces the problems so far: a newer
  // version may well have fields this program does not know.
  if (version && *version > kStationFileVersion) {
    parsed.problems = {{"bleconf_station", "version " + std::to_string(*version) +
                                               " is newer than this program reads (version " +
                                               std::to_string(kStationFileVersion) +
                                               "): the station needs a newer bleconf"}};
    return parsed;
  }
  // A version below 1 is noted and the reading goes on, so the other problems are told in the same
  // go.
  if (version && *version < 1) {
    reader.Add("bleconf_station", std::to_string(*version) + " is no version: must be " +
                                      std::to_string(kStationFileVersion));
  }
  reader.Unknown(root, "",
                 {"bleconf_station", "source", "reset", "slots", "pace", "reply_timeout_ms",
                  "expect", "probe", "sounds", "columns", "log"});

  StationFile file;
  ReadSource(root, reader, file.source);
  file.reset = reader.Flag(root, "", "reset").value_or(false);
  ReadSlots(root, reader, file.slots);
  // Set only when given, so that otherwise the default of the settings holds.
  if (const auto pace = reader.Text(root, "", "pace", false)) file.pacing.pace = *pace;
  if (const auto timeout = reader.Number(root, "", "reply_timeout_ms", false)) {
    file.pacing.replyTimeoutMs = *timeout;
  }
  if (const auto expect = reader.Text(root, "", "expect", false)) file.pacing.expect = *expect;
  ReadProbe(root, reader, file.probe);
  file.sounds = reader.Flag(root, "", "sounds").value_or(true);
  file.columns = reader.Number(root, "", "columns", false).value_or(0);
  file.log = reader.Text(root, "", "log", false).value_or("");

  parsed.problems = std::move(reader.problems);
  for (StationProblem& problem : StationFileProblems(file)) {
    const bool standIn =
        std::any_of(reader.standIns.begin(), reader.standIns.end(),
                    [&](const std::string& field) { return Within(problem.field, field); });
    if (!standIn) parsed.problems.push_back(std::move(problem));
  }
  parsed.file = std::move(file);
  return parsed;
}

StationPaths PathsOf(const StationFile& file, const std::string& stationFilePath) {
  StationPaths paths;
  if (const StationPool* pool = std::get_if<StationPool>(&file.source.units)) {
    // A URI is no path and would be spoiled by a folder put before it.
    paths.pool = IsPostgresUri(pool->pool) ? pool->pool : Resolved(pool->pool, stationFilePath);
  } else {
    paths.plan = Resolved(std::get<StationPlan>(file.source.units).plan, stationFilePath);
  }
  paths.report = Resolved(file.source.report, stationFilePath);
  // Made from the resolved report, so it lands in the same folder: "out.jsonl" in
  // "stations/a.json" gives "stations/out.jsonl.log".
  paths.log = file.log.empty() ? paths.report + ".log" : Resolved(file.log, stationFilePath);
  return paths;
}

ReadStation ReadStationFile(const std::string& path) {
  ReadStation read;
  std::error_code unknown;
  const fs::path fsPath = FsPath(path);
  // Refuses a large file before reading it. Anything that is not a regular file, or whose size
  // cannot be told, goes on to ReadFileBytes, which gives the reason if it fails. ParseStationFile
  // measures the bytes again, as the file may have grown since.
  if (fs::is_regular_file(fs::status(fsPath, unknown))) {
    const std::uintmax_t size = fs::file_size(fsPath, unknown);
    if (!unknown && size > kMostStationFileBytes) {
      read.problems = {{"", TooLarge()}};
      return read;
    }
  }
  const FileBytes bytes = ReadFileBytes(path);
  if (!bytes.bytes) {
    read.problems = {{"", "cannot read it: " + ReadFailureTextUtf8(path, bytes.result)}};
    return read;
  }
  ParsedStation parsed = ParseStationFile(*bytes.bytes);
  read.problems = std::move(parsed.problems);
  if (parsed.file) {
    // Must come before the next statement, which moves the file away.
    read.paths = PathsOf(*parsed.file, path);
    read.file = std::move(parsed.file);
  }
  return read;
}

// `paths` must come from PathsOf for the same `file`: the kind of source decides whether
// paths.plan or paths.pool is looked at. The answer holds for this moment only, as the disk can
// change afterwards.
std::vector<StationProblem> StationFilesProblems(const StationFile& file,
                                                 const StationPaths& paths) {
  std::vector<StationProblem> problems;
  if (const StationPlan* plan = std::get_if<StationPlan>(&file.source.units)) {
    // Read for the reason it may give; the rows are dropped.
    const auto rows = ReadPlanFile(paths.plan, plan->encoding);
    if (const std::string* why = std::get_if<std::string>(&rows)) {
      problems.push_back({"source.plan", *why});
    }
  } else if (!IsPostgresUri(paths.pool)) {
    // Files only: a PostgreSQL URI does not get here, so whether its server answers is not tried.
    switch (KindOfEntry(paths.pool)) {
      case EntryKind::kMissing:
        problems.push_back({"source.pool", "no file at " + paths.pool +
                                               " (bleconf-cli pool init --pool " + paths.pool +
                                               " makes the pool)"});
        break;
      case EntryKind::kOther:
        problems.push_back({"source.pool", paths.pool + " is not a file"});
        break;
      case EntryKind::kRegularFile:
        break;
    }
  }
  if (auto problem = AppendedFileProblem(paths.report, "the report")) {
    problems.push_back({"source.report", std::move(*problem)});
  }
  // A log of its own; the one beside the report is in the report's folder.
  if (auto problem = file.log.empty() ? std::nullopt : AppendedFileProblem(paths.log, "the log")) {
    problems.push_back({"log", std::move(*problem)});
  }
  return problems;
}

// Gives nothing on success and the reason otherwise. The rules are asked before the disk is
// touched, so a refused file leaves the one at `path` as it was.
std::optional<std::string> WriteStationFile(const std::string& path, const StationFile& file) {
  const std::vector<StationProblem> problems = StationFileProblems(file);
  if (!problems.empty()) return "not written: " + TextOf(problems.front());
  const Replacement replaced = ReplaceFileBytes(path, StationFileJson(file));
  switch (replaced.result) {
    case ReplaceResult::kReplaced:
      return std::nullopt;
    case ReplaceResult::kNotRegularFile:
      return "cannot write " + path + ": a folder or a device stands there";
    case ReplaceResult::kFailed:
      // Leaves the switch for the message below, which adds the system's cause.
      break;
  }
  return "cannot write " + path + ": " + SystemErrorTextUtf8(replaced.failure.cause);
}
