/*
 * Runs the compiled self-test mode. It installs the no-bet guards before printing anything and
 * reports the application folders. When its environment switch is set it also runs the
 * maintenance-recovery smoke, and it ends by printing the guards' call counters.
 */
#include "qiv_pc_mobile_runner/self_test/release_smoke.hpp"

#include <cstdlib>
#include <string>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/no_bet_guards.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner {

bool compiled_smoke_switch_on(std::string_view variable) {
  const char* value = std::getenv(std::string(variable).c_str());
  // Surrounding white space is tolerated, so " 1\n" turns the switch on while "true" or "2" does
  // not.
  return qiv::text::strip(value ? value : "") == "1";
}

int run_compiled_release_smoke() {
  qiv_app_paths::ensure_user_data_dirs();
  // The guards come first, so nothing after this line can reach a real betting entry.
  const FundingCallCounts funding = _release_smoke_no_bet_guards();
  print_line("[编译烟雾] 真实下注入口已全部禁用");
  // A folder name may hold a line break; it must not forge a line of its own.
  print_line("[编译烟雾] APP_DIR=" + qiv::console_safe(qiv_app_paths::APP_DIR().string()));
  print_line("[编译烟雾] USER_DATA_DIR=" + qiv::console_safe(qiv_app_paths::USER_DATA_DIR().string()));
  if (compiled_smoke_switch_on("QIV_PC_COMPILED_MAINTENANCE_SMOKE")) {
    const qiv::Json results = run_compiled_maintenance_recovery_smoke();
    print_line("MAINTENANCE_RECOVERY_COMPILED_SMOKE=" + qiv::json_line_sorted_ascii(results));
  }
  print_line("[编译烟雾] funding_calls=" + qiv::json_line_sorted_ascii(funding.to_json()));
  return 0;
}

}  // namespace qiv_pc_mobile_runner
