// kev: the Mifare Classic card issuer.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "main_window.h"
#include "zelk/issuer/issuer_link.h"

namespace {

const char kUsage[] =
    "Usage: kev\n"
    "Card issuer of the access-control system for Mifare Classic cards: work cards,\n"
    "initialisation cards for new and system readers, programming cards; it also identifies,\n"
    "lists and deletes them.\n"
    "\n"
    "  -h, --help  this text\n"
    "\n"
    "The reader is found by walking COM1..COM255 at 115200, 57600, 38400, 19200 and 9600 bit/s\n"
    "when the window opens; a reader found below 115200 bit/s is moved to it. With\n"
    "ZELK_PORT_DIR set, its entries COM1..COM255 are the only ports. Settings are kept in the\n"
    "window only and travel to the readers on programming cards. HELP.rtf next to the program\n"
    "is shown on the \"Помощь\" page.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Options are read before the window system is touched, so --help works anywhere.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a[0] == '-' && std::strncmp(a, "-platform", 9) && std::strncmp(a, "-style", 6)) {
            std::fprintf(stderr, "kev: unknown option %s\n%s", a, kUsage);
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kev"));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Пример реализации Mifare приложения"));

    zelk::issuer::IssuerLink link;
    zelk::issuer::ui::TMainWindow window(link, zelk::issuer::ui::defaultHelpFile());
    window.show();
    // One get-information command once the window exists: the status bar then shows the reader
    // found, or that there is none.
    link.Start([&window](const std::string& text) { window.ShowLinkStatus(text); });
    const int status = app.exec();
    // The reader goes to its low-power state before the window and the port go.
    link.SetStatusSink({});
    link.Close();
    return status;
}
