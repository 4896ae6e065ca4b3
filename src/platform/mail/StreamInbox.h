#pragma once

#include "platform/mail/FetchQueue.h"
#include "platform/mail/IncomingSession.h"
#include "platform/mail/curlinbox.h"

#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pelnar::mail {

// What IMAP and POP3 share: lane threads that sign on by themselves, the first
// of them lists the Inbox while the caller waits (letting keepGoing run), then
// the messages stream into a FetchQueue.
class StreamInbox : public IncomingSession {
  public:
    ~StreamInbox() override;

    [[nodiscard]] Status list() override;
    qint64 count() const override { return qint64(ids_.size()); }
    QString key(qint64 index) const override;
    // Before the first message() only: the lanes read the set from then on.
    void keep(std::vector<qint64> indexes) override;
    [[nodiscard]] Result<MessageFields> message(qint64 index) override;
    void close() override;

  protected:
    StreamInbox(const ServerAccess& access, KeepGoing keepGoing, int lanes);

    // One message as listed: the protocol's id (UID, message number), its
    // announced size and its key.
    struct Listed {
        qint64 id = 0;
        qint64 size = 0;
        QString key;
    };
    // Runs on lane thread `lane`; lane 0 calls published() once, the others
    // wait for it with awaitListing().
    virtual void runLane(int lane) = 0;
    void published(Result<std::vector<Listed>> listed);
    bool awaitListing(Error& why);

    const ServerAccess access_;
    QByteArray ca_;
    std::unique_ptr<FetchQueue> queue_;
    // The listed (then kept) set; the lanes read it only after the first message().
    std::vector<qint64> ids_, sizes_;

  private:
    KeepGoing keepGoing_;
    const int laneCount_;
    std::vector<std::thread> lanes_;
    QStringList keys_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool listed_ = false;
    std::optional<Error> listError_;
    std::vector<Listed> listing_;
};

} // namespace pelnar::mail
