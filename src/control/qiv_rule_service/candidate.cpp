/*
 * Maps a TXT file's typed fixture onto one catalog match by asking the rule helper.
 * resolve_match_candidate_with_rule_helper first collects the allowed ids, then builds a
 * three-line prompt from the fixture and candidate rows. It sends the prompt through the retrying
 * helper request and passes the helper's extracted text to candidate_from_answer. Only an exact
 * allowed id is returned. "none" or an answer of the wrong form gives nullopt, and any other id
 * gives INVALID_CANDIDATE.
 */
#include "qiv_rule_service/candidate.hpp"

#include <set>

#include "qiv_api_auth/rule_helper.hpp"
#include "qiv_api_auth/rule_helper_result.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_service {

using qiv::Json;
using qiv::json::member_text;

namespace {

constexpr const char* kInstruction =
    "只做比赛名称映射。只能返回 candidate_id=<已有ID> 或 candidate_id=NONE；不得创建ID，不得改变主客队。";

// Non-array candidates act as an empty list; the static empty array outlives every returned
// reference.
const Json& as_list(const Json& candidates) {
  static const Json empty = Json::array();
  return candidates.is_array() ? candidates : empty;
}

// Ids are stripped and blanks dropped. A candidate without match_id still appears in the prompt
// but can never be accepted.
std::set<std::string> allowed_ids(const Json& candidates) {
  std::set<std::string> ids;
  for (const Json& c : as_list(candidates)) {
    std::string id = qiv::text::strip(member_text(c, "match_id"));
    if (!id.empty()) ids.insert(std::move(id));
  }
  return ids;
}

}  // namespace

std::string match_candidate_prompt(const Json& fields, const Json& candidates) {
  Json fixture = Json::object();
  fixture["league"] = member_text(fields, "league");
  fixture["home"] = member_text(fields, "home");
  fixture["away"] = member_text(fields, "away");
  fixture["kickoff_et"] = member_text(fields, "kickoff");
  Json rows = Json::array();
  for (const Json& c : as_list(candidates)) {
    Json row = Json::object();
    row["candidate_id"] = member_text(c, "match_id");
    row["league"] = member_text(c, "league_name");
    row["home"] = member_text(c, "home_name");
    row["away"] = member_text(c, "away_name");
    std::string kickoff = member_text(c, "kickoff_et");
    // kickoff_et is preferred, and kickoff is used when it is empty, so each row carries one
    // kick-off text.
    row["kickoff_et"] = kickoff.empty() ? member_text(c, "kickoff") : kickoff;
    rows.push_back(std::move(row));
  }
  return std::string(kInstruction) + "\n客户输入=" + qiv::json::dump(fixture, -1) + "\n候选=" + qiv::json::dump(rows, -1);
}

std::optional<std::string> candidate_from_answer(const std::string& answer_text, const Json& candidates) {
  // The whole stripped answer must match. For example, "candidate_id = 123" gives 123, while extra
  // text around it gives nullopt, not INVALID_CANDIDATE. The token ends at whitespace or either
  // kind of semicolon.
  static const qiv::Regex form(R"(candidate_id\s*=\s*([^\s;；]+))", qiv::Regex::kIgnoreCase);
  auto m = form.fullmatch(qiv::text::strip(answer_text));
  if (!m) return std::nullopt;
  const std::string token = qiv::text::strip(m->group(1));
  // NONE in any letter case is an explicit refusal.
  if (qiv::text::casefold(token) == "none") return std::nullopt;
  if (allowed_ids(candidates).count(token)) return token;
  return std::string(INVALID_CANDIDATE);
}

std::optional<std::string> resolve_match_candidate_with_rule_helper(qiv_api_auth::AuthManager& api_manager,
                                                                    const Json& fields, const Json& candidates) {
  // Without any allowed id no session check or request is made.
  if (allowed_ids(candidates).empty()) return std::nullopt;
  const std::string prompt = match_candidate_prompt(fields, candidates);
  auto session = api_manager.require_saved();
  Json answer = qiv_api_auth::request_rule_helper_with_retry(api_manager.client(), session->access_token, prompt);
  return candidate_from_answer(qiv_api_auth::extract_helper_rule_text(answer), candidates);
}

}  // namespace qiv_rule_service
