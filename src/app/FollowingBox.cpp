#include "app/FollowingBox.h"

#include <QPlainTextEdit>

namespace pelnar {

FollowingBox::FollowingBox(QPlainTextEdit* box) : QObject(box), box_(box) {
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
        if (!following_)
            usersText_ = !box_->toPlainText().trimmed().isEmpty();
    });
}

void FollowingBox::follow(const QString& viewText) {
    if (usersText_)
        return;
    following_ = true;
    box_->setPlainText(viewText);
    following_ = false;
}

} // namespace pelnar
