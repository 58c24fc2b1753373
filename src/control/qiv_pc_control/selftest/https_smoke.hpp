#pragma once
// The HTTPS self-test of the control program: one health request to the vendor
// service over the client's verified channel, one line on standard output.

namespace qiv_pc_control::selftest {

// Prints "https=OK verify=CERT_REQUIRED hostname=ON" and returns 0 when the health
// request came back; prints "https=FAIL type=<error kind>" and returns 1 for any error
// of making the client or of the request. Never throws for a failed request.
int run_compiled_https_smoke();

}  // namespace qiv_pc_control::selftest
