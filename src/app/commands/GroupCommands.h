#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// Tab "Create Group" and "Create Group" of tab "Send Mail".
class GroupCommands : public QObject {
    Q_OBJECT
public:
    explicit GroupCommands(Kestrane& window);

private:
    Kestrane& w_;
};

} // namespace pelnar
