#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace pelnar {

// A box that shows its data view's current address until the user puts text of
// their own into it (typing, the address list, "<<<", an address file). From
// then on no refresh of the view replaces what the user put there; once the
// user empties the box, it follows the view again.
class FollowingBox : public QObject {
    Q_OBJECT
  public:
    explicit FollowingBox(QPlainTextEdit* box);

    // The view's address, shown unless the box holds the user's own text.
    void follow(const QString& viewText);
    bool holdsUsersText() const { return usersText_; }

  private:
    QPlainTextEdit* box_;
    bool following_ = false; // follow() is writing: that change is not the user's
    bool usersText_ = false;
};

} // namespace pelnar
