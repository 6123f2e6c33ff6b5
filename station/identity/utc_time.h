#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The pool's and the report's times: UTC texts "2026-12-15T14:03:07.125Z", which sort as they
// compare. The one writer and the one reader of them: the pool stamps its changes with UtcNow, the
// line's figures compute their windows' bounds here and pass them to the queries as such texts,
// and `pool status` reads a station's pace from them.
using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

// A UTC text as the pool writes it, or without its milliseconds ("2026-12-15T14:03:07Z"); none
// for anything else.
std::optional<UtcTime> ParseUtc(std::string_view text);

// As the pool writes it, milliseconds always.
std::string UtcText(UtcTime time);

// The time now, as the pool writes it.
std::string UtcNow();

// The same time in the pool's own spelling; std::invalid_argument naming `what` when `text` is
// no UTC time.
std::string PoolTimeText(std::string_view text, const char* what);
