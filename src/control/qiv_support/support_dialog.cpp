/*
 * A Qt dialog for the support service: a fixed header (back, title, close), a content area that
 * each page clears and redraws, and a status line for progress and errors. Pages flow from product
 * selection to a product's home page, then to answers, FAQs, the compose form, the submitted
 * notice and the conversation transcript. Every service call goes through _network, which runs it
 * on a detached thread against its own copy of the gateway and queues the outcome; a single-shot
 * poll timer drains that queue on the GUI thread and calls the page's success or failure callback.
 * busy_ allows one call in flight, closing_ stops all timers and callbacks, and the conversation
 * page re-arms an auto-refresh timer each time it is drawn.
 */
#include "qiv_support/support_dialog.hpp"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_support {
namespace {

using qiv::Json;

// Serves as both the window title and the header heading.
constexpr const char* kTitle = "QIV 客服/帮助";
// Shown for any failure that is not a SupportClientError, and when a page's success callback
// throws.
constexpr const char* kGenericFailure = "客服服务暂时不可用，请稍后再试。";

// Catalog key -> category passed on to the compose page (same keys as ACTION_LABELS).
std::string category_by_action(std::string_view key) {
  // Both cooperation keys map to "cooperation"; contact_text, general_contact and any unknown key
  // fall through to "other".
  if (key == "price_text") return "price";
  if (key == "renewal_text") return "renewal";
  if (key == "download_text") return "download";
  if (key == "cooperation_text" || key == "cooperation_contact") return "cooperation";
  return "other";
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Plain text format keeps markup in service text from being rendered as rich text.
QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// What the append-then-read of a follow-up produced.
struct FollowUp {
  // Set only when the re-read after the append succeeded; otherwise read_error holds the words to
  // show, though the append itself already went through.
  std::optional<Json> conversation;
  std::string read_error;
};

}  // namespace

QString single_line(const std::string& text) { return qs(qiv::console_safe(text)); }
// Doubling "&" stops Qt from turning it into a mnemonic, so "A&B" shows as "A&B" rather than "AB"
// with an underlined B.
QString button_text(const std::string& text) { return single_line(text).replace("&", "&&"); }

SupportDialog::SupportDialog(QWidget* parent, std::shared_ptr<qiv_api_auth::AuthManager> api_manager,
                             bool authenticated, std::function<void(QWidget*)> icon_callback,
                             std::function<void()> on_close, int refresh_interval_ms)
    : QDialog(parent),
      gateway_(std::move(api_manager), authenticated),
      icon_callback_(std::move(icon_callback)),
      on_close_callback_(std::move(on_close)),
      refresh_interval_ms_(refresh_interval_ms) {
  setWindowTitle(kTitle);
  resize(510, 570);
  setMinimumSize(470, 480);
  // ApplicationModal blocks input to every other window while the dialog is open.
  setWindowModality(Qt::ApplicationModal);
  if (icon_callback_) icon_callback_(this);

  // Both timers are single-shot and are re-armed explicitly: the poll timer by _schedule_poll, the
  // refresh timer by _schedule_refresh.
  poll_timer_ = new QTimer(this);
  poll_timer_->setSingleShot(true);
  connect(poll_timer_, &QTimer::timeout, this, [this] { _poll(); });
  refresh_timer_ = new QTimer(this);
  refresh_timer_->setSingleShot(true);
  connect(refresh_timer_, &QTimer::timeout, this, [this] { _auto_refresh(); });

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* header = new QWidget(this);
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(12, 9, 12, 9);
  back_button_ = new QPushButton("返回", header);
  // Back always returns to product selection, not to the previous page.
  connect(back_button_, &QPushButton::clicked, this, [this] { show_product_select(); });
  header_layout->addWidget(back_button_);
  QLabel* heading = plain_label(kTitle, header);
  QFont font("Microsoft YaHei UI", 12);
  font.setBold(true);
  heading->setFont(font);
  header_layout->addSpacing(12);
  header_layout->addWidget(heading);
  header_layout->addStretch(1);
  auto* close_button = new QPushButton("关闭", header);
  connect(close_button, &QPushButton::clicked, this, [this] { close(); });
  header_layout->addWidget(close_button);
  outer->addWidget(header);

  content_ = new QWidget(this);
  content_layout_ = new QVBoxLayout(content_);
  content_layout_->setContentsMargins(16, 8, 16, 14);
  outer->addWidget(content_, 1);

  // The status label sits outside content_, so _clear only empties its text instead of deleting
  // it.
  status_ = plain_label("", this);
  status_->setStyleSheet("color: #b42318;");
  status_->setWordWrap(true);
  status_->setContentsMargins(16, 0, 16, 10);
  outer->addWidget(status_);

  // The first page starts its product load before the window is shown.
  show_product_select();
  show();
}

SupportDialog::~SupportDialog() = default;

// --- frame --------------------------------------------------------------------------

void SupportDialog::set_status(const std::string& text) { status_->setText(single_line(text)); }
QString SupportDialog::status_text() const { return status_->text(); }

void SupportDialog::_clear() {
  // Cancelling first keeps a pending auto-refresh from reloading a conversation once its page is
  // gone; nulling followup_ keeps send() off a widget about to be deleted.
  _cancel_refresh();
  followup_ = nullptr;
  // takeAt also removes stretches and nested layouts. Widgets use deleteLater because _clear often
  // runs from a click handler on a button inside content_.
  while (QLayoutItem* item = content_layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* l = item->layout()) delete l;
    delete item;
  }
  // Catches direct children that were never added to the layout; hide makes them vanish before
  // their deferred deletion.
  for (QWidget* child : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  set_status("");
}

QLabel* SupportDialog::_title(const std::string& text) {
  QLabel* label = plain_label(single_line(text), content_);
  label->setObjectName("title");
  QFont font("Microsoft YaHei UI", 12);
  font.setBold(true);
  label->setFont(font);
  label->setContentsMargins(0, 0, 0, 10);
  content_layout_->addWidget(label);
  return label;
}

// The button joins the parent's layout when it has one; otherwise the caller must place it.
QPushButton* SupportDialog::_button(QWidget* parent, const std::string& text, std::function<void()> command) {
  auto* button = new QPushButton(button_text(text), parent);
  connect(button, &QPushButton::clicked, this, [command = std::move(command)] { command(); });
  if (parent->layout()) parent->layout()->addWidget(button);
  return button;
}

QWidget* SupportDialog::_read_only_text(const std::string& text, int height) {
  auto* area = new QPlainTextEdit(content_);
  area->setPlainText(qs(text));
  area->setReadOnly(true);
  area->setWordWrapMode(QTextOption::WordWrap);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setStyleSheet("background: #171717; color: #eeeeee; padding: 9px 10px;");
  // height counts text lines: the minimum height is that many line spacings of the area's font.
  area->setMinimumHeight(area->fontMetrics().lineSpacing() * height);
  content_layout_->addWidget(area, 1);
  return area;
}

void SupportDialog::_network(Operation operation, Success success, const std::string& loading, bool silent,
                             Failure failure) {
  // A call made while another is in flight, or after close, is dropped without running and without
  // any message.
  if (busy_ || closing_) return;
  busy_ = true;
  // Silent calls leave the status line untouched.
  if (!silent) set_status(loading);
  // The queue is shared with the worker, so a worker that ends after the window is
  // gone still has somewhere to put its result and touches nothing else.
  std::thread([queue = results_, operation = std::move(operation), success = std::move(success), silent,
               failure = std::move(failure)] {
    // ok starts false and error empty; the callbacks travel with the result so _poll needs no
    // other record of the request.
    Result result{false, {}, nullptr, success, silent, failure};
    try {
      result.value = operation();
      result.ok = true;
    } catch (...) {
      // The exception is captured rather than handled here so _poll can rethrow it on the GUI
      // thread and tell SupportClientError apart from other failures.
      result.error = std::current_exception();
    }
    std::lock_guard lock(queue->mutex);
    queue->items.push_back(std::move(result));
  }).detach();
  _schedule_poll();
}

void SupportDialog::_schedule_poll() {
  if (closing_) return;
  poll_timer_->start(POLL_INTERVAL_MS);
}

// Takes at most one result per tick; with the queue empty it re-arms itself and tries again later.
void SupportDialog::_poll() {
  if (closing_) return;
  std::optional<Result> result;
  {
    std::lock_guard lock(results_->mutex);
    if (!results_->items.empty()) {
      result = std::move(results_->items.front());
      results_->items.pop_front();
    }
  }
  if (!result) return _schedule_poll();
  // busy_ is cleared before the success callback runs so that callback can start another call, as
  // render_conversation does for mark-read.
  busy_ = false;
  if (result->ok) {
    if (!result->silent) set_status("");
    try {
      result->success(result->value);
    } catch (...) {
      // A page that could not be drawn leaves the window usable.
      set_status(kGenericFailure);
    }
    return;
  }
  // A silent failure shows nothing and skips the failure callback.
  if (result->silent) return;
  try {
    std::rethrow_exception(result->error);
  } catch (const SupportClientError& e) {
    set_status(e.message());
  } catch (...) {
    set_status(kGenericFailure);
  }
  // The failure callback runs after the error text is already on the status line.
  if (result->failure) result->failure();
}

void SupportDialog::close() {
  if (closing_) return;
  // The flag makes repeated closes harmless and stops _poll, _schedule_poll and _schedule_refresh;
  // queued worker results stay in the shared queue and are never consumed.
  closing_ = true;
  _cancel_refresh();
  poll_timer_->stop();
  hide();
  // The dialog deletes itself on the next event-loop pass, so on_close_callback_ still runs while
  // it is alive.
  deleteLater();
  if (on_close_callback_) on_close_callback_();
}

void SupportDialog::closeEvent(QCloseEvent* event) {
  // The window's own close is refused and routed through close(), so every closing path stops the
  // timers and deletes the dialog the same way.
  event->ignore();
  close();
}

// Escape and other rejects take the same path as the close button.
void SupportDialog::reject() { close(); }

// --- product and home pages ------------------------------------------------------------

void SupportDialog::show_product_select() {
  _clear();
  // Back is disabled because this page is where back leads.
  back_button_->setEnabled(false);
  _title("请选择咨询的程序");
  auto* holder = new QWidget(content_);
  auto* holder_layout = new QVBoxLayout(holder);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  content_layout_->addWidget(holder);
  content_layout_->addStretch(1);
  // The holder may be deleted by _clear before the product list arrives; the QPointer detects
  // that.
  QPointer<QWidget> guarded(holder);
  auto gateway_copy = std::make_shared<SupportGateway>(gateway_);
  _network([gateway_copy] { return std::any(gateway_copy->products()); },
           [this, guarded](const std::any& value) {
             // The list is stored even when the page is gone, because select_product checks ids
             // against it.
             products_ = std::any_cast<std::vector<SupportProduct>>(value);
             if (!guarded) return;  // another page was drawn meanwhile
             // Empties the holder so each product appears once.
             for (QWidget* child : guarded->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->deleteLater();
             for (const SupportProduct& p : products_)
               _button(guarded, p.display_name, [this, id = p.id] { select_product(id); });
             const std::string recent = gateway_.recent_conversation_id();
             // The "view last message" button appears only when a conversation id is stored for
             // this mode.
             if (!recent.empty()) {
               auto* again = new QPushButton("查看上次留言", guarded);
               connect(again, &QPushButton::clicked, this, [this, recent] { load_conversation(recent); });
               static_cast<QVBoxLayout*>(guarded->layout())->addSpacing(12);
               static_cast<QVBoxLayout*>(guarded->layout())->addWidget(again, 0, Qt::AlignLeft);
             }
           },
           "正在读取客服产品……", false,
           // Without a list the page is a dead end; "返回" reads it again.
           [this, guarded] {
             // Re-enabling back lets the user trigger a fresh product load.
             if (guarded) back_button_->setEnabled(true);
           });
}

void SupportDialog::select_product(const std::string& product) {
  bool known = false;
  for (const SupportProduct& p : products_) known = known || p.id == product;
  // Ids not in the last fetched product list are ignored.
  if (!known) return;
  product_ = product;
  _clear();
  back_button_->setEnabled(true);
  _title("正在读取客服资料");
  content_layout_->addStretch(1);
  auto gateway = std::make_shared<SupportGateway>(gateway_);
  // Catalog and FAQs are read in one worker call, one after the other; if either throws, the page
  // stays on its loading title with back enabled.
  _network(
      [gateway, product] {
        SupportCatalog catalog = gateway->catalog(product);
        return std::any(std::make_pair(std::move(catalog), gateway->faqs(product)));
      },
      [this](const std::any& value) {
        auto [catalog, faqs] = std::any_cast<std::pair<SupportCatalog, std::vector<SupportFaqItem>>>(value);
        catalog_data_ = std::move(catalog);
        faq_data_ = std::move(faqs);
        show_home();
      });
}

void SupportDialog::show_home() {
  // The home page is drawn from cached catalog and FAQ data, with no network call.
  _clear();
  back_button_->setEnabled(true);
  std::string heading = "客服首页";
  for (const SupportProduct& p : products_)
    if (p.id == product_) {
      heading = p.display_name;
      break;
    }
  _title(heading);
  auto* grid_holder = new QWidget(content_);
  auto* grid = new QGridLayout(grid_holder);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  content_layout_->addWidget(grid_holder);
  content_layout_->addStretch(1);
  int index = 0;
  auto place = [&](const std::string& label, std::function<void()> command) {
    auto* button = new QPushButton(button_text(label), grid_holder);
    connect(button, &QPushButton::clicked, this, [command = std::move(command)] { command(); });
    // Two buttons per row: index 0 goes to (0,0), 1 to (0,1), 2 to (1,0).
    grid->addWidget(button, index / 2, index % 2);
    ++index;
  };
  // Button order follows ACTION_LABELS, not the service's order. Catalog keys outside it are
  // ignored, empty answers are skipped, and only the first matching entry counts. Since two keys
  // share "联系方式" and two share "商务合作", the same label can appear twice.
  for (const auto& [key, label] : ACTION_LABELS) {
    for (const auto& [k, answer] : catalog_data_) {
      if (k != key || answer.empty()) continue;
      place(std::string(label), [this, title = std::string(label), answer = answer,
                                 category = category_by_action(key)] { show_answer(title, answer, category); });
      break;
    }
  }
  // The FAQ button appears only when FAQs exist; feedback and "other" are always offered.
  if (!faq_data_.empty()) place("常见问题", [this] { show_faqs(); });
  place("问题反馈", [this] { show_compose("feedback"); });
  place("其他问题", [this] { show_compose("other"); });
}

// --- answer and FAQ pages ----------------------------------------------------------------

void SupportDialog::show_answer(const std::string& title, const std::string& answer, const std::string& category) {
  _clear();
  back_button_->setEnabled(true);
  _title(title);
  _read_only_text(answer)->setObjectName("answer");
  auto* row = new QWidget(content_);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 10, 0, 0);
  auto* more = new QPushButton("继续查看其他问题", row);
  connect(more, &QPushButton::clicked, this, [this] { show_home(); });
  auto* compose = new QPushButton("仍未解决，留言给客服", row);
  // The compose page receives the category derived from the answer's catalog key.
  connect(compose, &QPushButton::clicked, this, [this, category] { show_compose(category); });
  row_layout->addWidget(more);
  row_layout->addStretch(1);
  row_layout->addWidget(compose);
  content_layout_->addWidget(row);
}

void SupportDialog::show_faqs() {
  _clear();
  _title("常见问题");
  for (const SupportFaqItem& item : faq_data_)
    _button(content_, item.question, [this, item] { show_answer(item.question, item.answer, item.category); });
  content_layout_->addStretch(1);
}

// --- compose and submitted pages ----------------------------------------------------------

void SupportDialog::show_compose(const std::string& category) {
  _clear();
  _title("留言给客服");
  content_layout_->addWidget(plain_label("问题内容：", content_));
  auto* message_box = new QTextEdit(content_);
  message_box->setObjectName("message");
  message_box->setAcceptRichText(false);
  message_box->setWordWrapMode(QTextOption::WordWrap);
  content_layout_->addWidget(message_box, 1);
  content_layout_->addWidget(plain_label("邮箱（选填，用于后续回复）：", content_));
  auto* email = new QLineEdit(content_);
  email->setObjectName("email");
  content_layout_->addWidget(email);
  auto* submit_button = new QPushButton("提交留言", content_);
  // The category is set again on click so submit always uses this page's category.
  connect(submit_button, &QPushButton::clicked, this, [this, category] {
    compose_category_ = category;
    submit();
  });
  content_layout_->addWidget(submit_button, 0, Qt::AlignRight);
  compose_category_ = category;
  message_box->setFocus();
}

void SupportDialog::submit() {
  // The widgets are found by object name; with the compose page no longer shown, submit does
  // nothing.
  auto* message_box = content_->findChild<QTextEdit*>("message");
  auto* email = content_->findChild<QLineEdit*>("email");
  if (!message_box || !email) return;
  const std::string message = qiv::text::strip(message_box->toPlainText().toStdString());
  // A message that is blank after trimming is rejected locally, with no network call.
  if (message.empty()) {
    set_status("请输入问题内容。");
    return;
  }
  const std::string contact = email->text().toStdString();
  // An empty category is sent as "other".
  const std::string category = compose_category_.empty() ? "other" : compose_category_;
  auto gateway = std::make_shared<SupportGateway>(gateway_);
  _network([gateway, product = product_, category, message,
            contact] { return std::any(gateway->create_conversation(product, category, message, contact)); },
           [this](const std::any& value) { show_submitted(std::any_cast<Json>(value)); }, "正在提交留言……");
}

void SupportDialog::show_submitted(const SupportConversation& conversation) {
  // Stored so a later conversation page, send and auto-refresh know the current conversation.
  conversation_ = conversation;
  _clear();
  _title("留言已提交");
  QLabel* ticket =
      plain_label(single_line("工单号：" + qiv::json::text_of(qiv::json::member(conversation, "ticket_no"))), content_);
  ticket->setObjectName("ticket");
  ticket->setStyleSheet("color: #b88719;");
  ticket->setContentsMargins(0, 0, 0, 15);
  content_layout_->addWidget(ticket);
  auto* row = new QWidget(content_);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  auto* home = new QPushButton("返回客服首页", row);
  connect(home, &QPushButton::clicked, this, [this] { show_home(); });
  auto* view = new QPushButton("查看留言", row);
  // The view button draws the conversation the service returned on creation, without reading it
  // again.
  connect(view, &QPushButton::clicked, this, [this, conversation] { render_conversation(conversation); });
  row_layout->addWidget(home);
  row_layout->addStretch(1);
  row_layout->addWidget(view);
  content_layout_->addWidget(row);
  content_layout_->addStretch(1);
}

// --- conversation page ----------------------------------------------------------------------

void SupportDialog::load_conversation(const std::string& conversation_id) {
  auto gateway = std::make_shared<SupportGateway>(gateway_);
  _network([gateway, conversation_id] { return std::any(gateway->get_conversation(conversation_id)); },
           [this](const std::any& value) { render_conversation(std::any_cast<Json>(value)); }, "正在读取客服回复……");
}

void SupportDialog::render_conversation(const SupportConversation& conversation) {
  conversation_ = conversation;
  _clear();
  back_button_->setEnabled(true);
  _title("工单 " + qiv::json::text_of(qiv::json::member(conversation, "ticket_no")));
  // The id is captured by the draft, refresh and mark-read handlers below.
  const std::string id = id_text(qiv::json::member(conversation, "id"));

  std::vector<std::string> parts;
  Json staff_ids = Json::array();
  bool staff = false;
  const Json& messages = qiv::json::member(conversation, "messages");
  if (messages.is_array()) {
    for (const Json& m : messages) {
      // Entries that are not objects are skipped. A sender_type of "admin" is labelled "客服";
      // anything else is "客户".
      if (!m.is_object()) continue;
      const bool admin = qiv::json::member(m, "sender_type") == "admin";
      if (admin) {
        staff = true;
        // Only staff messages with a non-blank id are collected for marking as read.
        if (std::string mid = id_text(qiv::json::member(m, "id")); !mid.empty()) staff_ids.push_back(mid);
      }
      parts.push_back(std::string(admin ? "客服" : "客户") + "：\n" + qiv::json::text_of(qiv::json::member(m, "message")));
    }
  }
  // With no staff message, a note says no reply has come yet.
  if (!staff) parts.push_back("留言已保存，客服尚未回复。");
  _read_only_text(qiv::text::join(parts, "\n\n"), 14)->setObjectName("transcript");

  followup_ = new QLineEdit(content_);
  followup_->setObjectName("followup");
  // A draft is restored only for the conversation it was typed in: text typed in conversation 42
  // survives a refresh of 42 but not the opening of 43. textEdited fires only on user edits, so
  // this setText does not re-record the draft.
  if (draft_conversation_ == id) followup_->setText(draft_text_);
  connect(followup_, &QLineEdit::textEdited, this, [this, id](const QString& text) {
    draft_conversation_ = id;
    draft_text_ = text;
  });
  content_layout_->addWidget(followup_);
  auto* row = new QWidget(content_);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  auto* refresh = new QPushButton("刷新回复", row);
  connect(refresh, &QPushButton::clicked, this, [this, id] { load_conversation(id); });
  auto* send_button = new QPushButton("发送补充", row);
  connect(send_button, &QPushButton::clicked, this, [this] { send(); });
  row_layout->addWidget(refresh);
  row_layout->addStretch(1);
  row_layout->addWidget(send_button);
  content_layout_->addWidget(row);

  // Each draw re-arms the auto-refresh, so refreshes keep recurring while this page is shown.
  _schedule_refresh();
  // Mark-read runs only when logged in and there are staff message ids; it is silent, so a failure
  // leaves no trace.
  if (!staff_ids.empty() && gateway_.authenticated()) {
    auto gateway = std::make_shared<SupportGateway>(gateway_);
    _network([gateway, id, staff_ids] { return std::any(gateway->mark_messages_read(id, staff_ids)); },
             [this](const std::any&) {
               // The signal is queued, so listeners run after this callback returns.
               QMetaObject::invokeMethod(this, [this] { emit messagesRead(); }, Qt::QueuedConnection);
             },
             "", true);
  }
}

void SupportDialog::send() {
  if (!followup_) return;
  const std::string text = qiv::text::strip(followup_->text().toStdString());
  if (text.empty()) return;
  // The target is the conversation last drawn or submitted, not the id the text field was drawn
  // for.
  const std::string id = id_text(qiv::json::member(conversation_, "id"));
  auto gateway = std::make_shared<SupportGateway>(gateway_);
  _network(
      [gateway, id, text] {
        // If the append throws, the whole call fails: the error shows and the draft is kept. A
        // failed re-read only yields read_error, because the text is already stored.
        gateway->append_message(id, text);
        FollowUp done;
        try {
          done.conversation = gateway->get_conversation(id);
        } catch (const SupportClientError& e) {
          done.read_error = e.message();
        } catch (...) {
          done.read_error = kGenericFailure;
        }
        return std::any(done);
      },
      [this, id](const std::any& value) {
        // The text is stored with the service: it must not be sent a second time.
        if (draft_conversation_ == id) draft_text_.clear();
        if (followup_) followup_->clear();
        const auto& done = std::any_cast<const FollowUp&>(value);
        // On a successful re-read the transcript is redrawn; otherwise the read error replaces the
        // status.
        if (done.conversation) return render_conversation(*done.conversation);
        set_status(done.read_error);
      },
      "正在发送补充说明……");
}

void SupportDialog::_schedule_refresh() {
  _cancel_refresh();
  // Without a current conversation, nothing is armed.
  if (closing_ || qiv::json::is_empty_value(conversation_)) return;
  refresh_timer_->start(refresh_interval_ms_);
}

void SupportDialog::_auto_refresh() {
  // While another call is in flight, _network would drop the reload, so the refresh is re-armed
  // instead.
  if (closing_ || qiv::json::is_empty_value(conversation_) || busy_) return _schedule_refresh();
  load_conversation(id_text(qiv::json::member(conversation_, "id")));
}

void SupportDialog::_cancel_refresh() { refresh_timer_->stop(); }

}  // namespace qiv_support
