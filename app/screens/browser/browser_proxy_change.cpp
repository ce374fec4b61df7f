#include "screens/browser/browser_proxy_change.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace quenvex::screens {

// A loopback TCP port bound without listening, for as long as this lives: a
// connection to it is refused, and nobody else can listen on it meanwhile.
class BrowserProxyChange::ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  // 0 when no port could be had.
  quint16 port() const { return port_; }

 private:
  int fd_;
  quint16 port_ = 0;
};

BrowserProxyChange::BrowserProxyChange(QWebEngineProfile* profile, QObject* parent)
    : QObject(parent), closedPort_(std::make_unique<ClosedPort>()) {
  QTimer::singleShot(kLimit, this, &BrowserProxyChange::finish);
  if (closedPort_->port() == 0) {
    // Nothing to aim at: nothing is sent, and the next load takes the change.
    QTimer::singleShot(0, this, &BrowserProxyChange::finish);
    return;
  }
  auto* page = new QWebEnginePage(profile, this);
  connect(page, &QWebEnginePage::loadFinished, this, &BrowserProxyChange::finish);
  page->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort_->port())));
}

BrowserProxyChange::~BrowserProxyChange() { taken_.complete(); }

void BrowserProxyChange::finish() {
  taken_.complete();
  deleteLater();
}

}  // namespace quenvex::screens
