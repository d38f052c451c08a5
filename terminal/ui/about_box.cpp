/*
 * Builds the about dialog as one vertical stack: the application's display name in bold, fixed
 * version and protocol labels, and a centred default OK button that accepts the dialog.
 */
#include "terminal/ui/about_box.h"

#include <QApplication>
#include <QVBoxLayout>

#include "terminal/ui/widgets.h"

namespace zelk::terminal::ui {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(u8("О программе"));
    auto* v = new QVBoxLayout(this);
    auto* product = named(new QLabel(QApplication::applicationDisplayName()), "ProductName");
    // The label's own font is copied and only its weight is changed, so its family and size are
    // kept.
    QFont f = product->font();
    f.setBold(true);
    product->setFont(f);
    v->addWidget(product);
    v->addWidget(named(new QLabel(QStringLiteral("Version 1.3 (17.12.2004)")), "Version"));
    v->addWidget(named(new QLabel(QStringLiteral("Supported protocol: 0x00.0C.00.05")), "Protocol"));
    auto* ok = button("OKButton", "OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(ok, 0, Qt::AlignHCenter);
}

}  // namespace zelk::terminal::ui
