// bleconf-cli serve: the line's page and its data over HTTP, on a SQLite pool seeded through
// the pool's own interface, asked with httplib's client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/access_log.h"
#include "cli/export_rows.h"
#include "cli/gzip_answer.h"
#include "cli/serve_command.h"
#include "station/pool/pool_factory.h"
#include "station/watch/line_figures.h"
#include "tests/support/postgres_server.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// Serves both as a station name and as a cause, so the tests can follow one text with markup
// through the JSON and the CSV.
const std::string kMarkup = "<img src=x onerror=alert(1)>";
// 38 characters: the first 32 alone make a token of the least accepted length, which a test below
// uses as a wrong one.
const std::string kToken = "0123456789abcdef0123456789ABCDEF-line7";

// A pool with two stations' units: a pass and a failure on one, a pass on the other (named
// with markup), one identity in doubt, and free ones left; through the pool's interface alone.
void SeedUnits(const std::string& location) {
  const std::unique_ptr<IdentityPool> pool = OpenPool(location, true);
  pool->Init();
  std::vector<UnitValues> identities;
  for (int i = 1; i <= 8; ++i) {
    UnitValues values;
    values.name = "U-" + std::to_string(i);
    char mac[32];
    std::snprintf(mac, sizeof mac, "C0:00:00:00:00:%02X", i);
    values.mac = mac;
    identities.push_back(values);
  }
  pool->Add(identities, "seeded by the test");
  const Claimant line1{"line-1", "ttyUSB0", "A1", 100};
  const Claimant line1b{"line-1", "ttyUSB1", "A2", 100};
  const Claimant marked{kMarkup, "ttyUSB0", "B1", 200};
  int token = 0;
  const auto unit = [&](const Claimant& who, IdentityState to, const std::string& cause,
                        std::optional<CauseKind> kind) {
    const std::string name = "claim-" + std::to_string(++token);
    ASSERT_TRUE(pool->ClaimNext(who, name));
    pool->Finish(name, to, cause, kind);
  };
  unit(line1, IdentityState::kDone, "every line acknowledged", std::nullopt);
  unit(line1b, IdentityState::kInDoubt, "no reply to AT+MAC", CauseKind::kNoReply);
  unit(marked, IdentityState::kDone, "every line acknowledged", std::nullopt);
  unit(line1b, IdentityState::kFree, kMarkup, CauseKind::kFailed);
}

// The units of SeedUnits in a SQLite file, one of them with a kind of failure this program
// does not know.
void Seed(const std::string& location) {
  SeedUnits(location);
  // Its kind as a newer writer may store one this program does not know: shown as its code.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "UPDATE events SET cause_kind = '" + kMarkup + "' WHERE cause = '" + kMarkup + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Milliseconds since the epoch of a pool time ("2026-12-15T14:03:07.125Z").
Clock::time_point TimeOf(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  // sscanf returns how many fields it converted, so a time without milliseconds gives 6 and fails
  // here. The fraction is read as a whole number and needs its three digits: ".125" is 125 ms, but
  // ".5" would become 5 ms.
  EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &year, &month, &day, &hour, &minute,
                        &second, &millis),
            7)
      << text;
  // sys_days counts days in UTC and ignores the local time zone, so the result stays right while
  // the shift test below has TZ changed.
  const std::chrono::sys_days date = std::chrono::year_month_day{
      std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
      std::chrono::day{static_cast<unsigned>(day)}};
  return date + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + std::chrono::milliseconds(millis);
}

// The server on its own thread, on a free loopback port; stopped and joined at the end.
class Served {
 public:
  // The server gets a function that opens the pool for reading rather than an open pool. The
  // location is captured by copy, so it does not depend on the caller's string.
  Served(const std::string& location, ServeSettings settings)
      : server_([location] { return OpenPoolToRead(location); }, std::move(settings)) {
    // Port 0 lets the system choose a free port, and Bind returns the one chosen. This must come
    // before the thread starts, so that Port() is known and the socket listens once the
    // constructor returns.
    port_ = server_.Bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_.Serve(); });
  }
  ~Served() {
    // Serve has to be told to return first, or the join would wait forever. Without the join,
    // destroying a running std::thread would end the whole process.
    server_.Stop();
    thread_.join();
  }

  int Port() const { return port_; }

  // With `decompress` false the body comes as it was sent.
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {},
                      bool decompress = true) {
    // A new client for each request, so no connection or setting carries over from one call to the
    // next.
    httplib::Client client("127.0.0.1", port_);
    client.set_decompress(decompress);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    // The first request may come before the accepting loop runs: the socket is listening
    // already, so the connection waits in the backlog.
    return client.Get(path, headers);
  }

 private:
  LineServer server_;
  int port_ = 0;
  std::thread thread_;
};

// What `bleconf-cli pool export` prints for the pool at `location`.
std::string PoolExportOf(const std::string& location, const std::string& format) {
  const std::string command =
      std::string(BLECONF_CLI_PATH) + " pool export --pool '" + location + "' --format " + format;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return text;
}

class ServeTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test has its own folder and a freshly seeded pool, and none
  // depends on what another did.
  void SetUp() override {
    location_ = folder_.File("line.db");
    Seed(location_);
  }

  // What `bleconf-cli pool export` prints for this pool.
  std::string PoolExport(const std::string& format) { return PoolExportOf(location_, format); }

  TempFolder folder_;
  std::string location_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline drops the line feed, and a final one adds no empty line: "a\nb\n" gives two lines and
  // an empty text gives none. The tests rely on this when they count rows.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST_F(ServeTest, LineFiguresAreJsonOfTheFiguresReadAtTheirTime) {
  Served served(location_, ServeSettings{12.5, 300, std::nullopt, ""});
  const httplib::Result result = served.Get("/api/line");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  ASSERT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
  const json served_json = json::parse(result->body);

  // The same figures read directly at the time the server read them, with its settings.
  const std::string asOf = served_json.at("as_of").get<std::string>();
  // These must match the settings given to the server above, since the target, the stale limit and
  // the shift start all go into the figures compared. No start of shift is given, so it falls 8
  // hours before the server's own reading time.
  WatchSettings settings;
  settings.targetPerHour = 12.5;
  settings.staleAfterSeconds = 300;
  settings.shiftStart = ShiftStartAt(std::nullopt, TimeOf(asOf));
  const std::unique_ptr<IdentityPool> pool = OpenPoolToRead(location_);
  // Passing the server's as_of rather than the present time makes both readings use the same
  // moment; otherwise values that depend on the time could differ between the two.
  EXPECT_EQ(served_json, JsonOf(ReadLineFigures(*pool, settings, asOf)));

  // And they are this pool's: both stations, the identity in doubt, the free ones.
  std::set<std::string> stations;
  for (const json& station : served_json.at("stations")) stations.insert(station.at("station"));
  // A set, because two adapters on line-1 still make one station.
  EXPECT_EQ(stations, (std::set<std::string>{"line-1", kMarkup}));
  ASSERT_EQ(served_json.at("in_doubt").size(), 1u);
  // The identity in doubt was claimed through the second adapter of line-1.
  EXPECT_EQ(served_json.at("in_doubt")[0].at("port"), "ttyUSB1");
  EXPECT_EQ(served_json.at("pool").at("free"), 5);
}

// A gzip member inflated; empty when it is none.
std::string Gunzipped(const std::string& member) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib accept only a gzip header, so a bare zlib
  // stream gives an empty result.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "";
  std::string out;
  char buffer[65536];
  // zlib declares its input pointer without const unless told otherwise, but inflate only reads
  // through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  int result = Z_OK;
  // inflate returns Z_OK while there is more to do. On a member that is cut short it runs out of
  // input and returns Z_BUF_ERROR, which ends the loop too.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // Appended before the result is looked at, because the call that returns Z_STREAM_END can also
    // deliver the last bytes.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  // Z_STREAM_END means that the whole member was read and its checksum and length matched; a
  // partial text is not handed out.
  return result == Z_STREAM_END ? out : "";
}

TEST(GzipAnswer, AcceptEncodingTakesGzipUnlessItsQualityIsZero) {
  // The coding is matched as a whole word in either case, so "gzipped" is refused, and x-gzip
  // counts as gzip. A quality that is zero in any spelling, or not a number, means no.
  const std::map<std::string, bool> cases = {
      {"", false},
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br, gzip", true},
      {"GZip;Q=0.5", true},
      {"x-gzip", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000, br", false},
      {"gzip;q=zero", false},
      {"br", false},
      {"deflate, identity", false},
      {"gzipped", false},
  };
  for (const auto& [header, accepted] : cases) EXPECT_EQ(AcceptsGzip(header), accepted) << header;
}

TEST(GzipAnswer, GzippedTextInflatesToTheSameBytes) {
  std::string text = "{\"station\":\"line-1\"}\n";
  // The line is 21 bytes, and doubling it 12 times makes 21 * 4096 = 86016. That is more than the
  // 65536-byte buffer in Gunzipped, so its loop has to go round more than once.
  for (int i = 0; i < 12; ++i) text += text;  // 90 KiB
  // Length 8 takes in the literal's own closing NUL, so the text has bytes outside ASCII and a NUL
  // both inside and at its very end.
  text += std::string("\0\xFF\x80 end", 8);
  EXPECT_EQ(Gunzipped(Gzipped(text)), text);
  EXPECT_EQ(Gunzipped(Gzipped("")), "");
  // The text is 86024 bytes with its tail, so the limit is 4301; such a repetitive text must
  // shrink far below its size.
  EXPECT_LT(Gzipped(text).size(), text.size() / 20);
}

// Whatever a browser accepts, the figures go in gzip, compressed once, or as they are: never in
// brotli, which the HTTP library would make anew for every answer at its slowest; a download
// the same.
TEST_F(ServeTest, AnswersGoInGzipOrAsTheyAreNeverInBrotli) {
  Served served(location_, ServeSettings{std::nullopt, 120, std::nullopt, ""});
  struct Case {
    std::string accept;
    bool gzip;
  };
  const Case cases[] = {{"", false},
                        {"gzip, deflate, br", true},
                        {"br", false},
                        {"gzip;q=0, br", false},
                        {"identity", false}};
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (!c.accept.empty()) headers.emplace("Accept-Encoding", c.accept);
    // Without decompression the client hands over the body as it came, which is what has to match
    // the Content-Encoding header.
    const httplib::Result raw = served.Get("/api/line", headers, false);
    ASSERT_TRUE(raw) << c.accept;
    ASSERT_EQ(raw->status, 200) << c.accept;
    EXPECT_EQ(raw->get_header_value("Content-Encoding"), c.gzip ? "gzip" : "") << c.accept;
    // Expected on uncompressed answers too: it tells a cache that the body depends on the
    // request's Accept-Encoding, so that one form is not handed to a client that asked for the
    // other.
    EXPECT_EQ(raw->get_header_value("Vary"), "Accept-Encoding") << c.accept;
    const std::string body = c.gzip ? Gunzipped(raw->body) : raw->body;
    // With exceptions off, bad JSON gives a discarded value, and the failure can name the case it
    // belongs to.
    const json figures = json::parse(body, nullptr, false);
    ASSERT_FALSE(figures.is_discarded()) << c.accept << ": not one JSON text";
    EXPECT_EQ(figures.at("pool").at("free"), 5) << c.accept;
  }

  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br"}};
  const httplib::Result download = served.Get("/download/identities.csv", browser, false);
  ASSERT_TRUE(download);
  ASSERT_EQ(download->status, 200);
  // Either gzip or no encoding will do for a download.
  EXPECT_NE(download->get_header_value("Content-Encoding"), "br");
  // This time the client decompresses, so both bodies must come out the same, however the first
  // one travelled.
  EXPECT_EQ(served.Get("/download/identities.csv", browser)->body,
            served.Get("/download/identities.csv")->body);
}

TEST_F(ServeTest, TextsWithMarkupComeBackAsTheSameText) {
  Served served(location_, ServeSettings{});
  const httplib::Result result = served.Get("/api/line");
  ASSERT_TRUE(result);
  const json figures = json::parse(result->body);
  bool station = false, slot = false, cause = false;
  // Each flag is gathered over all rows, so the test does not depend on the order in which they
  // come.
  for (const json& s : figures.at("stations")) station |= s.at("station") == kMarkup;
  for (const json& s : figures.at("slots")) slot |= s.at("station") == kMarkup;
  // This cause comes from the claim in Seed that was given back, so a freed identity still leaves
  // its cause in the figures.
  for (const json& c : figures.at("causes")) cause |= c.at("cause") == kMarkup;
  EXPECT_TRUE(station) << result->body;
  EXPECT_TRUE(slot) << result->body;
  EXPECT_TRUE(cause) << result->body;
  // Never escaped into entities, never sent as markup a browser would take for a page.
  EXPECT_EQ(result->body.find("&lt;"), std::string::npos);
  EXPECT_NE(result->get_header_value("Content-Type").find("json"), std::string::npos);
}

TEST_F(ServeTest, DownloadsHaveThePoolExportsColumnsAndRows) {
  Served served(location_, ServeSettings{});
  // CSV: the same header, and each row the export's row of that identity.
  const httplib::Result csv = served.Get("/download/identities.csv");
  ASSERT_TRUE(csv);
  ASSERT_EQ(csv->status, 200) << csv->body;
  EXPECT_NE(csv->get_header_value("Content-Disposition").find("identities.csv"), std::string::npos);
  const std::vector<std::string> exported = Lines(PoolExport("csv"));
  const std::vector<std::string> downloaded = Lines(csv->body);
  ASSERT_FALSE(downloaded.empty());
  EXPECT_EQ(downloaded[0], exported[0]);
  // The header is left out, so only real rows can match. The set also makes the comparison
  // independent of row order.
  const std::set<std::string> exportedRows(exported.begin() + 1, exported.end());
  // The header and one row for each of the four claims; the download may leave out identities that
  // were never claimed, so only membership in the export is checked below.
  ASSERT_GE(downloaded.size(), 5u) << "the four claimed identities at least";
  for (std::size_t i = 1; i < downloaded.size(); ++i) {
    EXPECT_EQ(exportedRows.count(downloaded[i]), 1u) << downloaded[i];
  }
  // The station named with markup is a CSV field like any other.
  EXPECT_NE(csv->body.find(kMarkup), std::string::npos);

  // JSON lines: the same objects, keys and values.
  const httplib::Result jsonl = served.Get("/download/identities.jsonl");
  ASSERT_TRUE(jsonl);
  ASSERT_EQ(jsonl->status, 200);
  // Keyed by id, so that rows are paired whatever their order in the two outputs.
  std::map<std::int64_t, json> byId;
  for (const std::string& line : Lines(PoolExport("jsonl"))) {
    const json row = json::parse(line);
    byId[row.at("id").get<std::int64_t>()] = row;
  }
  for (const std::string& line : Lines(jsonl->body)) {
    const json row = json::parse(line);
    // An id that the export lacks makes at() throw, which fails the test as well.
    EXPECT_EQ(row, byId.at(row.at("id").get<std::int64_t>()));
  }
}

TEST_F(ServeTest, EventDownloadsKeepToTheirRange) {
  Served served(location_, ServeSettings{});
  const httplib::Result all = served.Get("/download/events.jsonl");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->status, 200) << all->body;
  const std::vector<std::string> lines = Lines(all->body);
  ASSERT_GE(lines.size(), 8u + 8u) << "8 added, 4 claimed and 4 finished";
  const std::string header = Lines(served.Get("/download/events.csv")->body).at(0);
  EXPECT_EQ(header, "id,identity,at,from,to,cause,station,port,adapter_serial,process,cause_kind");

  // From the last event's time on: the last event is in, the first (earlier) ones are not.
  const json last = json::parse(lines.back());
  const std::string from = last.at("at").get<std::string>();
  const httplib::Result range = served.Get("/download/events.jsonl?from=" + from);
  ASSERT_TRUE(range);
  ASSERT_EQ(range->status, 200) << range->body;
  const std::vector<std::string> inRange = Lines(range->body);
  ASSERT_FALSE(inRange.empty());
  EXPECT_LT(inRange.size(), lines.size());
  for (const std::string& line : inRange) EXPECT_GE(json::parse(line).at("at"), from);
}

// The page's downloads against `pool export` and the pool's own events, on each back end.
class DownloadsOnBackEnds : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    location_ =
        GetParam() == "sqlite" ? folder_.File("line.db") : PostgresServer::Shared().NewDatabase();
    SeedUnits(location_);
    // An operator's decision too: the identity in doubt is retired.
    const std::unique_ptr<IdentityPool> pool = OpenPool(location_, false);
    for (const IdentityRecord& record : pool->Export()) {
      if (record.state == IdentityState::kInDoubt) {
        pool->Resolve({record.identity.id}, IdentityState::kRetired, "retired by the test");
      }
    }
  }

  TempFolder folder_;
  std::string location_;
};

TEST_P(DownloadsOnBackEnds, GiveTheRowsOfPoolExportAndOfThePoolsEvents) {
  Served served(location_, ServeSettings{});
  // Identities: each one ever claimed, as the export prints it, in CSV to the byte and in JSON
  // lines; none other.
  for (const std::string format : {"csv", "jsonl"}) {
    const httplib::Result download = served.Get("/download/identities." + format);
    ASSERT_TRUE(download);
    ASSERT_EQ(download->status, 200) << download->body;
    std::vector<std::string> exported = Lines(PoolExportOf(location_, format));
    std::vector<std::string> downloaded = Lines(download->body);
    ASSERT_FALSE(exported.empty());
    ASSERT_FALSE(downloaded.empty());
    if (format == "csv") {
      EXPECT_EQ(downloaded.front(), exported.front());
      exported.erase(exported.begin());
      downloaded.erase(downloaded.begin());
    }
    // The export's rows in order, each with its JSON object to tell whether it was claimed.
    const std::vector<std::string> objects = Lines(PoolExportOf(location_, "jsonl"));
    ASSERT_EQ(objects.size(), exported.size());
    std::vector<std::string> claimed;
    for (std::size_t at = 0; at < exported.size(); ++at) {
      if (!json::parse(objects[at]).at("claimed_at").is_null()) claimed.push_back(exported[at]);
    }
    EXPECT_EQ(claimed.size(), 4u) << "the four units";
    EXPECT_EQ(downloaded, claimed) << format;
  }
  // Events: every one, in order, as the pool lists it.
  const std::unique_ptr<IdentityPool> pool = OpenPoolToRead(location_);
  std::vector<std::string> listed;
  for (const PoolEvent& event : pool->Events()) {
    listed.push_back(CsvLine(EventRow(event), EventColumns()));
  }
  const httplib::Result events = served.Get("/download/events.csv");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->status, 200) << events->body;
  std::vector<std::string> downloaded = Lines(events->body);
  ASSERT_FALSE(downloaded.empty());
  EXPECT_EQ(downloaded.front(), CsvHeader(EventColumns()));
  downloaded.erase(downloaded.begin());
  EXPECT_EQ(downloaded.size(), 8u + 4u + 4u + 1u) << "added, claimed, ended, retired";
  EXPECT_EQ(downloaded, listed);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, DownloadsOnBackEnds, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// Each of these is answered 400 with a one-line reason naming what is wrong.
TEST_F(ServeTest, MalformedOrUnknownParametersAre400WithAReason) {
  Served served(location_, ServeSettings{});
  // Each reason is a fragment that the answer must contain, mostly the parameter's name. Some
  // times have the right form but do not exist, such as month 13, February 30 or hour 24; others
  // lack the Z or have text after it. The last cases are a range that ends before it begins, a
  // repeated parameter and an unknown one.
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/api/line?since=1", "since"},
      {"/?x=1", "x"},
      {"/page.js?v=2", "v"},
      {"/download/events.csv?from=yesterday", "from"},
      {"/download/events.csv?from=2026-13-01T00:00:00Z", "from"},
      {"/download/events.csv?from=2026-02-30T00:00:00Z", "from"},
      {"/download/events.csv?to=2026-12-15T24:00:00Z", "to"},
      {"/download/events.csv?to=2026-12-15T10:00:00", "to"},
      {"/download/events.csv?to=2026-12-15T10:00:00Z;drop", "to"},
      {"/download/identities.jsonl?from=2026-12-15T10:00:00Z&to=2026-12-14T10:00:00Z", "before"},
      {"/download/identities.jsonl?from=2026-12-15T10:00:00Z&from=2026-12-16T10:00:00Z", "once"},
      {"/download/identities.jsonl?limit=10", "limit"},
  };
  for (const auto& c : cases) {
    const httplib::Result result = served.Get(c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, 400) << c.path;
    const std::vector<std::string> lines = Lines(result->body);
    // A single line also rules out an HTML error page or a list of several complaints.
    ASSERT_EQ(lines.size(), 1u) << c.path << ": " << result->body;
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.path << ": " << lines[0];
  }
  // The well-formed bounds are taken, with or without milliseconds, or empty.
  for (const char* path : {"/download/events.csv?from=2026-12-15T10:00:00Z",
                           "/download/events.csv?from=2026-12-15T10:00:00.500Z&to=",
                           "/download/events.csv?from=&to=2099-01-01T00:00:00Z"}) {
    const httplib::Result result = served.Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << path << ": " << result->body;
  }
}

TEST_F(ServeTest, OnlyGetAndHeadAreServed) {
  Served served(location_, ServeSettings{});
  // Served::Get can only send GET, so this test needs a client of its own.
  httplib::Client client("127.0.0.1", served.Port());
  const httplib::Result head = client.Head("/api/line");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  // The requests are sent while the array is being built, one after the other in this order; the
  // loop only looks at the answers.
  const std::pair<const char*, httplib::Result> others[] = {
      {"POST", client.Post("/api/line", "{}", "application/json")},
      {"PUT", client.Put("/download/identities.csv", "x", "text/plain")},
      {"DELETE", client.Delete("/")},
      {"OPTIONS", client.Options("/api/line")},
  };
  for (const auto& [method, result] : others) {
    ASSERT_TRUE(result) << method;
    EXPECT_EQ(result->status, 405) << method;
    // HTTP requires a 405 answer to list the methods that are allowed.
    EXPECT_EQ(result->get_header_value("Allow"), "GET, HEAD") << method;
  }
  // A body beyond the limit is refused before it is read whole.
  const httplib::Result large = client.Post("/api/line", std::string(1 << 20, 'x'), "text/plain");
  // The server may close the connection while the client is still sending its 1 MiB, and then
  // there is no answer to look at. Both outcomes count as a refusal; only a success status would
  // fail.
  if (large) {
    EXPECT_GE(large->status, 400);
  }
}

TEST_F(ServeTest, PageAndItsFilesComeWithTheSecurityHeaders) {
  Served served(location_, ServeSettings{});
  // The unknown path is in the list because error answers must carry the same headers as the page.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html"},
      {"/page.js", "text/javascript"},
      {"/page.css", "text/css"},
      {"/api/line", "application/json"},
      {"/api/settings", "application/json"},
      {"/no/such/page", "text/plain"},
  };
  for (const auto& c : cases) {
    const httplib::Result result = served.Get(c.path);
    ASSERT_TRUE(result) << c.path;
    const std::string policy = result->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << c.path << ": " << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << c.path << ": " << policy;
    // Rules out 'unsafe-inline' and 'unsafe-eval', either of which would loosen the script rule
    // checked above.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << c.path << ": " << policy;
    EXPECT_EQ(policy.find("http"), std::string::npos) << c.path << ": nothing from elsewhere";
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store") << c.path;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and lets a charset follow the type.
    EXPECT_EQ(result->get_header_value("Content-Type").rfind(c.type, 0), 0u)
        << c.path << ": " << result->get_header_value("Content-Type");
  }
  EXPECT_EQ(served.Get("/no/such/page")->status, 404);

  // The page runs no inline script and loads nothing from elsewhere.
  const std::string page = served.Get("/")->body;
  // The tag is left open here, so further attributes may follow the source.
  EXPECT_NE(page.find("<script src=\"/page.js\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find(" onload="), std::string::npos);
  EXPECT_EQ(page.find("<style"), std::string::npos);
  // Catches full addresses and those that begin with "//" and take over the page's scheme.
  EXPECT_EQ(page.find("//"), std::string::npos) << "no address of another host";
  // The script puts data in the page as text only.
  const std::string script = served.Get("/page.js")->body;
  // These calls parse text as HTML, so a station name with markup would become elements of the
  // page.
  EXPECT_EQ(script.find("innerHTML"), std::string::npos);
  EXPECT_EQ(script.find("outerHTML"), std::string::npos);
  EXPECT_EQ(script.find("insertAdjacentHTML"), std::string::npos);
  EXPECT_EQ(script.find("document.write"), std::string::npos);
}

TEST_F(ServeTest, WithATokenEveryRequestNeedsIt) {
  Served served(location_, ServeSettings{std::nullopt, 120, std::nullopt, kToken});
  const std::string wrong = kToken.substr(0, kToken.size() - 1) + "X";
  const struct {
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"/api/line", {}, 401},
      {"/api/line", {{"Authorization", "Bearer " + wrong}}, 401},
      {"/api/line", {{"Authorization", "Bearer " + kToken.substr(0, 32)}}, 401},
      {"/api/line", {{"Authorization", "Bearer " + kToken + "0"}}, 401},
      {"/api/line", {{"Authorization", "Basic " + kToken}}, 401},
      {"/api/line", {{"Authorization", "Bearer " + kToken}}, 200},
      {"/", {}, 401},
      {"/?token=" + wrong, {}, 401},
      {"/?token=" + kToken, {}, 200},
      {"/page.js", {}, 401},
      {"/page.js?token=" + kToken, {}, 200},
      {"/page.css?token=" + kToken, {}, 200},
      {"/download/events.csv", {}, 401},
      {"/download/events.csv", {{"Authorization", "Bearer " + kToken}}, 200},
      {"/", {{"Cookie", "bleconf_token=" + kToken}}, 200},
      {"/page.js", {{"Cookie", "theme=dark; bleconf_token=" + kToken}}, 200},
      {"/api/line", {{"Cookie", "bleconf_token=" + wrong}}, 401},
      {"/api/line", {{"Cookie", "bleconf_token=%ZZ"}}, 401},
      {"/api/line", {{"Cookie", "other_bleconf_token=" + kToken}}, 401},
      // The token is checked before anything else is looked at.
      {"/api/line?bad=1", {}, 401},
  };
  for (const auto& c : cases) {
    const httplib::Result result = served.Get(c.path, c.headers);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path << ": " << result->body;
    EXPECT_EQ(result->body.find(kToken), std::string::npos)
        << c.path << ": the token is in no response's body";
  }
  // Opened with the token in its address, the page leaves it with the browser in a cookie only
  // this server gets and no script reads, kept beyond the browser's session (a lifetime, 400
  // days), so that its script, its style sheet, its data, its downloads and a reload after the
  // browser restarted are let in without the token in the address again. Not Secure: the page
  // is plain HTTP, where a browser drops a Secure cookie. Opened again with the cookie, the page
  // renews it; its polls and a script's header token leave cookies alone.
  const std::string kept =
      "bleconf_token=" + kToken + "; Path=/; Max-Age=34560000; HttpOnly; SameSite=Strict";
  const struct {
    std::string path;
    httplib::Headers headers;
    std::string setCookie;
  } keeping[] = {
      {"/?token=" + kToken, {}, kept},
      {"/", {{"Cookie", "bleconf_token=" + kToken}}, kept},
      {"/api/line", {{"Cookie", "bleconf_token=" + kToken}}, ""},
      {"/download/identities.csv", {{"Cookie", "bleconf_token=" + kToken}}, ""},
      {"/api/line", {{"Authorization", "Bearer " + kToken}}, ""},
      {"/", {{"Authorization", "Bearer " + kToken}}, ""},
  };
  for (const auto& c : keeping) {
    const httplib::Result result = served.Get(c.path, c.headers);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, 200) << c.path << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Set-Cookie"), c.setCookie)
        << c.path << (c.headers.empty() ? "" : " with " + c.headers.begin()->first)
        << " (the client decodes the percent-encoding the server puts on all but letters and "
           "digits)";
  }
}

TEST_F(ServeTest, ANonLoopbackAddressWithoutATokenFileRefusesToStart) {
  // The list has the address for all interfaces and two private ones. Port 0 changes nothing,
  // since the host alone decides.
  for (const char* listen : {"0.0.0.0:8080", "192.168.1.20:8080", "10.0.0.1:0"}) {
    ServeCommand command;
    command.pool = location_;
    command.listen = listen;
    // Called on the test's own thread, so the refusal has to come before serving starts; a server
    // that did start would keep the test from going on.
    const CommandResult result = RunServe(command);
    ASSERT_TRUE(std::holds_alternative<Failure>(result)) << listen;
    const Failure& failure = std::get<Failure>(result);
    EXPECT_EQ(failure.code, ExitCode::kBadArguments) << listen;
    EXPECT_NE(failure.message.find("--token-file"), std::string::npos) << failure.message;
  }
}

TEST_F(ServeTest, TokenFilesThatAreShortOrOpenToOthersAreRefused) {
  // Each case breaks one rule and keeps the others, so its reason is sure to come from that rule.
  // 31 characters are one too few, as the line feed does not count. Mode 0640 lets the group read
  // and 0604 everyone else, both with a token that is long enough.
  const struct {
    std::string content;
    unsigned mode;
    const char* reason;
  } cases[] = {
      {std::string(31, 'a') + "\n", 0600, "32"},
      {"", 0600, "token"},
      {std::string(40, 'a') + "\n", 0640, "chmod 600"},
      {std::string(40, 'a') + "\n", 0604, "chmod 600"},
      {std::string(20, 'a') + " " + std::string(20, 'b') + "\n", 0600, "blank"},
  };
  for (const auto& c : cases) {
    const std::string path = folder_.File("token");
    // The cases share one path, so each starts with a new file and not with the content and mode
    // of the one before.
    std::remove(path.c_str());
    WriteBytes(path, c.content);
    // Set explicitly, because the mode of a newly created file depends on the process's umask.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    ServeCommand command;
    command.pool = location_;
    // An address beyond loopback, where a token is required.
    command.listen = "0.0.0.0:0";
    command.tokenFile = path;
    const CommandResult result = RunServe(command);
    ASSERT_TRUE(std::holds_alternative<Failure>(result)) << c.reason;
    const Failure& failure = std::get<Failure>(result);
    EXPECT_EQ(failure.code, ExitCode::kBadArguments);
    EXPECT_NE(failure.message.find(c.reason), std::string::npos) << failure.message;
    // The tokens that are not empty begin with at least 20 of this letter, so even part of one in
    // the message would be found.
    EXPECT_EQ(failure.message.find(std::string(20, 'a')), std::string::npos)
        << "the token is never printed";
  }
  const std::string path = folder_.File("good-token");
  WriteBytes(path, kToken + "\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // The line feed at the end of the file is not part of the token.
  EXPECT_EQ(ReadTokenFile(path), kToken);
}

// Each request answered is one access line: its time, the client, the method, the path without
// the query, the status, the bytes, the time taken; the token is in none, however it came.
TEST_F(ServeTest, EachRequestIsOneAccessLineThatNeverHoldsTheToken) {
  std::mutex mutex;
  std::vector<std::string> lines;
  ServeSettings settings;
  settings.token = kToken;
  settings.accessLog = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  Served served(location_, settings);
  const httplib::Headers bearer = {{"Authorization", "Bearer " + kToken}};
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
    std::string logged;  // the method, path and status as the line gives them
  };
  const std::vector<Case> cases = {
      {"/?token=" + kToken, {}, 200, "GET / 200"},
      {"/api/line", bearer, 200, "GET /api/line 200"},
      {"/api/line", {{"Cookie", "bleconf_token=" + kToken}}, 200, "GET /api/line 200"},
      {"/download/identities.csv?from=&token=" + kToken,
       {},
       200,
       "GET /download/identities.csv 200"},
      {"/api/line?token=" + kToken.substr(1), {}, 401, "GET /api/line 401"},
      // Decoded, the path would hold a query of its own.
      {"/%3Ftoken=" + kToken, {}, 401, "GET / 401"},
      // A line break in the path cannot make a line of the log.
      {"/no%0Asuch", bearer, 404, "GET /no%0Asuch 404"},
  };
  const std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 (\S+ \S+ \d+) (\d+) B \d+\.\d ms)");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    const httplib::Result result = served.Get(c.path, c.headers);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    // The logger runs once the answer is out: the client may have it a moment before.
    std::string line;
    for (int wait = 0; wait < 500 && line.empty(); ++wait) {
      {
        std::lock_guard lock(mutex);
        if (lines.size() > i) line = lines[i];
      }
      if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
    EXPECT_EQ(parts[1], c.logged);
    EXPECT_EQ(line.find(kToken.substr(1)), std::string::npos) << line;
    // A download's bytes are counted as it streams.
    if (c.path.starts_with("/download/")) EXPECT_EQ(parts[2], std::to_string(result->body.size()));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.size(), cases.size());
}

TEST(ServeOptions, ListenAddresses) {
  // Ports run from 0 to 65535, so 65536 is just outside. The host must be an IPv4 address or
  // localhost; other names, IPv6 and an empty host are refused. In the invalid rows only the text
  // is used.
  const struct {
    const char* text;
    bool valid;
    const char* host;
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
      {"localhost:1", true, "localhost", 1, true},
      {"127.0.0.1:0", true, "127.0.0.1", 0, true},
      {"0.0.0.0:65535", true, "0.0.0.0", 65535, false},
      {"192.168.1.20:80", true, "192.168.1.20", 80, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {"127.0.0.1:-1", false, "", 0, false},
      {"127.0.0.1:80x", false, "", 0, false},
      {"8080", false, "", 0, false},
      {"256.0.0.1:80", false, "", 0, false},
      {"example.com:80", false, "", 0, false},
      {"[::1]:80", false, "", 0, false},
      {":8080", false, "", 0, false},
  };
  for (const auto& c : cases) {
    if (!c.valid) {
      EXPECT_THROW(ParseListenAddress(c.text), std::invalid_argument) << c.text;
      // There is no parsed address to compare when the text is refused.
      continue;
    }
    const ListenAddress address = ParseListenAddress(c.text);
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(address.loopback, c.loopback) << c.text;
  }
}

TEST(ServeOptions, DurationsAndTimesOfDay) {
  // A number without a unit means seconds, so "120", "120s" and "2m" are all the same time.
  const std::pair<const char*, long> durations[] = {
      {"120", 120}, {"120s", 120}, {"2m", 120}, {"1h", 3600}, {"1", 1}};
  for (const auto& [text, seconds] : durations) EXPECT_EQ(ParseDuration(text), seconds) << text;
  // Zero, signs, blanks, fractions and longer unit names are refused. The last one is a plain
  // number, so there is an upper limit too.
  for (const char* bad : {"", "0", "0s", "-5", "2 m", "2min", "m", "1.5m", "9999999"}) {
    EXPECT_THROW(ParseDuration(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(ParseTimeOfDay("06:00"), 360);
  // The result is in minutes since midnight, here 1439, the largest there is.
  EXPECT_EQ(ParseTimeOfDay("23:59"), 23 * 60 + 59);
  EXPECT_EQ(ParseTimeOfDay("00:00"), 0);
  // Hours and minutes need two digits each, so "6:00" is refused although its meaning is clear,
  // and 24:00 does not count as midnight.
  for (const char* bad : {"24:00", "6:00", "06:60", "0600", "06:00:00", "ab:cd", ""}) {
    EXPECT_THROW(ParseTimeOfDay(bad), std::invalid_argument) << bad;
  }
}

// The shift began at the last time the local clock showed --shift-start: today's when it has
// come, yesterday's before that; the default is the last 8 hours.
TEST(ServeOptions, ShiftStartIsTheLastTimeTheClockShowedIt) {
  const char* zone = std::getenv("TZ");
  // A copy is needed because setenv below may overwrite or release the text that zone points to.
  // The pointer itself then only tells whether TZ was set at all.
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "Asia/Shanghai", 1);  // UTC+8, no summer time
  // Makes the C library take up the new TZ before any local time is worked out.
  tzset();
  // In the night shift case, 01:00 UTC is 09:00 local. 22:00 has not come yet that day, so the
  // shift began at 22:00 the evening before, which is 14:00 UTC. At 06:00 sharp the new shift has
  // already begun, one second earlier it has not. Without a start, 01:00:00.250 minus 8 hours
  // gives 17:00:00.250 the day before, milliseconds kept.
  const struct {
    const char* now;
    std::optional<int> minutes;
    const char* start;
  } cases[] = {
      {"2026-12-15T01:00:00.000Z", 6 * 60, "2026-12-14T22:00:00.000Z"},   // 09:00 local
      {"2026-12-14T21:59:59.000Z", 6 * 60, "2026-12-13T22:00:00.000Z"},   // 05:59:59 local
      {"2026-12-14T22:00:00.000Z", 6 * 60, "2026-12-14T22:00:00.000Z"},   // 06:00 sharp
      {"2026-12-15T01:00:00.000Z", 22 * 60, "2026-12-14T14:00:00.000Z"},  // night shift
      {"2026-12-15T01:00:00.250Z", std::nullopt, "2026-12-14T17:00:00.250Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShiftStartAt(c.minutes, TimeOf(c.now)), c.start) << c.now;
  }
  // The environment belongs to the whole process, so later tests would otherwise run in this zone.
  // A variable that was not set is removed rather than set to an empty text, which the C library
  // treats as UTC.
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
