#include "station/pool/postgres_uri.h"

#include <algorithm>
#include <memory>

#include "station/pool/libpq_calls.h"
#include "text/percent.h"

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` as a part of a URI: unreserved characters and those of `alsoKept` as they are, every
// other byte as %XX, which libpq decodes back.
std::string Encoded(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        alsoKept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::vector<std::string> CommaSeparated(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    parts.push_back(text.substr(begin, comma - begin));
    if (comma == std::string::npos) return parts;
    begin = comma + 1;
  }
}

// A URI rebuilt from what libpq read of it, without its secret options: the user, the hosts
// with their ports (in the query when a host is a socket's folder or the ports do not pair
// with the hosts), the database, then every other option as a parameter.
std::string ShownUri(std::string_view scheme, const PostgresReading& reading) {
  std::string shown(scheme);
  if (const std::string* user = OptionValue(reading, "user")) shown += Encoded(*user, "") + "@";
  const std::string* host = OptionValue(reading, "host");
  const std::string* port = OptionValue(reading, "port");
  const std::vector<std::string> hosts = host ? CommaSeparated(*host) : std::vector<std::string>();
  const std::vector<std::string> ports = port ? CommaSeparated(*port) : std::vector<std::string>();
  bool inNetloc = host != nullptr && (ports.empty() || ports.size() == hosts.size());
  for (const std::string& one : hosts) inNetloc = inNetloc && (one.empty() || one[0] != '/');
  if (inNetloc) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (i > 0) shown += ',';
      shown += hosts[i].find(':') != std::string::npos ? "[" + Encoded(hosts[i], ":") + "]"
                                                       : Encoded(hosts[i], "");
      if (!ports.empty() && !ports[i].empty()) shown += ":" + Encoded(ports[i], "");
    }
  }
  if (const std::string* dbname = OptionValue(reading, "dbname")) {
    shown += "/" + Encoded(*dbname, "/:@");
  }
  char separator = '?';
  for (const PostgresOption& option : reading.options) {
    if (option.secret || option.keyword == "user" || option.keyword == "dbname") continue;
    if (inNetloc && (option.keyword == "host" || option.keyword == "port")) continue;
    shown += separator + option.keyword + "=" + Encoded(option.value, "/:@,");
    separator = '&';
  }
  return shown;
}

// A value as a keyword=value pair holds it: quoted when it is empty or holds a blank, a quote
// or a backslash.
std::string PairValue(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos) return value;
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string ShownPairs(const PostgresReading& reading) {
  std::string shown;
  for (const PostgresOption& option : reading.options) {
    if (option.secret) continue;
    shown += (shown.empty() ? "" : " ") + option.keyword + "=" + PairValue(option.value);
  }
  return shown;
}

// The user part of a URI as libpq finds it: after the scheme, up to an '@' that comes before
// any '/'. libpq reads the user name up to its first ':', the password after it.
struct UserPart {
  bool present = false;
  std::string_view user;
  bool passwordField = false;
  std::string_view rest;  // what follows the user part (all after the scheme without one)
};

UserPart UserPartOf(std::string_view afterScheme) {
  const std::size_t at = afterScheme.find_first_of("@/");
  if (at == std::string_view::npos || afterScheme[at] != '@')
    return {false, {}, false, afterScheme};
  const std::string_view userInfo = afterScheme.substr(0, at);
  const std::size_t colon = userInfo.find(':');
  return {true, userInfo.substr(0, colon), colon != std::string_view::npos,
          afterScheme.substr(at + 1)};
}

// Of a URI libpq cannot read: what can never hold a password, its scheme, user, hosts and
// database; nothing from its first '?' on, which begins the parameters (or sits in the user
// part, where libpq would read it as part of the user name or password).
std::string UnreadableUriShown(std::string_view scheme, const UserPart& part) {
  std::string shown(scheme);
  if (part.present) shown += std::string(part.user) + "@";
  shown += part.rest;
  return shown.substr(0, shown.find('?'));
}

// Whether a URI libpq cannot read may carry a password: a password field in its user part, or
// a parameter whose name, decoded and in any case, is password or sslpassword.
bool UnreadableUriMayHoldPassword(const UserPart& part) {
  if (part.passwordField) return true;
  const std::size_t query = part.rest.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view parameters = part.rest.substr(query + 1);
  while (!parameters.empty()) {
    const std::size_t amp = parameters.find('&');
    const std::string_view parameter = parameters.substr(0, amp);
    // A name with a broken escape is neither (libpq refuses it as well).
    std::string name = PercentDecoded(parameter.substr(0, parameter.find('='))).value_or("");
    for (char& c : name) c = AsciiLower(c);
    if (name == "password" || name == "sslpassword") return true;
    parameters = amp == std::string_view::npos ? std::string_view() : parameters.substr(amp + 1);
  }
  return false;
}

// libpq's reason for not reading a text, up to where it begins to quote the text: it quotes
// the part it stumbled on, or the whole URI, password and all. Any quotation mark ends it, so
// that a translated message is cut as well; then blanks and a colon before it.
std::string ReasonBeforeQuote(const std::string& message) {
  std::size_t cut = message.find_first_of("\"'\n");
  for (const std::string_view quote : {"«", "»", "„", "“", "”", "‘", "’", "‹", "›", "「", "」"}) {
    cut = std::min(cut, message.find(quote));
  }
  std::string reason = message.substr(0, cut);
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == ':')) reason.pop_back();
  return reason.empty() ? "libpq cannot read it" : reason;
}

PostgresReading Unreadable(const std::string& text, std::string reason) {
  PostgresReading reading;
  reading.unreadable = std::move(reason);
  const std::string_view scheme = PostgresUriScheme(text);
  if (scheme.empty()) {
    // Keyword=value pairs libpq cannot read: none of it is shown, and any mention of a
    // password may be one.
    reading.shown = "(a PostgreSQL connection text libpq cannot read)";
    std::string lower = text;
    for (char& c : lower) c = AsciiLower(c);
    reading.holdsPassword = lower.find("password") != std::string::npos;
    return reading;
  }
  const UserPart part = UserPartOf(std::string_view(text).substr(scheme.size()));
  reading.shown = UnreadableUriShown(scheme, part);
  reading.holdsPassword = UnreadableUriMayHoldPassword(part);
  return reading;
}

}  // namespace

std::string_view PostgresUriScheme(std::string_view text) {
  for (const std::string_view scheme : kSchemes) {
    if (text.substr(0, scheme.size()) == scheme) return scheme;
  }
  return {};
}

PostgresReading ReadPostgresText(const std::string& text) {
  char* error = nullptr;
  PQconninfoOption* options = Libpq().PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    const std::string reason = error != nullptr ? ReasonBeforeQuote(error) : "out of memory";
    Libpq().PQfreemem(error);
    return Unreadable(text, reason);
  }
  const std::unique_ptr<PQconninfoOption, decltype(LibpqCalls::PQconninfoFree)> parsed(
      options, Libpq().PQconninfoFree);
  PostgresReading reading;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    const bool secret = option->dispchar != nullptr && std::string_view(option->dispchar) == "*";
    reading.options.push_back({option->keyword, option->val, secret});
    reading.holdsPassword = reading.holdsPassword || secret;
  }
  const std::string_view scheme = PostgresUriScheme(text);
  if (scheme.empty()) {
    reading.shown = ShownPairs(reading);
  } else {
    reading.shown = ShownUri(scheme, reading);
    // libpq sets no password for an empty one ("user:@host"), but the field is there.
    reading.holdsPassword = reading.holdsPassword ||
                            UserPartOf(std::string_view(text).substr(scheme.size())).passwordField;
  }
  return reading;
}

const std::string* OptionValue(const PostgresReading& reading, std::string_view keyword) {
  for (const PostgresOption& option : reading.options) {
    if (option.keyword == keyword) return &option.value;
  }
  return nullptr;
}
