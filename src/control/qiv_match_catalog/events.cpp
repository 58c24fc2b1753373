/*
 * Emits an event only when a logger is set, rounds reported figures half away from zero to two
 * decimals, and reads the process id from getpid.
 */
#include "qiv_match_catalog/events.hpp"

#include <unistd.h>

#include <cmath>

namespace qiv_match_catalog {

void _emit_catalog_event(const CatalogLogger& logger, const std::string& event, const qiv::Json& fields) {
  if (logger) logger(event, fields);
}

double round2(double value) { return std::round(value * 100.0) / 100.0; }

long long control_pid() { return static_cast<long long>(::getpid()); }

}  // namespace qiv_match_catalog
