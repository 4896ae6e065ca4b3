#pragma once

#include <QObject>

namespace pelnar {

class Kestrane;

// The commands of tabs "View Master Table " and "New Email (System Table)" and the hidden copy Command11.
class TableCommands : public QObject {
    Q_OBJECT
public:
    explicit TableCommands(Kestrane& window);
    void Command11_Click(); // copy system into master
    void Command20_Click(); // master "Refresh"
    void Command28_Click(); // system "Refresh"
private:
    Kestrane& w_;
};

} // namespace pelnar
