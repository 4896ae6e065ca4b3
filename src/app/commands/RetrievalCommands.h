#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// "Get Emails": retrieval from the Inbox with the filter passes.
class RetrievalCommands : public QObject {
    Q_OBJECT
public:
    explicit RetrievalCommands(Kestrane& window);
    void Command2_Click();
    // True while a retrieval ("Get Emails" or a scheduled run) is under way.
    bool retrieving() const { return retrieving_; }
protected:
    bool retrieving_ = false;
private:
    Kestrane& w_;
};

} // namespace pelnar
