#pragma once
// Diagnostic events of the catalog: an event name with named field values (an ordered
// map) handed to the logger that the caller passes. Nothing is emitted without a
// logger; a failure of the logger reaches the operation that emitted the event.
#include <functional>
#include <string>

#include "util/json_file.hpp"

namespace qiv_match_catalog {

using CatalogLogger = std::function<void(const std::string& event, const qiv::Json& fields)>;

void _emit_catalog_event(const CatalogLogger& logger, const std::string& event, const qiv::Json& fields);

// Milliseconds or seconds rounded to 2 decimals, as events report them.
double round2(double value);

// This process's id (the `pid` of every event).
long long control_pid();

}  // namespace qiv_match_catalog
