// rfterm: the reader terminal.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "main_window.h"
#include "mf_std_rd.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfterm"));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Имитатор билетного приложения"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reader terminal. Settings live in rfterm.ini next to the program when that folder is\n"
        "writable, otherwise in ~/.config/zelk/rfterm.ini."));
    parser.addHelpOption();
    QCommandLineOption settings(QStringList{QStringLiteral("s"), QStringLiteral("settings")},
                                QStringLiteral("Use FILE as the settings file."), QStringLiteral("FILE"));
    parser.addOption(settings);
    parser.process(app);

    const std::string path = parser.isSet(settings)
                                 ? parser.value(settings).toStdString()
                                 : zelk::terminal::defaultSettingsPath(QCoreApplication::applicationFilePath().toStdString());
    zelk::terminal::LibraryLink link;
    zelk::terminal::ui::TMainWindow window(path, link);
    zelk::terminal::ui::TMfStdRd dump(window);
    window.setDumpWindow(&dump);
    window.show();
    return app.exec();
}
