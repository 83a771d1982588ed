#pragma once
// The SOAP services of the stock upload, "/KezApi/Adapter.svc" (text) and
// "/KezApi/AdapterEx.svc" (gzip), over the in-memory stock store, with
// switches for the failures the tests need and a count of calls that
// overlapped in time.
#include "StockStore.h"

#include <string>
#include <utility>
#include <vector>

namespace platform_sim {

class Server;

struct StockServiceOptions {
    std::vector<StockUser> users;  // empty: one default user
    long callMs = 0;               // every call takes this long (makes overlaps visible)
    std::vector<std::pair<int, int>> seeds;  // user id, rows generated at start
};

// Parses "ID:NAME:PASSWORD"; false when it is not that.
bool ParseStockUser(const std::string& text, StockUser* user);

void AddStockRoutes(Server& server, const StockServiceOptions& options);

}  // namespace platform_sim
