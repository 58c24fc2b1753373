#pragma once
#include <stdexcept>
#include <string>

namespace qiv_credentials {

// Refusals of the protected storage and protected files that cannot be read or
// unsealed. The message is meant for the user and never holds a user name, password,
// token or any file content.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qiv_credentials
