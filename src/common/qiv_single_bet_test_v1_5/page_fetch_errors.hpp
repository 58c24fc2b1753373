#pragma once
// Failures of an in-page fetch: every class carries a fixed classification word and
// the network evidence (FetchDiagnostic) of the fetch as it stood when it failed.
// PageFetchCDPTimeout is of the time-out kind and not a PageFetchError; code that
// must catch every page-fetch failure catches PageFetchFailure, the base of both.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "util/errors.hpp"
#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// The network evidence of one fetch.
struct FetchDiagnostic {
  bool requestWillBeSent = false;  // the fetch's own request was seen
  bool responseReceived = false;
  std::optional<long long> httpStatus;
  bool loadingFinished = false;
  bool loadingFailed = false;
  std::optional<std::string> loadingFailedError;
  std::optional<std::string> blockedReason;
  bool corsErrorStatus = false;

  // The map form, members in the order above; none as null.
  qiv::Json to_json() const;
};

FetchDiagnostic _new_fetch_diagnostic();

class PageFetchFailure {
 public:
  virtual ~PageFetchFailure() = default;
  virtual const char* classification() const = 0;
  // A copy of the diagnostic given at construction, or an empty map.
  const qiv::Json& diagnostic() const { return diagnostic_; }
  // The failure of the CDP call that this error stands for, when there was one.
  std::exception_ptr cause() const { return cause_; }

 protected:
  PageFetchFailure(const std::optional<FetchDiagnostic>& diagnostic, std::exception_ptr cause)
      : diagnostic_(diagnostic ? diagnostic->to_json() : qiv::Json::object()), cause_(std::move(cause)) {}
  // A fetch that keeps evidence of another shape hands over its map form.
  PageFetchFailure(qiv::Json diagnostic, std::exception_ptr cause)
      : diagnostic_(std::move(diagnostic)), cause_(std::move(cause)) {}

 private:
  qiv::Json diagnostic_;
  std::exception_ptr cause_;
};

// Root of the family (the runtime-error kind); never raised itself.
class PageFetchError : public std::runtime_error, public PageFetchFailure {
 public:
  explicit PageFetchError(const std::string& message, const std::optional<FetchDiagnostic>& diagnostic = std::nullopt,
                          std::exception_ptr cause = nullptr)
      : std::runtime_error(message), PageFetchFailure(diagnostic, std::move(cause)) {}
  PageFetchError(const std::string& message, const qiv::Json& diagnostic, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), PageFetchFailure(diagnostic, std::move(cause)) {}
  const char* classification() const override { return "FETCH_REJECTED"; }
};

#define QIV_PAGE_FETCH_ERROR(Name, Word)                                                 \
  class Name : public PageFetchError {                                                   \
   public:                                                                               \
    using PageFetchError::PageFetchError;                                                \
    static constexpr const char* kClassification = Word;                                 \
    const char* classification() const override { return kClassification; }             \
  };

QIV_PAGE_FETCH_ERROR(PageFetchTimeout, "FETCH_TIMEOUT")               // the fetch aborted itself after 15 s
QIV_PAGE_FETCH_ERROR(PageFetchRejected, "FETCH_REJECTED")             // the fetch threw
QIV_PAGE_FETCH_ERROR(PageFetchHTTPError, "HTTP_ERROR")                // status other than 200
QIV_PAGE_FETCH_ERROR(PageFetchCDPConnectionError, "CDP_CHANNEL_ERROR")  // socket failure or CDP error reply
QIV_PAGE_FETCH_ERROR(PageFetchInvalidResult, "CDP_INVALID_RESULT")    // no result object
#undef QIV_PAGE_FETCH_ERROR

// No reply to the evaluation in time: the time-out kind of every CDP time-out.
class PageFetchCDPTimeout : public qiv::TimeoutError, public PageFetchFailure {
 public:
  explicit PageFetchCDPTimeout(const std::string& message,
                               const std::optional<FetchDiagnostic>& diagnostic = std::nullopt,
                               std::exception_ptr cause = nullptr)
      : qiv::TimeoutError(message), PageFetchFailure(diagnostic, std::move(cause)) {}
  PageFetchCDPTimeout(const std::string& message, const qiv::Json& diagnostic, std::exception_ptr cause = nullptr)
      : qiv::TimeoutError(message), PageFetchFailure(diagnostic, std::move(cause)) {}
  static constexpr const char* kClassification = "CDP_TIMEOUT";
  const char* classification() const override { return kClassification; }
};

// A quote (FT_order_view) or bet (FT_bet) asked for while the site session is incomplete:
// refused before anything is sent (the page would post it to its own address). Not a
// PageFetchError: no fetch took place.
class SiteSessionIncomplete : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qiv_single_bet_test_v1_5
