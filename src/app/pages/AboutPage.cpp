#include "app/pages/AboutPage.h"

#include "app/appicon.h"
#include "app/controls.h"

#include <QIcon>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {
    Frame1 = frame(this, QStringLiteral("Frame1"), QString(), QStringLiteral("About Pelnar"));
    lblProduct = label(Frame1, QStringLiteral("lblProduct"), QStringLiteral("Pelnar "));
    QFont big = lblProduct->font();
    big.setPointSizeF(big.pointSizeF() * 3);
    big.setBold(true);
    lblProduct->setFont(big);
    lblVersion = label(Frame1, QStringLiteral("lblVersion"), QStringLiteral("Version 1.2"));
    lblPlatform = label(Frame1, QStringLiteral("lblPlatform"), QStringLiteral("Intel / Win 95/98/2000 NT4"));
    picture = label(Frame1, QStringLiteral("picture"), QString());
    picture->setAccessibleName(QStringLiteral("Pelnar"));
    const QIcon icon = app::appIcon();
    if (!icon.isNull())
        picture->setPixmap(icon.pixmap(96, 96));

    Command11 = hiddenButton(Frame1, QStringLiteral("Command11"),
                             QStringLiteral("Insertall email addresses From email to email2"));
    Command22 = hiddenButton(Frame1, QStringLiteral("Command22"),
                             QStringLiteral("delete all incorrect addresses(filter)"));
    Command23 = hiddenButton(Frame1, QStringLiteral("Command23"),
                             QStringLiteral("delete incorrect subject headings from both tables"));
    auto hiddenBox = [&](const char* name) {
        QLineEdit* box = lineEdit(Frame1, QString::fromLatin1(name));
        box->setVisible(false);
        return box;
    };
    Text31 = hiddenBox("Text31");
    Text32 = hiddenBox("Text32");
    Text33 = hiddenBox("Text33");
    Text34 = hiddenBox("Text34");
    Text35 = hiddenBox("Text35");
    RichTextBox2 = textBox(Frame1, QStringLiteral("RichTextBox2"));
    RichTextBox2->setVisible(false);

    auto* inner = new QVBoxLayout(Frame1);
    inner->addStretch(1);
    inner->addWidget(picture, 0, Qt::AlignHCenter);
    inner->addWidget(lblProduct, 0, Qt::AlignHCenter);
    inner->addWidget(lblVersion, 0, Qt::AlignHCenter);
    inner->addWidget(lblPlatform, 0, Qt::AlignHCenter);
    inner->addStretch(2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
}

} // namespace pelnar
