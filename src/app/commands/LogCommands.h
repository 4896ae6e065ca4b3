#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// The deletion log: "Log", "Read log and delete from database", "View Log", "Clear Log", "Set Log Path".
class LogCommands : public QObject {
    Q_OBJECT
public:
    explicit LogCommands(Kestrane& window);
    void Command1_Click();  // "Log"
    void Command10_Click(); // "Read log and delete from database"
private:
    Kestrane& w_;
};

} // namespace pelnar
