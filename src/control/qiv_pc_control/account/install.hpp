#pragma once
// Puts the account parts into an App's parts table: start-button gating, the session
// re-check and its "api_auth" handler, the start-time session check, logout, the
// site-account dialog, the support unread badge with its "support_unread" handler,
// and the support window. The AUTO panel gets the account status labels when it did
// not make its own.
namespace qiv_pc_control {

struct AppParts;
void install_account_parts(AppParts& parts);

}  // namespace qiv_pc_control
