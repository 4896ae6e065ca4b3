#include "app/PleaseWait.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelnar {

PleaseWait::PleaseWait() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("PleaseWait"));
    setWindowTitle(QStringLiteral("Please Wait!"));
    Label1 = new QLabel(QStringLiteral("Please Wait!"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    Label1->setFont(big);
    Label2 = new QLabel(
        QStringLiteral("This message will disappear when the requested task(s) have been completed.\n"
                       "Some task(s) may take a while.\n"
                       "Task(s) may take longer:\n"
                       "a)As the database grows larger\n"
                       "b)If many values need to be manipulated"),
        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("Note"));
    note_->hide();
    Stop = new QPushButton(QStringLiteral("Stop"), this);
    Stop->setObjectName(QStringLiteral("Stop"));
    Stop->hide();
    connect(Stop, &QPushButton::clicked, this, [this] {
        stopRequested_ = true;
        Stop->setEnabled(false);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(Label2);
    layout->addWidget(note_);
    layout->addWidget(Stop, 0, Qt::AlignHCenter);
}

void PleaseWait::setNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

void PleaseWait::openWithStop() {
    if (isVisible())
        hide(); // the modality takes effect at the next show
    stopRequested_ = false;
    Stop->setEnabled(true);
    Stop->show();
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
}

void PleaseWait::open() {
    if (!isVisible())
        show();
    raise();
}

void PleaseWait::close() {
    setNote(QString());
    if (isVisible())
        hide();
    if (windowModality() != Qt::NonModal) {
        setWindowModality(Qt::NonModal);
        Stop->hide();
    }
}

} // namespace pelnar
