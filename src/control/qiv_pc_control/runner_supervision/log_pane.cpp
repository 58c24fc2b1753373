// The AUTO log pane (the one writer that appends and trims) and the runner journal.
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/private_files.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"

namespace qiv_pc_control {

namespace fs = std::filesystem;

void append_log(App& app, const std::string& text) {
  QPlainTextEdit* box = app.log_box;
  if (!box) return;
  // A cursor made on the document writes at the end without moving the user's caret or selection.
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromStdString(_timestamp_runtime_text(text)));
  // Each append scrolls to the newest text, even if the user had scrolled up.
  if (QScrollBar* bar = box->verticalScrollBar()) bar->setValue(bar->maximum());
  // The line of the last character: the number of line ends plus one.
  if (box->document()->blockCount() > AUTO_LOG_PANE_LINE_LIMIT) {
    QTextCursor cut(box->document());
    cut.movePosition(QTextCursor::Start);
    // Once the pane is past the limit, the first AUTO_LOG_PANE_CUT_LINES blocks are removed in one
    // cut.
    cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, AUTO_LOG_PANE_CUT_LINES);
    cut.removeSelectedText();
  }
}

void clear_log_pane(App& app) {
  if (app.log_box) app.log_box->clear();
}

void append_lifecycle_log(App& app, const std::string& text) {
  // The text is stamped once, so the file and the pane carry the same time.
  const std::string stamped = _timestamp_runtime_text(text);
  try {
    const fs::path path = qiv_app_paths::AUTO_LOG_PATH();
    qiv::platform::make_private_folder(path.parent_path());
    std::FILE* file = qiv::platform::open_private_log(path);
    bool ok = file != nullptr;
    // errno is read right after the open, and again after the write and flush, before fclose can
    // change it.
    int err = errno;
    if (file) {
      ok = std::fwrite(stamped.data(), 1, stamped.size(), file) == stamped.size() && std::fflush(file) == 0;
      err = errno;
      ok = (std::fclose(file) == 0) && ok;
    }
    if (!ok)
      throw fs::filesystem_error("[Errno " + std::to_string(err) + "] " + std::strerror(err), path,
                                 std::error_code(err, std::generic_category()));
  } catch (const std::exception& e) {
    // A failed journal write shows a diagnostic line in the pane, and the text below still reaches
    // the pane.
    append_log(app, "[Runner诊断] 生命周期日志写入失败：" + error_text(e) + "\n");
  }
  append_log(app, stamped);
}

}  // namespace qiv_pc_control
