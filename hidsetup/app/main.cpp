// lvd_um: the setup tool of the keyboard-emulation readers on USB (HID) or RS-232.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "hidsetup/ui/setup_window.h"
#include "zelk/hidsetup/setup_session.h"
#include "zelk/platform/config_dir.h"
#include "zelk/platform/hid.h"
#include "zelk/platform/ini_file.h"

namespace {

// Printed on standard output for -h or --help and on standard error after an unknown option, ahead
// of the window system.
const char kUsage[] =
    "Usage: lvd_um [--settings FILE]\n"
    "Finds a keyboard-emulation reader (USB first, then COM1..COM255), shows and writes its\n"
    "configuration record and output template, builds template items, and shows the\n"
    "reader's test output.\n"
    "\n"
    "  --settings FILE   the INI file of the saved templates (section [FStrings]); by\n"
    "                    default $XDG_CONFIG_HOME/zelk/lvd_um.ini (~/.config/zelk), or\n"
    "                    lvd_um.ini beside a copy run from a writable folder of its own\n"
    "  -h, --help        this text\n"
    "\n"
    "LVD_UM_HELP.rtf (in share/zelk of an installed program, else beside it) is shown in\n"
    "the help box. Reading the readers' hidraw nodes needs the udev rule\n"
    "70-zelk-readers.rules (see README). With ZELK_HID_SIM=DIR the program uses\n"
    "hidsim's simulated devices instead.\n"
    "lvd_um-cli does the same from scripts.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Options are read before the window system is touched, so --help works anywhere.
    const char* settings = nullptr;
    // Arguments that do not start with '-' are passed over here. Options other than help and
    // --settings are refused unless they start with "-platform" or "-style", which are left for
    // QApplication. It is a prefix test, so "-stylesheet" also passes.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // "--settings" given as the last argument has no value, so it falls through to the
        // unknown-option check below and exits with status 2.
        if (!std::strcmp(a, "--settings") && i + 1 < argc) {
            settings = argv[++i];
            continue;
        }
        if (a[0] == '-' && std::strncmp(a, "-platform", 9) && std::strncmp(a, "-style", 6)) {
            std::fprintf(stderr, "lvd_um: unknown option %s\n%s", a, kUsage);
            return 2;
        }
    }

    // QApplication is given the untouched argc and argv, so the -platform and -style options let
    // through above reach it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lvd_um"));

    auto hid = zelk::platform::makeHidSystem();
    zelk::readerlink::ReaderLink link(zelk::hidsetup::kSerialLinkPolicy);
    // An explicit --settings path is used as given; otherwise programSettingsPath chooses the
    // place from the program's own folder and the file name.
    zelk::platform::IniFile ini(settings ? std::string(settings)
                                         : zelk::platform::programSettingsPath(
                                               QCoreApplication::applicationDirPath().toStdString(), "lvd_um.ini"));
    int status = 0;
    {
        zelk::hidsetup::SetupSession session(*hid, link);
        zelk::hidsetup::ui::TForm1 window(session, ini, zelk::hidsetup::ui::defaultHelpFile());
        window.show();
        status = app.exec();
    }
    link.Close();
    return status;
}
