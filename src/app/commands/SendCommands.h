#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// Tab "Send Mail": the recipient list and sending.
class SendCommands : public QObject {
    Q_OBJECT
public:
    explicit SendCommands(Kestrane& window);

private:
    Kestrane& w_;
};

} // namespace pelnar
