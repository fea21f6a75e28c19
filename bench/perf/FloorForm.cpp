// The floor of the start-up series: the least any Qt Widgets program here shows for a login, a
// label, two fields and a button on the login screen's background, in a window of the size the
// client gets on the harness's display. Nothing else is loaded, so what the client takes beyond
// this is its own.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xf6, 0xf4, 0xfc)); // the login screen's light background
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->addStretch();
    column->addWidget(new QLabel(QStringLiteral("Masuk ke ujian"), &window), 0, Qt::AlignHCenter);
    auto* user = new QLineEdit(&window);
    user->setPlaceholderText(QStringLiteral("Nama pengguna"));
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("Kata sandi"));
    for (QWidget* w : {static_cast<QWidget*>(user), static_cast<QWidget*>(password)}) {
        w->setFixedWidth(360);
        column->addWidget(w, 0, Qt::AlignHCenter);
    }
    auto* button = new QPushButton(QStringLiteral("Masuk"), &window);
    button->setFixedWidth(360);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch();
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
