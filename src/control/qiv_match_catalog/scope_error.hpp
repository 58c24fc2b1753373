#pragma once
// The permanent failure of match-scope resolution that the user can correct (a kick-off
// in a skipped or repeated hour, a text in the wrong form, ...): a value error with a
// code, a Chinese reason (also its message) and optional fields.
#include <stdexcept>
#include <string>

#include "util/json_file.hpp"

namespace qiv_match_catalog {

class ScopeResolutionError : public std::invalid_argument {
 public:
  ScopeResolutionError(std::string code, const std::string& reason, qiv::Json fields = qiv::Json::object())
      : std::invalid_argument(reason), code_(std::move(code)), reason_(reason),
        fields_(fields.is_object() ? std::move(fields) : qiv::Json::object()) {}
  const std::string& code() const { return code_; }
  const std::string& reason() const { return reason_; }
  const qiv::Json& fields() const { return fields_; }

 private:
  std::string code_;
  std::string reason_;
  qiv::Json fields_;
};

}  // namespace qiv_match_catalog
