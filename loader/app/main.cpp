// bootloader: the firmware loader's window.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QSettings>

#include "loader/ui/bootloader_dlg.h"
#include "zelk/loader/settings_file.h"
#include "zelk/loader/window_logic.h"
#include "zelk/platform/config_dir.h"

namespace {

const char kUsage[] =
    "Usage: bootloader [FIRMWARE_FILE]\n"
    "Loads a firmware from an Intel HEX firmware file (with tag lines) into a device through\n"
    "the device's boot loader, over a COM port or the network (UDP or TCP).\n"
    "\n"
    "Without a file it opens the one firmware file (*.hex, *.d33, *.cod) in its own folder\n"
    "(the current folder for an installed program), offers a list when there are several,\n"
    "or asks for one. A file whose AUTO_WORK tag is 1 starts loading device after device at\n"
    "once.\n"
    "\n"
    "  -h, --help  this text\n"
    "\n"
    "Settings live in ~/.config/Vemir/bootloader.conf ($XDG_CONFIG_HOME/Vemir/bootloader.conf),\n"
    "group [Settings]; every change is saved at once, and a save that fails is reported.\n"
    "Besides the window's own settings it reads UdpLocalPort there: the local UDP port (by\n"
    "default the device's port number, as devices answer to it; 0 any free port, for a\n"
    "device simulated on this machine).\n";

}  // namespace

int main(int argc, char** argv)
{
    // --help is answered before the window system is touched, so it works anywhere.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vemir"));
    QApplication::setApplicationName(QStringLiteral("bootloader"));
    // No display name: the platform would add it to the title, which carries the load count.

    // The toolkit has taken its own options out; the first argument left is the firmware file.
    std::vector<std::string> args;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        if (all[i] != QLatin1String("--"))
            args.push_back(all[i].toStdString());

    // Where the toolkit keeps an application's settings, in its format: the file stays where
    // earlier versions kept it. Saved by the loader itself, atomically, and a failure said.
    zelk::loader::SettingsFile store(QSettings().fileName().toStdString());
    zelk::loader::ui::CBootloaderDlg::Options options;
    options.commandLinePath = zelk::loader::commandLineFirmware(args);
    options.programDir = zelk::loader::programDirectory(QCoreApplication::applicationFilePath().toStdString());
    // No firmware lies in /usr/bin: an installed loader looks where it was started.
    if (zelk::platform::isInstalledProgramDirectory(options.programDir))
        options.programDir = QDir::currentPath().toStdString();
    zelk::loader::ui::CBootloaderDlg window(store, options);
    window.show();
    return app.exec();
}
