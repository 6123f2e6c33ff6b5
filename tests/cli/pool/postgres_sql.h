#pragma once

#include <string>

// Runs one SQL command that returns no rows on the database at `uri` (libpq's URI), on a
// connection of its own. Throws std::runtime_error with the command and the reason when the
// connection or the command fails.
void RunPostgresSql(const std::string& uri, const std::string& sql);
