#pragma once

#include <string>
#include <vector>

#include "station/pool/identity_pool.h"

// What the event table fails to account for: every identity's events, replayed in order, must
// start with its addition, each change must leave the state the one before it reached, and the
// last must reach the state the identity is in. Empty when the log accounts for everything.
std::vector<std::string> UnaccountedChanges(const std::vector<IdentityRecord>& identities,
                                            const std::vector<PoolEvent>& events);
