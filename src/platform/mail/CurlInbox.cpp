#include "platform/mail/CurlInbox.h"
namespace pelnar::mail {
std::unique_ptr<IncomingSession> openImap(const ServerAccess&) { return nullptr; }
std::unique_ptr<IncomingSession> openPop3(const ServerAccess&) { return nullptr; }
}
