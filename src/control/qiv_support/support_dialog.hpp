#pragma once
// SupportDialog: the support window. One page at a time in `content` (products,
// a product's home grid, an answer, the FAQs, compose, submitted, a conversation);
// each network operation runs on a detached worker thread and its result comes back
// to the GUI thread through a queue polled every 60 ms.
#include <QDialog>
#include <QPointer>

#include <any>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qiv_support/gateway.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace qiv_support {

inline constexpr int POLL_INTERVAL_MS = 60;
inline constexpr int REFRESH_INTERVAL_MS = 30000;

class SupportDialog : public QDialog {
  Q_OBJECT

 public:
  using Operation = std::function<std::any()>;
  using Success = std::function<void(const std::any&)>;
  using Failure = std::function<void()>;

  SupportDialog(QWidget* parent, std::shared_ptr<qiv_api_auth::AuthManager> api_manager, bool authenticated,
                std::function<void(QWidget*)> icon_callback = {}, std::function<void()> on_close = {},
                int refresh_interval_ms = REFRESH_INTERVAL_MS);
  ~SupportDialog() override;

  // Pages.
  void show_product_select();
  void select_product(const std::string& product);
  void show_home();
  void show_answer(const std::string& title, const std::string& answer, const std::string& category);
  void show_faqs();
  void show_compose(const std::string& category);
  void submit();
  void show_submitted(const SupportConversation& conversation);
  void load_conversation(const std::string& conversation_id);
  void render_conversation(const SupportConversation& conversation);
  void send();

  // Runs `operation` on a worker; `success` gets its value on the GUI thread, and
  // `failure` (when given) runs after a failure was shown. Dropped while another
  // operation runs or after closing began.
  void _network(Operation operation, Success success, const std::string& loading = "正在连接客服服务……",
                bool silent = false, Failure failure = {});
  void close();  // safe to call more than once

  // Read by the tests.
  QString status_text() const;
  QWidget* content() const { return content_; }
  QPushButton* back_button() const { return back_button_; }
  bool busy() const { return busy_; }
  bool closing() const { return closing_; }
  const SupportGateway& gateway() const { return gateway_; }

 signals:
  // Staff messages shown were marked read (logged-in mode); delivered queued.
  void messagesRead();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  struct Result {
    bool ok = false;
    std::any value;
    std::exception_ptr error;
    Success success;
    bool silent = false;
    Failure failure;
  };
  struct ResultQueue {
    std::mutex mutex;
    std::deque<Result> items;
  };

  void _clear();
  QLabel* _title(const std::string& text);
  QPushButton* _button(QWidget* parent, const std::string& text, std::function<void()> command);
  QWidget* _read_only_text(const std::string& text, int height = 12);
  void _schedule_poll();
  void _poll();
  void _schedule_refresh();
  void _auto_refresh();
  void _cancel_refresh();
  void set_status(const std::string& text);

  SupportGateway gateway_;
  std::function<void(QWidget*)> icon_callback_;
  std::function<void()> on_close_callback_;
  std::vector<SupportProduct> products_;
  std::string product_;
  SupportCatalog catalog_data_;
  std::vector<SupportFaqItem> faq_data_;
  qiv::Json conversation_;  // null until one is created or shown
  std::shared_ptr<ResultQueue> results_ = std::make_shared<ResultQueue>();
  int refresh_interval_ms_;
  bool closing_ = false;
  bool busy_ = false;
  // Follow-up text typed on the conversation page and not sent yet, by conversation.
  std::string compose_category_;
  std::string draft_conversation_;
  QString draft_text_;

  QTimer* poll_timer_ = nullptr;
  QTimer* refresh_timer_ = nullptr;
  QPushButton* back_button_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
  QLabel* status_ = nullptr;
  QLineEdit* followup_ = nullptr;
};

// Service text on a single line (button, heading, label): control characters made
// safe, and "&" doubled on buttons so it is not read as a mnemonic.
QString single_line(const std::string& text);
QString button_text(const std::string& text);

}  // namespace qiv_support
