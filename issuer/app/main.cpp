// kev, the Mifare Classic card issuer, and kevplus, the Mifare Plus one: this source is built
// once for each, CMake naming the edition in ZELK_ISSUER_EDITION.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "issuer/ui/main_window.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/plus_issuer.h"

namespace {

using zelk::issuer::ui::Edition;

constexpr Edition kEdition = Edition::ZELK_ISSUER_EDITION;
constexpr bool kPlus = kEdition == Edition::KevPlus;
constexpr const char* kProgram = kPlus ? "kevplus" : "kev";

// The Mifare Plus build waits this long before each frame to the reader.
constexpr unsigned kPlusFramePauseMs = 20;

const char kKevUsage[] =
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
    "window only and travel to the readers on programming cards. HELP.rtf (in share/zelk of\n"
    "an installed program, else beside it) is shown on the \"Помощь\" page.\n";

const char kKevPlusUsage[] =
    "Usage: kevplus\n"
    "Card issuer of the access-control system for Mifare Plus cards: raises delivered cards\n"
    "from security level 0 to level 3, then makes work cards, initialisation cards for new and\n"
    "system readers and programming cards with 16-byte AES keys; it also identifies, lists and\n"
    "deletes them.\n"
    "\n"
    "  -h, --help  this text\n"
    "\n"
    "The reader is found by walking COM1..COM255 at 115200, 57600, 38400, 19200 and 9600 bit/s\n"
    "when the window opens; a reader found below 115200 bit/s is moved to it. With\n"
    "ZELK_PORT_DIR set, its entries COM1..COM255 are the only ports. Every reader command is\n"
    "written to the log on the \"Инициализация карт\" page, key bytes masked. Settings are kept\n"
    "in the window only and travel to the readers on programming cards. HELP.rtf (in\n"
    "share/zelk of an installed program, else beside it) is shown on the \"Помощь\" page.\n";

const char* const kUsage = kPlus ? kKevPlusUsage : kKevUsage;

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
            std::fprintf(stderr, "%s: unknown option %s\n%s", kProgram, a, kUsage);
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Пример реализации Mifare приложения"));

    zelk::issuer::IssuerLink link;
    zelk::issuer::ui::TMainWindow window(link, zelk::issuer::ui::defaultHelpFile(), kEdition);
    if (kPlus) {
        link.setTrafficLog(
            {[&window](const std::string& line) { window.AddLogLine(line); }, zelk::issuer::PlusTrafficSecret});
        link.setFramePause(kPlusFramePauseMs);
    }
    window.show();
    // One get-information command once the window exists: the status bar then shows the reader
    // found, or that there is none.
    link.Start([&window](const std::string& text) { window.ShowLinkStatus(text); });
    const int status = app.exec();
    // The reader goes to its low-power state before the window and the port go.
    link.setStatusSink({});
    link.setTrafficLog({});
    link.Close();
    return status;
}
