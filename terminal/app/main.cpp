// rfterm: the reader terminal.
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>

#include "terminal/ui/main_window.h"
#include "terminal/ui/mf_std_rd.h"

namespace {

// Printed on -h, and after the error line for an unknown option.
const char kUsage[] =
    "Usage: rfterm [--settings FILE]\n"
    "Reader terminal: every reader command through libzelk232.\n"
    "\n"
    "  -s, --settings FILE  use FILE as the settings file\n"
    "  -h, --help           this text\n"
    "\n"
    "Settings live in $XDG_CONFIG_HOME/zelk/rfterm.ini (~/.config/zelk/rfterm.ini) for an\n"
    "installed program; a copy run from a writable folder of its own (the build tree) keeps\n"
    "rfterm.ini beside itself.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Options are read before the window system is touched, so --help works anywhere.
    std::string settings;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // When -s is the last argument it falls through to the unknown-option branch and the
        // program exits with 2.
        if ((!std::strcmp(a, "-s") || !std::strcmp(a, "--settings")) && i + 1 < argc) {
            settings = argv[++i];
        } else if (!std::strncmp(a, "--settings=", 11)) {
            settings = a + 11;
        } else if (a[0] == '-' && std::strncmp(a, "-platform", 9) && std::strncmp(a, "-style", 6)) {
            std::fprintf(stderr, "rfterm: unknown option %s\n%s", a, kUsage);
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfterm"));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Имитатор билетного приложения"));
    // With no --settings, the path is derived from the executable's own location.
    if (settings.empty())
        settings = zelk::terminal::defaultSettingsPath(QCoreApplication::applicationFilePath().toStdString());

    zelk::terminal::LibraryLink link;
    zelk::terminal::ui::TMainWindow window(settings, link);
    // The dump window shares the main window's exchange and ticket loop and is parented to it,
    // then handed back through setDumpWindow.
    zelk::terminal::ui::TMfStdRd dump(window.exchange(), window.ticketLoop(), &window);
    window.setDumpWindow(&dump);
    window.show();
    return app.exec();
}
