// The AUTO panel: the runner's buttons, its status line beside the account session
// status, the log pane and the footnote.
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "qiv_pc_control/account/session_recheck.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/constants.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"
#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {

namespace {

// Every click runs `command` inside run_guarded under the label `where`, with the app's error
// reporter. The lambda holds App by reference, so App must outlive the button. Because the button
// is the connection's context, the connection ends when the button is destroyed.
QPushButton* tool_button(const char* text, QWidget* parent, const std::function<void()>& command, App& app,
                         const std::string& where) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QPushButton::clicked, b, [&app, command, where] {
    run_guarded(where, command, app.error_reporter());
  });
  return b;
}

// Unlike the rules side's panel_frame, this one installs no layout; each caller adds its own.
QFrame* panel_frame(QWidget* parent) {
  auto* f = new QFrame(parent);
  set_style(f, "Panel.TFrame");
  return f;
}

}  // namespace

void build_auto(App& app, QWidget* parent) {
  auto* outer = new QGridLayout(parent);
  outer->setContentsMargins(0, 0, 0, 0);
  // Stretching row and column 0 lets the card fill the whole panel.
  outer->setColumnStretch(0, 1);
  outer->setRowStretch(0, 1);

  auto* card = new QGroupBox(QStringLiteral("VO DOVI 实时日志"), parent);
  outer->addWidget(card, 0, 0);
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(9, 6, 9, 6);
  grid->setColumnStretch(0, 1);
  // Row 2, the log pane, takes all extra height; the toolbar, status row and footnote keep their
  // natural size.
  grid->setRowStretch(2, 1);

  // Toolbar.
  auto* toolbar = panel_frame(card);
  auto* tools = new QHBoxLayout(toolbar);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(7);
  app.start_btn = tool_button("▶ 启动 VO DOVI", toolbar, [&app] { app.parts.start_auto(app); }, app, "App.start_auto");
  set_style(app.start_btn, "Gold.TButton");
  // Both runner buttons start disabled, and nothing in this function enables them.
  app.start_btn->setEnabled(false);
  app.stop_btn = tool_button(
      "■ 停止 AUTO", toolbar,
      [&app] { app.parts.stop_auto(app, std::string(RUNNER_REASON_USER_STOP), "App.stop_auto"); }, app,
      "App.stop_auto");
  app.stop_btn->setEnabled(false);
  auto* browser = tool_button("打开/恢复浏览器", toolbar, [&app] { app.parts.open_mobile_browser(app); }, app,
                              "App.open_mobile_browser");
  auto* clear = tool_button("清空显示", toolbar, [&app] { clear_log_pane(app); }, app, "App.clear_log");
  // .data() takes the raw pointers out of the QPointer members for the initializer list.
  for (QPushButton* w : {app.start_btn.data(), app.stop_btn.data(), browser, clear}) tools->addWidget(w);
  tools->addStretch(1);
  grid->addWidget(toolbar, 0, 0);

  // Status row: the runner's status, then the account session status.
  auto* status = panel_frame(card);
  auto* status_grid = new QGridLayout(status);
  status_grid->setContentsMargins(0, 5, 0, 5);
  // Column 0 takes the spare width, which pushes the account labels to the right edge.
  status_grid->setColumnStretch(0, 1);
  app.auto_status_label = new QLabel(QString::fromUtf8(AUTO_STATUS_NOT_STARTED), status);
  set_style(app.auto_status_label, "PanelMuted.TLabel");
  status_grid->addWidget(app.auto_status_label, 0, 0, Qt::AlignLeft);
  auto* account = new QWidget(status);
  auto* account_row = new QHBoxLayout(account);
  account_row->setContentsMargins(0, 0, 0, 0);
  account_row->setSpacing(8);
  app.account_status_label = new QLabel(account);
  app.account_notice_label = new QLabel(account);
  for (QLabel* l : {app.account_status_label.data(), app.account_notice_label.data()}) account_row->addWidget(l);
  status_grid->addWidget(account, 0, 1, Qt::AlignRight);
  // Fills the account labels straight away from app.api_display_username.
  show_account_status(app, valid_account_status(app.api_display_username));
  grid->addWidget(status, 1, 0);

  // Log pane.
  auto* log_frame = panel_frame(card);
  auto* log_grid = new QGridLayout(log_frame);
  log_grid->setContentsMargins(0, 0, 0, 0);
  app.log_box = new QPlainTextEdit(log_frame);
  app.log_box->setReadOnly(true);
  app.log_box->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono(QStringLiteral("Consolas"), 9);
  // The style hint lets Qt choose another monospace family where Consolas is missing.
  mono.setStyleHint(QFont::Monospace);
  app.log_box->setFont(mono);
  app.log_box->document()->setDocumentMargin(6);
  configure_dark_text_widget(app.log_box);
  app.log_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With no wrapping and both bars always on, long runner lines scroll sideways instead of
  // breaking.
  app.log_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_grid->addWidget(app.log_box, 0, 0);
  grid->addWidget(log_frame, 2, 0);

  auto* footnote = new QLabel(
      QStringLiteral("PC版完全独立：规则、账号、状态只在本目录。使用不同账号时可与手机版同时运行。"), card);
  set_style(footnote, "PanelMuted.TLabel");
  grid->addWidget(footnote, 3, 0, Qt::AlignLeft);
}

// Fills the AppParts table with this module's functions, so other code can call them through
// app.parts; for example, the rule-parse log calls app.parts.append_log.
void install_runner_supervision_parts(AppParts& p) {
  p.build_auto = [](App& app, QWidget* panel) { build_auto(app, panel); };
  p.drain_log_queue = [](App& app) { drain_log_queue(app); };
  p.start_auto = [](App& app) { start_auto(app); };
  p.stop_auto = [](App& app, const std::string& reason, const std::string& caller) { stop_auto(app, reason, caller); };
  p.start_compiled_release_smoke_runner = [](App& app) { _start_compiled_release_smoke_runner(app); };
  p.append_log = [](App& app, const std::string& text) { append_log(app, text); };
}

}  // namespace qiv_pc_control
