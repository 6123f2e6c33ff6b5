// A PostgreSQL connection text as libpq reads it: every spelling libpq takes as a password is
// seen and never shown, what is shown is read by libpq to the same options without the
// password, and a text libpq cannot read shows neither the password nor libpq's quote of it.
#include "station/pool/postgres_uri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<PostgresOption> WithoutSecrets(const std::vector<PostgresOption>& options) {
  std::vector<PostgresOption> kept;
  for (const PostgresOption& option : options) {
    if (!option.secret) kept.push_back(option);
  }
  return kept;
}

std::string Described(const std::vector<PostgresOption>& options) {
  std::string text;
  for (const PostgresOption& option : options) {
    text += option.keyword + "=" + option.value + (option.secret ? " (secret)" : "") + "; ";
  }
  return text;
}

TEST(PostgresText, EverySpellingOfAPasswordIsSeenAndNeverShown) {
  struct Case {
    std::string text;
    std::string shown;
    std::string secret;  // as libpq decodes it; empty for a text without a password
  };
  const std::vector<Case> cases = {
      {"postgresql://u@db.line/ids?password=topsecret", "postgresql://u@db.line/ids", "topsecret"},
      {"postgresql://u@127.0.0.1:1/db?pass%77ord=topsecret", "postgresql://u@127.0.0.1:1/db",
       "topsecret"},
      {"postgresql://u@db.line/ids?%70assword=topsecret", "postgresql://u@db.line/ids",
       "topsecret"},
      {"postgresql://u@db.line/ids?%70%61%73%73%77%6F%72%64=topsecret",
       "postgresql://u@db.line/ids", "topsecret"},
      {"postgresql://u@db.line/ids?passw%6Frd=topsecret&sslmode=require",
       "postgresql://u@db.line/ids?sslmode=require", "topsecret"},
      {"postgresql://u@db.line/ids?passw%6frd=topsecret", "postgresql://u@db.line/ids",
       "topsecret"},
      {"postgresql://u@db.line/ids?password=top%73ecret", "postgresql://u@db.line/ids",
       "topsecret"},
      {"postgresql://u:topsecret@db.line/ids", "postgresql://u@db.line/ids", "topsecret"},
      {"postgresql://u:top%73%65cret@db.line/ids", "postgresql://u@db.line/ids", "topsecret"},
      {"postgresql://u:top?secret@db.line/ids", "postgresql://u@db.line/ids", "top?secret"},
      {"postgres://u:topsecret@db.line:5433/ids?sslmode=verify-full",
       "postgres://u@db.line:5433/ids?sslmode=verify-full", "topsecret"},
      {"postgresql://u:topsecret@db1:5432,db2:5433/ids", "postgresql://u@db1:5432,db2:5433/ids",
       "topsecret"},
      {"postgresql://u:topsecret@[::1]:5432/ids", "postgresql://u@[::1]:5432/ids", "topsecret"},
      {"postgresql://u@/ids?host=/run/postgresql&password=topsecret",
       "postgresql://u@/ids?host=/run/postgresql", "topsecret"},
      {"postgresql://u@db.line/ids?application_name=line%207&password=topsecret",
       "postgresql://u@db.line/ids?application_name=line%207", "topsecret"},
      {"postgresql://u@db.line/ids?sslpassword=topsecret&sslkey=/etc/line/key",
       "postgresql://u@db.line/ids?sslkey=/etc/line/key", "topsecret"},
      {"host=db.line dbname=ids password=topsecret", "dbname=ids host=db.line", "topsecret"},
      {"host=db.line password='top secret' user=u", "user=u host=db.line", "top secret"},
      {"password=top\\ secret host=db.line", "host=db.line", "top secret"},
      {"application_name='line 7' password = topsecret", "application_name='line 7'", "topsecret"},
      {"postgresql://u@db.line:5432/ids?sslmode=require",
       "postgresql://u@db.line:5432/ids?sslmode=require", ""},
      {"postgresql://u@db.line/ids?passfile=/etc/line/pgpass",
       "postgresql://u@db.line/ids?passfile=/etc/line/pgpass", ""},
      {"host=db.line dbname=ids", "dbname=ids host=db.line", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PostgresReading reading = ReadPostgresText(c.text);
    ASSERT_FALSE(reading.unreadable) << *reading.unreadable;
    EXPECT_EQ(reading.shown, c.shown);
    EXPECT_EQ(reading.holdsPassword, !c.secret.empty());
    if (!c.secret.empty()) {
      EXPECT_FALSE(Contains(reading.shown, c.secret));
      EXPECT_FALSE(Contains(reading.shown, "secret"));
      bool seen = false;
      for (const PostgresOption& option : reading.options) {
        seen = seen || (option.secret && option.value == c.secret);
      }
      EXPECT_TRUE(seen) << Described(reading.options);
    }
    // What is shown is what libpq reads in the text, only without its password.
    const PostgresReading again = ReadPostgresText(reading.shown);
    ASSERT_FALSE(again.unreadable) << reading.shown << ": " << *again.unreadable;
    EXPECT_EQ(Described(again.options), Described(WithoutSecrets(reading.options)));
  }
}

TEST(PostgresText, AnEmptyPasswordFieldStillCountsAsAPassword) {
  const PostgresReading reading = ReadPostgresText("postgres://u:@db.line/ids");
  EXPECT_TRUE(reading.holdsPassword);
  EXPECT_EQ(reading.shown, "postgres://u@db.line/ids");
}

// libpq quotes the part it stumbled on, or the whole URI, in its reason: neither the reason nor
// the text shown holds the password.
TEST(PostgresText, ATextLibpqCannotReadShowsNoPasswordNorLibpqsQuoteOfIt) {
  struct Case {
    std::string text;
    std::string shown;
    std::string reason;
    bool holdsPassword;
  };
  const std::vector<Case> cases = {
      {"postgresql://u:top%zzsecret@db.line/ids", "postgresql://u@db.line/ids",
       "invalid percent-encoded token", true},
      {"postgresql://u:top%00secret@db.line/ids", "postgresql://u@db.line/ids",
       "forbidden value %00 in percent-encoded value", true},
      {"postgresql://u@db.line/ids?password=top%zzsecret", "postgresql://u@db.line/ids",
       "invalid percent-encoded token", true},
      {"postgresql://u@db.line/ids?pass%77ord=top=secret", "postgresql://u@db.line/ids",
       "extra key/value separator", true},
      {"postgresql://u@db.line/ids?PASSWORD=topsecret", "postgresql://u@db.line/ids",
       "invalid URI query parameter", true},
      {"postgresql://u@db.line/ids?nope=1&pass%57ord=topsecret", "postgresql://u@db.line/ids",
       "invalid URI query parameter", true},
      {"postgresql://u:topsecret@[::1/ids", "postgresql://u@[::1/ids",
       "end of string reached when looking for matching", true},
      {"postgresql://u:topsecret@[::1]x/ids", "postgresql://u@[::1]x/ids", "unexpected character",
       true},
      {"postgres://u:topsecret@[]/ids", "postgres://u@[]/ids",
       "IPv6 host address may not be empty in URI", true},
      {"postgresql://u@db.line/ids?nope=1", "postgresql://u@db.line/ids",
       "invalid URI query parameter", false},
      {"host=db.line password='top secret", "(a PostgreSQL connection text libpq cannot read)",
       "unterminated quoted string in connection info string", true},
      {"host=db.line password=top secret", "(a PostgreSQL connection text libpq cannot read)",
       "missing", true},
      {"host=db.line secret=topsecret", "(a PostgreSQL connection text libpq cannot read)",
       "invalid connection option", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PostgresReading reading = ReadPostgresText(c.text);
    ASSERT_TRUE(reading.unreadable) << reading.shown;
    EXPECT_EQ(*reading.unreadable, c.reason);
    EXPECT_EQ(reading.shown, c.shown);
    EXPECT_EQ(reading.holdsPassword, c.holdsPassword);
    EXPECT_TRUE(reading.options.empty());
    EXPECT_FALSE(Contains(*reading.unreadable + reading.shown, "secret"));
  }
}

}  // namespace
