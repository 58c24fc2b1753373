// The console runner QIV_PC_RUNNER: the betting process the control program starts.
// Its lines are stamped, and it always ends with the end block. A failure ends it with
// status 1 after the block; a user interrupt before AUTO started is passed on as SIGINT.
#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <exception>
#include <iostream>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/exit_protocol.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/runner_main.hpp"
#include "util/console_text.hpp"

namespace runner = qiv_pc_mobile_runner;

namespace {

// Qt's own messages go through the stamped standard error like every other line.
void qt_message_to_stderr(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::cerr << message.toStdString() << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(qt_message_to_stderr);
  QCoreApplication app(argc, argv);  // the vendor client's HTTPS runs local event loops
  runner::install_runtime_log_timestamps();
  try {
    runner::runner_start_up();
    return runner::run_main_with_exit_diagnostics(runner::runner_main);
  } catch (const runner::UserInterrupt&) {
    std::cerr << "KeyboardInterrupt" << std::endl;
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return 130;
  } catch (const std::exception& e) {
    std::cerr << "Runner failure: " << runner::error_kind_name(e) << ": " << qiv::console_safe(e.what()) << std::endl;
    return 1;
  }
}
