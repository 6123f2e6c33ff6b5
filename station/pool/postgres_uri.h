#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a PostgreSQL connection text holds, read once by libpq's own parser (PQconninfoParse):
// a postgresql:// or postgres:// URI, or keyword=value pairs. Every text made from one (the
// pool's messages, the page, the station file's check, what station init prints) is made
// from this reading, so that no password is ever shown, whichever spelling carried it:
// user:password@, a password parameter (its keyword percent-encoded or not), a password=
// pair, an sslpassword.

// One option the text sets, as libpq decoded it.
struct PostgresOption {
  std::string keyword;
  std::string value;
  bool secret = false;  // a password: libpq marks the option to be hidden
};

struct PostgresReading {
  // Each option the text sets, in libpq's order; none when libpq cannot read the text.
  std::vector<PostgresOption> options;
  // Why libpq cannot read the text: its reason, cut where it begins to quote the text (which
  // may hold a password); nothing when libpq reads it.
  std::optional<std::string> unreadable;
  // The text as messages show it, never with a password: a URI rebuilt from the options (as a
  // URI) or the options as keyword=value pairs, without the secret ones. Of a URI libpq cannot
  // read, only what can never hold a password: its scheme, user, hosts and database, none of
  // its parameters.
  std::string shown;
  // Whether the text carries a password (a station file keeps none): a secret option, or a
  // password field in the user part even when empty ("user:@host"). Of a text libpq cannot
  // read, whether it may carry one: a password field, or a parameter named password or
  // sslpassword in any case and encoding.
  bool holdsPassword = false;
};

// The scheme a connection text begins with, as libpq tells a URI ("postgresql://" or
// "postgres://"); empty for keyword=value pairs.
std::string_view PostgresUriScheme(std::string_view text);

// What `text` holds. Throws PoolRefused, with the system's reason, when libpq cannot be
// loaded.
PostgresReading ReadPostgresText(const std::string& text);

// The value the reading holds for `keyword`; null when the text does not set it.
const std::string* OptionValue(const PostgresReading& reading, std::string_view keyword);
